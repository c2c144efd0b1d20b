// The leafsift command-line tool: blank-page detection and removal over files and folders, on
// top of the library's engine interface.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli_options.h"
#include "commands.h"
#include "file_runs.h"
#include "help_text.h"
#include "leafsift.h"
#include "signal_cleanup.h"

namespace {

const char *k_version = "leafsift 0.1.0";

// One line saying what is wrong, one saying where help is; never the whole help.
int usage_error(const std::string &why, const std::string &topic = "") {
  std::fprintf(stderr, "leafsift: %s\ntry 'leafsift help%s%s'\n", why.c_str(),
               topic.empty() ? "" : " ", topic.c_str());
  return k_exit_usage;
}

int print_help(const std::string &topic) {
  const char *text = help_text(topic);
  if (!text) return usage_error("no help on '" + topic + "'");
  std::fputs(text, stdout);
  return std::fflush(stdout) == 0 ? k_exit_ok : k_exit_failed;
}

}  // namespace

int main(int argc, char **argv) {
  install_cleanup_handlers();
  if (argc < 2) return usage_error("no command given");
  const std::string name = argv[1];
  if (name == "help" || name == "--help" || name == "-h") {
    if (argc > 3) return usage_error("help takes one COMMAND");
    return print_help(argc == 3 ? argv[2] : "");
  }
  if (name == "--version") {
    std::puts(k_version);
    return k_exit_ok;
  }
  command cmd;
  if (!command_named(name, &cmd)) return usage_error("unknown command '" + name + "'");
  cli_options o;
  std::string why;
  if (!parse_command_line(cmd, std::vector<std::string>(argv + 2, argv + argc), &o, &why))
    return usage_error(why, name);
  if (o.help) return print_help(name);
  leafsift_init();
  const int status = run_command(o, &why);
  leafsift_cleanup();
  if (status == k_exit_usage) return usage_error(why, name);
  return status;
}

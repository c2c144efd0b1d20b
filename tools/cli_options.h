// The tool's command line read into one record per run, with every usage error found before any
// file is touched: an unknown option, a value out of range, an option that does not apply to
// the command or to the rule in force.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "leafsift_engine.h"

enum class command { detect, pages, remove, report, render };

// The command a name on the command line means; false for an unknown name.
bool command_named(const std::string &name, command *out);
const char *command_name(command c);

struct cli_options {
  command cmd = command::detect;
  bool help = false;  // --help: print the command's help and do nothing else

  // The rule: the scan rule unless --rule light or -t N chooses the light rule.
  leafsift::engine::rule rule = leafsift::engine::rule::scan;
  std::optional<int> threshold;                          // -t, light rule
  std::vector<std::pair<std::string, std::string>> scan;  // options-text key, number as written
  std::optional<std::string> pages;  // detect/pages/report: pages judged; remove: pages removed
  std::optional<std::string> copy;   // remove's --copy: document or pages
  std::optional<std::string> password;
  bool json = false;
  bool quiet = false;
  int jobs = 0;  // 0: one per core
  bool in_place = false;
  std::optional<std::string> backup;   // --backup SUFFIX, with --in-place
  std::optional<std::string> out_dir;  // remove --out-dir DIR
  std::optional<std::string> output;   // report -o FILE
  int dpi = 48;                        // render
  std::vector<std::string> operands;   // files, folders, "-", render's PAGE and OUT

  // The options text of the engine: the rule and its parameters, the judged pages (not
  // remove's pages to remove), the copy layout and the password.
  std::string engine_options_text() const;
  // The rule options as written, for a command line shown to the user.
  std::vector<std::string> rule_words;
  std::vector<std::string> copy_words;
};

// Reads the words after the command name. false with *why, one line naming the option or
// value, on a usage error.
bool parse_command_line(command cmd, const std::vector<std::string> &words, cli_options *o,
                        std::string *why);

// The pages remove's --pages names, checked, as runs of 1-based pages; false with *why.
bool parse_page_list(const std::string &text, std::vector<leafsift::engine::page_range> *runs,
                     std::string *why);

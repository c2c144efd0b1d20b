// Reading the tool's command line. Options may stand anywhere among the operands ("--" ends
// them; "-" is an operand: standard input or output), long options also as --name=value.
#include "cli_options.h"

#include <cstdlib>
#include <cstring>

#include "json_text.h"

namespace eng = leafsift::engine;

namespace {

// Each command gets its own bit, so option_spec::commands can hold a set of commands and a test is
// one AND. For example, detect (value 0) gives 1 and render (value 4) gives 16.
constexpr unsigned bit(command c) { return 1u << static_cast<unsigned>(c); }
// The commands that judge pages. Render is not among them, so it takes only the options marked
// k_all.
constexpr unsigned k_judging = bit(command::detect) | bit(command::pages) |
                               bit(command::remove) | bit(command::report);
// Render's options are only the k_all ones: --password and --help.
constexpr unsigned k_all = k_judging | bit(command::render);

// The kind picks the case in parse_command_line's switch. All seven scan rule parameters share
// scan_param and are told apart by option_spec::key.
enum class opt {
  threshold, rule, scan_param, pages, copy, password, json, quiet, jobs, in_place, backup,
  out_dir, output, dpi, help
};

// One row per option the parser accepts. A non-null value means the option takes one, and its text
// also goes into "needs ..." messages.
struct option_spec {
  const char *name;
  const char *alias;  // a second spelling, or nullptr
  opt kind;
  unsigned commands;
  const char *value;  // what the value is, for messages; nullptr for a flag
  const char *key;    // the options-text key of a scan rule parameter
};

// find_option walks this table in order. engine_refusal_in_flags uses the key column to turn an
// engine key back into a flag, and only scan_param rows have a key. A new option needs a row here
// and a case in parse_command_line's switch.
const option_spec k_options[] = {
    {"-t", nullptr, opt::threshold, k_judging, "a whole number from 1 to 100", nullptr},
    {"--rule", nullptr, opt::rule, k_judging, "light or scan", nullptr},
    {"--margin", nullptr, opt::scan_param, k_judging, "a number of millimetres", "margin_mm"},
    {"--speck", nullptr, opt::scan_param, k_judging, "a number of square millimetres",
     "speck_mm2"},
    {"--contrast", nullptr, opt::scan_param, k_judging, "a number of levels", "contrast"},
    {"--max-ink", nullptr, opt::scan_param, k_judging, "a number of square millimetres",
     "max_ink_mm2"},
    {"--faint", nullptr, opt::scan_param, k_judging, "a number of square millimetres",
     "faint_mm2"},
    {"--paper-tone", nullptr, opt::scan_param, k_judging, "a level from 0 to 255",
     "min_paper_tone"},
    {"--paper-tint", nullptr, opt::scan_param, k_judging, "a level from 0 to 255",
     "max_paper_tint"},
    {"--pages", nullptr, opt::pages, k_judging, "pages such as 2,5-7", nullptr},
    {"--copy", nullptr, opt::copy, bit(command::remove), "document or pages", nullptr},
    {"--password", nullptr, opt::password, k_all, "the password", nullptr},
    {"--json", nullptr, opt::json, bit(command::detect) | bit(command::pages), nullptr, nullptr},
    {"--quiet", "-q", opt::quiet, k_judging, nullptr, nullptr},
    {"--jobs", "-j", opt::jobs, k_judging, "a number of jobs from 1 to 256", nullptr},
    {"--in-place", nullptr, opt::in_place, bit(command::remove), nullptr, nullptr},
    {"--backup", nullptr, opt::backup, bit(command::remove), "a suffix such as .orig", nullptr},
    {"--out-dir", nullptr, opt::out_dir, bit(command::remove), "a folder", nullptr},
    {"-o", nullptr, opt::output, bit(command::report), "a file name", nullptr},
    {"--dpi", nullptr, opt::dpi, bit(command::render), "a whole number from 1 to 2400", nullptr},
    {"--help", "-h", opt::help, k_all, nullptr, nullptr},
};

// The upper bound whole_number applies to --jobs. It matches the "from 1 to 256" text in the
// --jobs row.
constexpr int k_max_jobs = 256;

// Matches either spelling. A glued value such as "-t95" or "--margin=5" must already be split off,
// or nothing matches and the parser reports an unknown option.
const option_spec *find_option(const std::string &name) {
  for (const option_spec &s : k_options)
    if (name == s.name || (s.alias && name == s.alias)) return &s;
  return nullptr;
}

// "'-t'", quoted for messages.
std::string quoted(const std::string &s) { return "'" + s + "'"; }

// Parses a decimal value within lo..hi inclusive. The 12-character cap refuses long inputs before
// strtol sees them. strtol skips leading spaces and takes a '+' sign, so " 5" and "+5" pass as 5.
bool whole_number(const std::string &text, long lo, long hi, long *out) {
  if (text.empty() || text.size() > 12) return false;
  char *end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  // Trailing characters fail the value: "95x" stops at 'x', and "abc" stops at once with v = 0.
  if (*end || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// A decimal number as JSON writes it, so that it can stand in the options text unchanged and
// the engine judges its range.
bool is_plain_number(const std::string &s) {
  // digits counts the integer part only. first marks where that part starts, after any minus sign,
  // for the leading-zero test.
  size_t i = 0, digits = 0;
  const size_t n = s.size();
  // The 32-character cap keeps the text short, since it goes raw into the options text.
  if (n == 0 || n > 32) return false;
  if (s[i] == '-') i++;
  const size_t first = i;
  while (i < n && s[i] >= '0' && s[i] <= '9') i++, digits++;
  if (i < n && s[i] == '.') {
    i++;
    size_t frac = 0;
    while (i < n && s[i] >= '0' && s[i] <= '9') i++, frac++;
    // A point must be followed by digits, so "1." is refused.
    if (frac == 0) return false;
  }
  // "0.5" and "-0" pass. "05" fails the leading-zero test, ".5" has no integer digits, and "1e3"
  // leaves 'e' unread, so it fails too.
  return digits > 0 && i == n && !(digits > 1 && s[first] == '0');
}

// The engine's refusal of an options text, told with the option's own spelling:
// options: "margin_mm" must be from 0 to 50  ->  --margin must be from 0 to 50.
std::string engine_refusal_in_flags(std::string why) {
  // Drops the 9-character "options: " prefix.
  if (why.rfind("options: ", 0) == 0) why.erase(0, 9);
  // Only the first occurrence of each quoted key is replaced. For example, "min_paper_tone" must
  // be ... becomes --paper-tone must be ....
  for (const option_spec &s : k_options) {
    if (!s.key) continue;
    const std::string key = "\"" + std::string(s.key) + "\"";
    const size_t at = why.find(key);
    if (at != std::string::npos) why.replace(at, key.size(), s.name);
  }
  // --pages has no key in the table, so its engine key is mapped here. 7 is the length of "pages"
  // with its quotes.
  const size_t at = why.find("\"pages\"");
  if (at != std::string::npos) why.replace(at, 7, "--pages");
  return why;
}

}  // namespace

// Looks up through command_name, so the names the tool accepts are the names it prints.
bool command_named(const std::string &name, command *out) {
  static const command all[] = {command::detect, command::pages, command::remove,
                                command::report, command::render};
  for (command c : all)
    if (name == command_name(c)) {
      *out = c;
      return true;
    }
  return false;
}

// Maps each command to the word the command line uses for it.
const char *command_name(command c) {
  switch (c) {
    case command::detect: return "detect";
    case command::pages: return "pages";
    case command::remove: return "remove";
    case command::report: return "report";
    case command::render: return "render";
  }
  // Reached only for a value outside the enum.
  return "detect";
}

// Builds the JSON text by hand. add writes a comma before every member except the first, which it
// finds while t is still just "{". For example, --rule scan --margin 5 gives
// {"rule":"scan","margin_mm":5}.
std::string cli_options::engine_options_text() const {
  std::string t = "{";
  auto add = [&t](const std::string &k, const std::string &v) {
    if (t.size() > 1) t += ",";
    t += "\"" + k + "\":" + v;
  };
  add("rule", rule == eng::rule::scan ? "\"scan\"" : "\"light\"");
  if (threshold) add("threshold", std::to_string(*threshold));
  // Scan values go in unquoted, which is why is_plain_number requires JSON number syntax.
  for (const auto &kv : scan) add(kv.first, kv.second);
  // Remove's --pages lists pages to remove, not pages to judge, so it is left out here and checked
  // by parse_page_list.
  if (pages && cmd != command::remove) add("pages", json_string(*pages));
  if (copy) add("copy", json_string(*copy));
  if (password) add("password", json_string(*password));
  return t + "}";
}

// Uses the engine's own parser on {"pages":TEXT}, so the tool accepts exactly the page syntax the
// library does. A text that parses but yields no range is refused as naming no page.
bool parse_page_list(const std::string &text, std::vector<eng::page_range> *runs,
                     std::string *why) {
  const eng::result<eng::options> checked =
      eng::parse_options(("{\"pages\":" + json_string(text) + "}").c_str());
  if (!checked) {
    *why = engine_refusal_in_flags(checked.error());
    return false;
  }
  if (checked->pages.empty()) {
    *why = "--pages names no page";
    return false;
  }
  *runs = checked->pages;
  return true;
}

// One pass over the words: each value is checked as it is read, then the cross-option rules run,
// then the engine checks the whole options text. rule_named holds the --rule value to catch a
// conflicting repeat, and scan_flags keeps the scan flags' spellings for messages.
bool parse_command_line(command cmd, const std::vector<std::string> &words, cli_options *o,
                        std::string *why) {
  o->cmd = cmd;
  bool only_operands = false;
  std::optional<std::string> rule_named;
  std::vector<std::string> scan_flags;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string &w = words[i];
    // A lone "-" is shorter than 2 characters, so it lands here as an operand. After "--", every
    // word does.
    if (only_operands || w.size() < 2 || w[0] != '-') {
      o->operands.push_back(w);
      continue;
    }
    if (w == "--") {
      only_operands = true;
      continue;
    }
    std::string name = w;
    std::optional<std::string> inline_value;
    // A long option splits at its first '=': "--pages=2-" gives the value "2-". "--out-dir=" gives
    // an empty value, which the checks below refuse.
    if (w.rfind("--", 0) == 0) {
      const size_t eq = w.find('=');
      if (eq != std::string::npos) {
        name = w.substr(0, eq);
        inline_value = w.substr(eq + 1);
      }
    } else if (w.size() > 2 && (w.compare(0, 2, "-t") == 0 || w.compare(0, 2, "-j") == 0)) {
      name = w.substr(0, 2);  // -t95, -j2
      inline_value = w.substr(2);
    }
    const option_spec *spec = find_option(name);
    if (!spec) {
      *why = "unknown option " + quoted(w) + " for " + command_name(cmd);
      return false;
    }
    // Returns at once, so no word after --help is read or checked.
    if (spec->kind == opt::help) {
      o->help = true;
      return true;
    }
    if (!(spec->commands & bit(cmd))) {
      *why = quoted(name) + " is not an option of " + command_name(cmd);
      return false;
    }
    std::string value;
    // A missing glued value takes the next word, even one starting with '-': "--password --json"
    // makes "--json" the password.
    if (spec->value) {
      if (inline_value) {
        value = *inline_value;
      } else if (i + 1 < words.size()) {
        value = words[++i];
      } else {
        *why = name + " needs " + spec->value;
        return false;
      }
    } else if (inline_value) {
      *why = name + " takes no value";
      return false;
    }
    // Called only for options that take a value, so spec->value is never null here.
    const auto bad_value = [&]() {
      *why = name + " needs " + spec->value + ", not " + quoted(value);
      return false;
    };
    long n = 0;
    switch (spec->kind) {
      case opt::threshold:
        // A repeated -t keeps the last value, while rule_words keeps every pair as written.
        if (!whole_number(value, 1, 100, &n)) return bad_value();
        o->threshold = static_cast<int>(n);
        o->rule_words.insert(o->rule_words.end(), {"-t", value});
        break;
      case opt::rule:
        if (value != "light" && value != "scan") return bad_value();
        // The same rule named twice is accepted; two different rules are refused.
        if (rule_named && *rule_named != value) {
          *why = "--rule is given twice, as " + *rule_named + " and as " + value;
          return false;
        }
        rule_named = value;
        o->rule_words.insert(o->rule_words.end(), {"--rule", value});
        break;
      case opt::scan_param:
        // Each occurrence is appended, so a repeated flag puts its key into the options text
        // twice.
        if (!is_plain_number(value)) return bad_value();
        o->scan.emplace_back(spec->key, value);
        scan_flags.push_back(name);
        o->rule_words.insert(o->rule_words.end(), {name, value});
        break;
      case opt::pages:
        o->pages = value;
        break;
      case opt::copy:
        if (value != "document" && value != "pages") return bad_value();
        o->copy = value;
        // Only the last --copy is kept, both in copy and in copy_words.
        o->copy_words = {"--copy", value};
        break;
      case opt::password:
        o->password = value;
        break;
      case opt::json:
        o->json = true;
        break;
      case opt::quiet:
        o->quiet = true;
        break;
      case opt::jobs:
        if (!whole_number(value, 1, k_max_jobs, &n)) return bad_value();
        o->jobs = static_cast<int>(n);
        break;
      case opt::in_place:
        o->in_place = true;
        break;
      case opt::backup:
        // The suffix must be non-empty and must not contain '/'.
        if (value.empty() || value.find('/') != std::string::npos) return bad_value();
        o->backup = value;
        break;
      case opt::out_dir:
        if (value.empty()) return bad_value();
        o->out_dir = value;
        break;
      case opt::output:
        if (value.empty()) return bad_value();
        o->output = value;
        break;
      case opt::dpi:
        if (!whole_number(value, 1, 2400, &n)) return bad_value();
        o->dpi = static_cast<int>(n);
        break;
      // Already returned from above; listed only so the switch covers every kind.
      case opt::help:
        break;
    }
  }

  // The rule: -t alone means the light rule, the only one a threshold belongs to.
  if (rule_named == "light" || (!rule_named && o->threshold))
    o->rule = eng::rule::light;
  // The rule stays scan unless light was chosen: "-t 99" alone selects light, while "-t 99 --rule
  // scan" ends here.
  if (o->rule == eng::rule::scan && o->threshold) {
    *why = "-t belongs to the light rule; it cannot go with --rule scan";
    return false;
  }
  // The message names whichever of --rule light or -t chose the light rule.
  if (o->rule == eng::rule::light && !scan_flags.empty()) {
    *why = scan_flags.front() + " belongs to the scan rule; it cannot go with " +
           (rule_named ? "--rule light" : "-t");
    return false;
  }
  // With --pages, remove takes exactly the named pages, so any rule option would be ignored. The
  // message names the first rule word given.
  if (cmd == command::remove && o->pages && !o->rule_words.empty()) {
    *why = "--pages names the pages to remove, so " + o->rule_words.front() +
           " has nothing to judge; give one or the other";
    return false;
  }
  if (o->backup && !o->in_place) {
    *why = "--backup keeps the original of a file replaced by --in-place; add --in-place";
    return false;
  }
  if (o->in_place && o->out_dir) {
    *why = "--in-place and --out-dir cannot go together";
    return false;
  }

  // The values the engine judges (ranges of the scan rule's parameters, the judged pages) are
  // checked once here, so that a mistake is one usage error rather than one failure per file.
  if (cmd != command::render) {
    // For example, --margin 99 comes back as "--margin must be from 0 to 50". Render is skipped,
    // since its options are not judged, and its --pages is already refused by the command mask.
    const eng::result<eng::options> checked = eng::parse_options(o->engine_options_text().c_str());
    if (!checked) {
      *why = engine_refusal_in_flags(checked.error());
      return false;
    }
  }
  // Remove's pages are kept out of the options text at 436, so they are checked here. The runs are
  // thrown away; verdicts_for_removal parses them again for each file.
  if (cmd == command::remove && o->pages) {
    std::vector<eng::page_range> runs;
    if (!parse_page_list(*o->pages, &runs, why)) return false;
  }
  return true;
}

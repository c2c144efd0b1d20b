// The tool's commands: each reads its files through the engine, in worker processes, and
// writes its answers in input order.
#include "commands.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <utility>

#include "file_runs.h"
#include "image_out.h"
#include "json_text.h"
#include "report.h"
#include "safe_output.h"

namespace eng = leafsift::engine;

namespace {

// What a worker answers for a file that failed: the message on standard error, or in the
// file's JSON line.
job_result failure(const file_set &files, size_t i, const std::string &message, bool json) {
  // status_of_failure chooses the exit status from the message as files.told returns it. With
  // JSON, the error goes into the file's output line, so standard output keeps one line per file.
  job_result r;
  const std::string msg = files.told(message);
  r.status = status_of_failure(msg);
  if (json)
    r.out = "{\"file\":" + json_string(files.shown(i)) + ",\"error\":" + json_string(msg) + "}\n";
  else
    r.err = "leafsift: " + msg + "\n";
  return r;
}

// The document entry i names, opened; the error when it cannot be.
eng::result<eng::document> open_document(const cli_options &o, const file_set &files, size_t i) {
  // An entry that failed when the files were gathered fails here without being opened. The
  // password is passed as a pointer, or nullptr when none was given.
  const input_entry &e = files.entries[i];
  if (!e.error.empty()) return eng::error{e.error};
  const std::string &path = files.read_paths[i];
  std::string why;
  if (!check_readable_file(path, &why)) return eng::error{why};
  return eng::document::load(path.c_str(), o.password ? &*o.password : nullptr);
}

// The pages of entry i judged under rule; the error when the file cannot be opened or read.
eng::result<std::vector<eng::page_result>> judge_file(const cli_options &o, const file_set &files,
                                                      size_t i, const eng::options &rule,
                                                      eng::drawing how,
                                                      const job_progress &progress) {
  // Opens, then classifies. Any failure to open comes back as the error with no pages judged.
  eng::result<eng::document> doc = open_document(o, files, i);
  if (!doc) return doc.failure();
  return doc->classify(rule, how, progress);
}

// Parses the options text again to get the engine's options. The fallback to defaults is not
// reached for judging commands, because parse_command_line refused any text the engine rejects.
eng::options rule_of(const cli_options &o) {
  eng::result<eng::options> r = eng::parse_options(o.engine_options_text().c_str());
  return r ? *r : eng::options{};  // checked when the command line was read
}

// Gives "null" when there is no figure, else two decimals: 100 becomes "100.00". cmd_pages prints
// "null" as "-" in its table.
std::string figure_text(const std::optional<double> &v) {
  char buf[32] = "null";
  if (v) std::snprintf(buf, sizeof buf, "%.2f", *v);
  return buf;
}

// Each worker answers one line per file listing its blank pages, as in "[1,2]". detect needs only
// verdicts, so it asks for drawing::for_verdicts, while pages asks for drawing::whole.
int cmd_detect(const cli_options &o, const file_set &files) {
  const eng::options rule = rule_of(o);
  return run_over_files(o, files, [&](size_t i, const job_progress &progress) {
    eng::result<std::vector<eng::page_result>> pages =
        judge_file(o, files, i, rule, eng::drawing::for_verdicts, progress);
    if (!pages) return failure(files, i, pages.error(), o.json);
    std::vector<int32_t> blank;
    for (const eng::page_result &p : *pages)
      if (p.blank) blank.push_back(p.page);
    job_result r;
    if (o.json)
      r.out = "{\"file\":" + json_string(files.shown(i)) + ",\"blank\":" + page_list_json(blank) +
              "}\n";
    else
      r.out = files.shown(i) + "\t" + page_list_json(blank) + "\n";
    return r;
  });
}

int cmd_pages(const cli_options &o, const file_set &files) {
  const eng::options rule = rule_of(o);
  const bool scan = rule.rule == eng::rule::scan;
  const char *figure = scan ? "ink_mm2" : "light";
  // A file-name header and the blank line before it appear only with more than one entry. The
  // first file gets no leading blank line.
  const bool several = files.entries.size() > 1;
  return run_over_files(o, files, [&](size_t i, const job_progress &progress) {
    eng::result<std::vector<eng::page_result>> pages =
        judge_file(o, files, i, rule, eng::drawing::whole, progress);
    if (!pages) return failure(files, i, pages.error(), o.json);
    job_result r;
    const std::string file = json_string(files.shown(i));
    if (!o.json) {
      if (several) r.out += (i ? "\n" : "") + files.shown(i) + ":\n";
      r.out += std::string("page\ttext\t") + figure + "\tverdict\treason\n";
    }
    for (const eng::page_result &p : *pages) {
      // The figure follows the rule, so it matches the column named in the header: ink_mm2 under
      // scan, light under light.
      const std::string value = figure_text(scan ? p.ink_mm2 : p.light);
      if (o.json) {
        r.out += "{\"file\":" + file + ",\"page\":" + std::to_string(p.page) +
                 ",\"text\":" + (p.text ? "true" : "false") + ",\"" + figure + "\":" + value +
                 ",\"blank\":" + (p.blank ? "true" : "false") +
                 (p.unread ? ",\"unread\":true" : "") + ",\"reason\":\"" +
                 eng::to_text(p.reason) + "\"}\n";
      } else {
        // An unreadable page is kept, and this says so.
        const char *verdict = p.blank ? "blank" : p.unread ? "kept (unreadable)" : "kept";
        r.out += std::to_string(p.page) + "\t" + (p.text ? "yes" : "no") + "\t" +
                 (value == "null" ? "-" : value) + "\t" + verdict + "\t" +
                 eng::to_text(p.reason) + "\n";
      }
    }
    return r;
  });
}

// The folder part of path, "." for a bare name.
std::string folder_of(const std::string &path) {
  // "a/b.pdf" gives "a", "/x.pdf" gives "/", and "x.pdf" gives ".".
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// false when stat fails as well as for a non-folder.
bool is_folder(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A file's identity, to tell whether an output would land on an input.
using file_id = std::pair<dev_t, ino_t>;
// Device and inode are the same for every name or link of one file, so a different spelling of an
// input is still caught.
bool identity_of(const std::string &path, file_id *id) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  *id = {st.st_dev, st.st_ino};
  return true;
}

// A plan is made for every file before any worker runs. A worker fails any file whose refused text
// is non-empty, without opening it.
struct removal_plan {
  std::string output;  // as shown: OUT, DIR/relative, or the input itself; "-" for stdout
  std::string target;  // the file written: output with its links followed
  std::string refused;  // why this file is not written, when it is not
};

std::string stats_json(const eng::removal &r) {
  return "\"before\":" + std::to_string(r.before) + ",\"after\":" + std::to_string(r.after) +
         ",\"removed\":" + page_list_json(r.removed);
}

// The verdicts remove acts on: the rule's, or exactly the pages --pages names.
eng::result<std::vector<eng::page_result>> verdicts_for_removal(const cli_options &o,
                                                               const eng::options &rule,
                                                               const eng::document &doc,
                                                               const std::string &shown,
                                                               const job_progress &progress) {
  // Without --pages, the rule decides. With it, a result is built with only page numbers set, and
  // the named pages are marked blank so write_without_blank drops them.
  if (!o.pages) return doc.classify(rule, eng::drawing::for_verdicts, progress);
  std::vector<eng::page_range> runs;
  std::string why;
  if (!parse_page_list(*o.pages, &runs, &why)) return eng::error{why};
  const int32_t count = doc.page_count();
  std::vector<eng::page_result> pages(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) pages[static_cast<size_t>(i)].page = i + 1;
  for (const eng::page_range &r : runs) {
    if (r.first > count)
      return eng::error{"--pages names page " + std::to_string(r.first) +
                        ", past the last page (" + std::to_string(count) + ") of " + shown};
    // A run that starts past the last page is an error, and one that ends past it is cut at the
    // last page. With 3 pages, 2-9 marks pages 2 and 3.
    const int32_t last = r.last > count ? count : r.last;
    for (int32_t p = r.first; p <= last; ++p) pages[static_cast<size_t>(p - 1)].blank = true;
  }
  int32_t removed = 0;
  for (const eng::page_result &p : pages) removed += p.blank ? 1 : 0;
  // Naming every page would leave an empty copy, so it is refused.
  if (removed == count)
    return eng::error{"--pages names every page of " + shown + "; a copy keeps at least one"};
  return pages;
}

int cmd_remove(const cli_options &o, const file_set &files, std::string *usage) {
  // The IN OUT form, with neither --in-place nor --out-dir.
  const bool single = !o.in_place && !o.out_dir;
  const size_t n = files.entries.size();
  std::vector<removal_plan> plans(n);
  std::set<file_id> inputs;
  // Every input's identity is collected first, so an output that lands on any input, not just its
  // own, is caught.
  for (size_t i = 0; i < n; ++i) {
    file_id id;
    if (files.entries[i].error.empty() && identity_of(files.read_paths[i], &id)) inputs.insert(id);
  }
  std::set<std::string> outputs;
  for (size_t i = 0; i < n; ++i) {
    removal_plan &p = plans[i];
    const input_entry &e = files.entries[i];
    if (single)
      p.output = o.operands[1];
    else if (o.in_place)
      p.output = e.path;
    else
      p.output = join_path(*o.out_dir, e.relative);
    // Standard output has no file to check.
    if (p.output == "-") continue;
    std::string why;
    // Follows links to the file actually written; a failure refuses only this file.
    if (!output_target(p.output, &p.target, &why)) {
      p.refused = why;
      continue;
    }
    // In place, the output is the input itself, so the folder and collision checks are skipped.
    if (o.in_place) continue;
    // A folder that is not there fails the file before its pages are judged, not after.
    if (!o.out_dir) {
      struct stat st;
      // err is stat's errno, or ENOTDIR when the path exists but is not a folder.
      const int err = ::stat(folder_of(p.target).c_str(), &st) != 0 ? errno
                      : S_ISDIR(st.st_mode)                          ? 0
                                                                     : ENOTDIR;
      if (err) {
        p.refused = "cannot write " + p.output + ": " + std::strerror(err);
        continue;
      }
    }
    file_id id;
    // In the IN OUT form, a collision is a usage error returned before any worker starts. In the
    // folder forms, only that file is refused. own tells whether the file would replace its own
    // input or another one.
    if (identity_of(p.target, &id) && inputs.count(id)) {
      const bool own = same_file(p.target, files.read_paths[i]);
      if (single) {
        *usage = own ? "OUT is the input " + e.path + " (the same file); give --in-place to "
                       "replace it"
                     : "OUT is one of the inputs";
        return k_exit_usage;
      }
      p.refused = own ? "the copy of " + e.path + " would replace it; give --in-place to do so"
                      : "the copy of " + e.path + " would replace the input " + p.output;
      continue;
    }
    // When two inputs map to one target, the first keeps it and each later one is refused.
    if (!outputs.insert(p.target).second)
      p.refused = "the copy of " + e.path + " would overwrite " + p.output +
                  ", written for another file of this run";
  }

  const eng::options rule = rule_of(o);
  // The document layout unless --copy pages was given.
  const eng::copy_layout layout =
      o.copy && *o.copy == "pages" ? eng::copy_layout::pages : eng::copy_layout::document;
  // An empty suffix when --backup is absent; it is passed to commit.
  const std::string backup = o.backup ? *o.backup : "";
  return run_over_files(o, files, [&](size_t i, const job_progress &progress) {
    const removal_plan &p = plans[i];
    if (!p.refused.empty()) return failure(files, i, p.refused, false);
    eng::result<eng::document> doc = open_document(o, files, i);
    if (!doc) return failure(files, i, doc.error(), false);
    eng::result<std::vector<eng::page_result>> pages =
        verdicts_for_removal(o, rule, *doc, files.shown(i), progress);
    if (!pages) return failure(files, i, pages.error(), false);
    job_result r;
    eng::result<eng::removal> done = eng::removal{};
    // The copy's bytes become the worker's standard output, so the stats line goes to standard
    // error at 966.
    if (p.output == "-") {
      done = doc->write_without_blank(
          *pages,
          [&r](const uint8_t *bytes, size_t size, std::string *) {
            r.out.assign(reinterpret_cast<const char *>(bytes), size);
            return true;
          },
          layout);
    } else {
      bool any = false;
      for (const eng::page_result &pr : *pages) any = any || pr.blank;
      // In place, a file with nothing to remove stays exactly as it was.
      if (o.in_place && !any) {
        eng::removal same;
        same.before = same.after = doc->page_count();
        done = same;
      } else {
        std::string why;
        // --out-dir may name subfolders that mirror the input folders; they are made before the
        // file is written.
        if (o.out_dir && !make_folders(folder_of(p.output), &why))
          return failure(files, i, why, false);
        done = doc->write_without_blank(
            *pages,
            [&](const uint8_t *bytes, size_t size, std::string *w) {
              // Each step sets *w on failure, and && stops at the first failed step, so a failed
              // open or write never reaches commit.
              atomic_file f;
              return f.open(p.target, w, p.output) && f.write(bytes, size, w) &&
                     f.commit(w, backup);
            },
            layout);
      }
    }
    if (!done) return failure(files, i, done.error(), false);
    std::string line;
    // The IN OUT form prints only the counts, as in {"before":2,"after":1,"removed":[2]}. The
    // folder forms add the file and its output.
    if (single)
      line = "{" + stats_json(*done) + "}\n";
    else
      line = "{\"file\":" + json_string(files.shown(i)) + ",\"output\":" +
             json_string(p.output) + "," + stats_json(*done) + "}\n";
    if (p.output == "-")
      r.err = line;  // standard output carries the copy
    else
      r.out = line;
    return r;
  });
}

int cmd_report(const cli_options &o, const file_set &files, std::string *usage) {
  // run_command has already refused report without -o, so output is set.
  const std::string &out = *o.output;
  if (has_pdf_suffix(out)) {
    *usage = "-o " + out + " names a PDF file; the report is HTML (such as report.html)";
    return k_exit_usage;
  }
  std::string target, why;
  if (!output_target(out, &target, &why)) {
    std::fprintf(stderr, "leafsift: %s\n", why.c_str());
    return k_exit_failed;
  }
  // Writing the report over any input is a usage error.
  for (size_t i = 0; i < files.entries.size(); ++i)
    if (same_file(target, files.read_paths[i])) {
      *usage = "-o " + out + " is one of the inputs (" + files.shown(i) + ")";
      return k_exit_usage;
    }

  // One request, built before the workers start, serves every file.
  report_request req;
  for (size_t i = 0; i < files.entries.size(); ++i) req.files.push_back(files.shown(i));
  req.read_from = files.read_paths;
  req.options_json = o.engine_options_text();
  req.scan_rule = o.rule == eng::rule::scan;
  req.remove_args = o.copy_words;
  req.output = out;
  std::vector<report_part> parts(files.entries.size());
  // Each part is serialised with to_bytes in the worker and read back with from_bytes in the
  // second callback. A damaged answer becomes a failed part, and the worker's standard error is
  // passed on.
  int status = run_over_files(
      o, files,
      [&](size_t i, const job_progress &progress) {
        job_result r;
        std::string why;
        const input_entry &e = files.entries[i];
        report_part part;
        if (!e.error.empty())
          part = failed_report_part(req, i, e.error);
        else if (!check_readable_file(files.read_paths[i], &why))
          part = failed_report_part(req, i, why);
        else
          part = make_report_part(req, i, progress);
        if (part.failed) r.status = status_of_failure(part.error);
        r.out = to_bytes(part);
        return r;
      },
      [&](size_t i, job_result &&r) {
        if (!from_bytes(r.out, &parts[i]))
          parts[i] = failed_report_part(req, i, "the worker's answer was damaged");
        if (!r.err.empty()) std::fputs(r.err.c_str(), stderr);
      });
  // The parts' failures are folded into the status with worse_status, including any part the
  // receiving callback replaced because its answer was damaged.
  for (const report_part &p : parts)
    if (p.failed) status = worse_status(status, status_of_failure(p.error));
  // The report is written even when files failed; only a failed write returns k_exit_failed.
  const std::string html = assemble_report(req, parts);
  atomic_file f;
  if (!(f.open(target, &why, out) && f.write(html.data(), html.size(), &why) && f.commit(&why))) {
    std::fprintf(stderr, "leafsift: %s\n", why.c_str());
    return k_exit_failed;
  }
  return status;
}

int cmd_render(const cli_options &o, std::string *usage) {
  // The operands are FILE, PAGE and OUT, in that order.
  if (o.operands.size() != 3) {
    *usage = "render needs FILE PAGE OUT";
    return k_exit_usage;
  }
  const std::string &page_text = o.operands[1];
  char *end = nullptr;
  const long page = std::strtol(page_text.c_str(), &end, 10);
  // "", "0", and "1x" are refused. The INT32_MAX cap makes the cast at 1061 exact.
  if (page_text.empty() || *end || page < 1 || page > INT32_MAX) {
    *usage = "PAGE is a page number from 1, not '" + page_text + "'";
    return k_exit_usage;
  }
  file_set files;
  std::string why;
  bool usage_fault = false;
  if (!gather_files({o.operands[0]}, &files, &why, &usage_fault)) {
    std::fprintf(stderr, "leafsift: %s\n", why.c_str());
    return k_exit_failed;
  }
  // A folder operand is a usage error, since render draws one page of one file.
  if (!files.entries.empty() && is_folder(files.read_paths[0])) {
    *usage = "render draws a page of one FILE; " + o.operands[0] + " is a folder";
    return k_exit_usage;
  }
  // The exit status comes from the message, so a file that needs a password gets its own status.
  eng::result<eng::document> doc = open_document(o, files, 0);
  if (!doc) {
    const std::string msg = files.told(doc.error());
    std::fprintf(stderr, "leafsift: %s\n", msg.c_str());
    return status_of_failure(msg);
  }
  // A page past the last one fails here with k_exit_failed: page 3 of a 2-page file returns 1.
  eng::result<eng::raster> r = doc->render(static_cast<int32_t>(page), o.dpi);
  if (!r) {
    std::fprintf(stderr, "leafsift: %s\n", files.told(r.error()).c_str());
    return k_exit_failed;
  }
  const std::string &out = o.operands[2];
  // Only a ".ppm" ending gives PPM; every other name, "-" included, gives PNG.
  const bool ppm = out.size() >= 4 && out.compare(out.size() - 4, 4, ".ppm") == 0;
  const std::vector<uint8_t> bytes = ppm ? encode_ppm(r->rgba.get(), r->width, r->height)
                                         : encode_png(r->rgba.get(), r->width, r->height);
  bool ok;
  if (out == "-") {
    ok = write_stdout(bytes.data(), bytes.size(), &why);
  } else {
    std::string target;
    atomic_file f;
    ok = output_target(out, &target, &why) && f.open(target, &why, out) &&
         f.write(bytes.data(), bytes.size(), &why) && f.commit(&why);
  }
  if (!ok) {
    std::fprintf(stderr, "leafsift: %s\n", why.c_str());
    return k_exit_failed;
  }
  return k_exit_ok;
}

}  // namespace

// The usage checks here come before any file is gathered. render goes first because it takes FILE
// PAGE OUT and not a list of files.
int run_command(const cli_options &o, std::string *usage) {
  if (o.cmd == command::render) return cmd_render(o, usage);
  if (o.cmd == command::report && !o.output) {
    *usage = "report needs -o REPORT.html";
    return k_exit_usage;
  }
  if (o.operands.empty()) {
    *usage = std::string(command_name(o.cmd)) + " needs at least one FILE or FOLDER";
    return k_exit_usage;
  }
  if (o.cmd == command::remove) {
    // The IN OUT form needs exactly two operands, a file and then an output that is not a folder.
    if (!o.in_place && !o.out_dir) {
      if (o.operands.size() != 2) {
        *usage = "remove needs IN and OUT, or --out-dir DIR or --in-place before files and "
                 "folders";
        return k_exit_usage;
      }
      if (is_folder(o.operands[0])) {
        *usage = o.operands[0] + " is a folder; give --out-dir DIR to write copies of its files";
        return k_exit_usage;
      }
      if (o.operands[1] != "-" && is_folder(o.operands[1])) {
        *usage = "OUT " + o.operands[1] + " is a folder; give --out-dir " + o.operands[1] +
                 " to write copies into it";
        return k_exit_usage;
      }
    } else {
      // '-' is refused in the folder forms, since each output there is derived from an input's
      // name.
      for (const std::string &w : o.operands)
        if (w == "-") {
          *usage = std::string("'-' cannot be used with ") +
                   (o.in_place ? "--in-place" : "--out-dir") + "; name the files";
          return k_exit_usage;
        }
    }
  }
  file_set files;
  std::string why;
  bool usage_fault = false;
  // In the IN OUT form only IN is gathered; OUT is not an input.
  const std::vector<std::string> inputs =
      o.cmd == command::remove && !o.in_place && !o.out_dir
          ? std::vector<std::string>{o.operands[0]}
          : o.operands;
  if (!gather_files(inputs, &files, &why, &usage_fault)) {
    // usage_fault tells a usage error (exit k_exit_usage) from a failure to read the inputs
    // (k_exit_failed).
    if (usage_fault) {
      *usage = why;
      return k_exit_usage;
    }
    std::fprintf(stderr, "leafsift: %s\n", why.c_str());
    return k_exit_failed;
  }
  switch (o.cmd) {
    case command::detect: return cmd_detect(o, files);
    case command::pages: return cmd_pages(o, files);
    case command::remove: return cmd_remove(o, files, usage);
    case command::report: return cmd_report(o, files, usage);
    // render returned at the top; the case only completes the switch.
    case command::render: break;
  }
  return k_exit_ok;
}

// The review report: one HTML file that shows every page of each document as the detector saw
// it, with its verdict and figures, a box per page to mark it for removal, and the command that
// drops the marked pages. It is self-contained (pictures as PNG data URIs, styles and a small
// script inline), so it can be mailed or archived and opened anywhere without a network; without
// script it still shows everything, with the command for the pages the detector marked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "leafsift_engine.h"

struct report_request {
  std::vector<std::string> files;       // as shown
  std::vector<std::string> read_from;   // where file i is read from when not its name (a spool
                                        // of standard input); empty: the names themselves
  std::string options_json;             // the extended calls' options text
  bool scan_rule = false;               // thumbnails at the scan rule's resolution
  std::vector<std::string> remove_args;  // options as given; remove's own are kept for its command
  std::string output;
};

// One document's part of the report, made where the document is judged (possibly in a worker
// process, so it travels as bytes).
struct report_part {
  std::string file;  // as given
  int32_t pages = 0, blank = 0, kept = 0;
  bool failed = false;  // the file could not be read; html shows its error
  std::string error;    // that error, when failed
  std::string html;     // its <section>
};

// Judges and draws document req.files[index]; progress(done, total) after each page is judged
// and after each is drawn (total is twice the pages). progress may be empty.
report_part make_report_part(const report_request &req, size_t index,
                             const leafsift::engine::page_progress &progress);
// Document req.files[index] shown as not judged, for why.
report_part failed_report_part(const report_request &req, size_t index, const std::string &why);
std::string to_bytes(const report_part &part);
bool from_bytes(const std::string &bytes, report_part *part);  // false when malformed
// The whole page from the parts, in input order (part i is req.files[i]).
std::string assemble_report(const report_request &req, const std::vector<report_part> &parts);

// Writes the report, replacing output only once it is complete. Returns 0 when every file was
// judged, 1 when a file failed (it is shown with its error; the others are still reported) or
// the report could not be written, with *error saying why in the latter case.
int write_report(const report_request &req, std::string *error);

// Pieces of the report, exposed for tests.
std::string html_escape(const std::string &text);    // UTF-8 text; bad bytes become U+FFFD
std::string shell_quote(const std::string &word);     // one word for a POSIX shell (bash for $'..')
std::string base64(const std::vector<unsigned char> &bytes);
std::string kept_copy_name(const std::string &input);  // "a.pdf" -> "a-kept.pdf"
std::string page_runs(const std::vector<int> &pages);  // ascending {2,5,6,7} -> "2,5-7"

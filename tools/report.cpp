// The review report's making: each document judged and drawn into its own section where it is
// judged (perhaps in a worker process, so a section travels as bytes), and the page assembled
// around the sections with totals, contents, and the script that keeps each command in step.
#include "report.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

#include "image_out.h"

namespace {

namespace eng = leafsift::engine;

// What a document's command line says when no page of it is ticked; the script writes the same.
const char *k_nothing_marked = "# no page is marked for removal";

// The thumbnails fill the window in a grid; a 525-page scan is a few screens, not fifty. The
// "blank only" view is a checkbox ahead of the content, so it works with script turned off.
const char *k_style =
    "*{box-sizing:border-box}"
    "body{font:14px/1.4 sans-serif;margin:0;color:#222;background:#f3f3f3}"
    "header{position:sticky;top:0;z-index:2;background:#fff;border-bottom:1px solid #bbb;"
    "padding:.5em 1em;display:flex;flex-wrap:wrap;gap:.3em 1.5em;align-items:baseline}"
    "h1{font-size:1.25em;margin:0}.totals{font-size:1.05em}.totals b{font-size:1.1em}"
    "#blank-only{position:absolute;opacity:0;width:1px;height:1px}"
    "label.view{cursor:pointer;border:1px solid #999;border-radius:4px;padding:.1em .6em;"
    "background:#f6f6f6;user-select:none}"
    "label.view::before{content:'\\2610  '}"
    "#blank-only:checked~header label.view{background:#fde8e8;border-color:#c00}"
    "#blank-only:checked~header label.view::before{content:'\\2611  '}"
    "#blank-only:focus-visible~header label.view{outline:2px solid #06c}"
    "#blank-only:checked~main figure.page.kept{display:none}"
    ".intro,nav.contents{margin:.6em 1em}.intro p{margin:.2em 0}"
    "nav.contents ol{margin:.2em 0;padding-left:2em;columns:22em auto}"
    "nav.contents li{break-inside:avoid;word-break:break-all}.counts{color:#555}"
    "main{padding:0 1em 1em}"
    "section.doc{background:#fff;border:1px solid #ccc;margin:0 0 1em;padding:.6em .8em;"
    "scroll-margin-top:4em}"
    "section.doc h2{font-size:1.1em;margin:0 0 .2em;word-break:break-all}"
    ".summary{margin:.2em 0}.error{color:#a00;font-weight:bold}"
    ".command{display:flex;gap:.5em;align-items:flex-start;margin:.3em 0}"
    ".command code{flex:1;background:#f6f6f6;border:1px solid #ddd;padding:.3em .4em;"
    "white-space:pre-wrap;word-break:break-all}"
    ".pages{display:grid;grid-template-columns:repeat(auto-fill,minmax(92px,1fr));gap:6px;"
    "margin-top:.5em}"
    "figure.page{margin:0;padding:3px;border:2px solid #d0d0d0;background:#fff;min-width:0}"
    "figure.page.blank{border-color:#c00;background:#fde8e8}"
    "figure.page img{display:block;width:100%;height:auto;border:1px solid #ddd}"
    "figure.page:has(input.mark:checked) img{opacity:.5}"
    "figure.page img:hover{position:relative;z-index:1;transform:scale(2.2);"
    "transform-origin:top center;box-shadow:0 2px 10px #0008}"
    "figcaption{font-size:11px;margin-top:2px;overflow-wrap:anywhere}"
    "figcaption input{margin:0 .2em 0 0;vertical-align:middle}"
    ".verdict{font-weight:bold}.blank .verdict{color:#c00}"
    ".nodraw{aspect-ratio:.77;display:flex;align-items:center;justify-content:center;"
    "color:#777;border:1px dashed #bbb}";

// Without it the page is complete: the boxes stay disabled and each command is the verdicts'.
// With it, the boxes come alive and every change rewrites that document's command.
std::string script() {
  return std::string(
             "(function(){'use strict';"
             "function runs(p){var o=[];for(var i=0;i<p.length;){var j=i;"
             "while(j+1<p.length&&p[j+1]===p[j]+1)j++;"
             "o.push(i===j?String(p[i]):p[i]+'-'+p[j]);i=j+1;}return o.join(',');}"
             "function update(doc){var code=doc.querySelector('code.cmd');if(!code)return;"
             "var p=[];doc.querySelectorAll('input.mark:checked').forEach(function(b){"
             "p.push(Number(b.value));});p.sort(function(a,b){return a-b;});"
             "code.textContent=p.length?"
             "'leafsift remove --pages '+runs(p)+' '+code.dataset.rest:'") +
         k_nothing_marked +
         "';}"
         // Clipboard access needs a secure context and may be refused; a selected textarea and
         // the copy command work from a file:// page too.
         "function fallback(t){var a=document.createElement('textarea');a.value=t;"
         "a.setAttribute('readonly','');a.style.position='fixed';a.style.opacity='0';"
         "document.body.appendChild(a);a.select();var ok=false;"
         "try{ok=document.execCommand('copy');}catch(e){}document.body.removeChild(a);return ok;}"
         "function done(b,ok){b.textContent=ok?'copied':'not copied';"
         "setTimeout(function(){b.textContent='copy';},1500);}"
         "function copy(b){var t=b.parentNode.querySelector('code.cmd').textContent;"
         "if(navigator.clipboard&&window.isSecureContext)navigator.clipboard.writeText(t).then("
         "function(){done(b,true);},function(){done(b,fallback(t));});else done(b,fallback(t));}"
         "document.querySelectorAll('section.doc').forEach(function(doc){"
         "doc.querySelectorAll('input.mark').forEach(function(b){b.disabled=false;});"
         "doc.querySelectorAll('button.copy').forEach(function(b){b.hidden=false;});update(doc);});"
         "document.addEventListener('change',function(e){if(e.target.matches('input.mark'))"
         "update(e.target.closest('section.doc'));});"
         "document.addEventListener('click',function(e){if(e.target.matches('button.copy'))"
         "copy(e.target);});})();";
}

struct file_closer {
  void operator()(FILE *f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<FILE, file_closer>;

// Streams the report into a temporary file beside the output, renamed over it when complete.
class report_file {
 public:
  explicit report_file(const std::string &output) : output_(output) {
    std::string tmpl = output + ".XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) return;
    temp_.assign(name.data());
    // mkstemp makes the file private; a report is an ordinary file, readable as umask allows.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    f_.reset(fdopen(fd, "wb"));
    if (!f_) ::close(fd);
  }
  ~report_file() {
    f_.reset();
    if (!temp_.empty() && !committed_) std::remove(temp_.c_str());
  }
  bool ok() const { return f_ != nullptr; }
  void put(const std::string &s) {
    if (f_ && std::fwrite(s.data(), 1, s.size(), f_.get()) != s.size()) failed_ = true;
  }
  bool commit() {
    if (!f_) return false;
    const bool flushed = std::fflush(f_.get()) == 0 && !std::ferror(f_.get());
    const bool closed = std::fclose(f_.release()) == 0;
    if (failed_ || !flushed || !closed) return false;
    if (std::rename(temp_.c_str(), output_.c_str()) != 0) return false;
    committed_ = true;
    return true;
  }

 private:
  std::string output_, temp_;
  file_ptr f_;
  bool failed_ = false, committed_ = false;
};

std::string plural(size_t n, const char *word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// The anchor of a document's section; parts made apart agree on it through their index.
std::string anchor(size_t index) { return "doc-" + std::to_string(index + 1); }

// Options that choose how pages are judged mean nothing to a remove told exactly which pages
// to drop; the others (--copy, --password) still shape its copy. Each of these takes a value.
bool judging_option(const std::string &arg) {
  static const char *const names[] = {"-t",        "--rule",       "--pages",     "--margin",
                                      "--speck",   "--contrast",   "--max-ink",   "--faint",
                                      "--paper-tone", "--paper-tint", "-j",       "--jobs"};
  for (const char *n : names)
    if (arg == n) return true;
  return false;
}

// The command's words after "--pages LIST": remove's own options, then the input and its copy,
// shell-quoted.
std::string command_rest(const report_request &req, const std::string &file) {
  std::string rest;
  auto add = [&rest](const std::string &word) { rest += (rest.empty() ? "" : " ") + word; };
  for (size_t i = 0; i < req.remove_args.size(); ++i) {
    const std::string &a = req.remove_args[i];
    if (judging_option(a)) ++i;
    else if (a != "-q" && a != "--quiet") add(shell_quote(a));
  }
  const std::string kept = kept_copy_name(file);
  if ((file[0] == '-' && file != "-") || kept[0] == '-') add("--");
  add(shell_quote(file));
  add(shell_quote(kept));
  return rest;
}

std::string command_line(const std::vector<int> &marked, const std::string &rest) {
  if (marked.empty()) return k_nothing_marked;
  return "leafsift remove --pages " + page_runs(marked) + " " + rest;
}

}  // namespace

report_part failed_report_part(const report_request &req, size_t index,
                               const std::string &why) {
  report_part part;
  part.file = req.files[index];
  part.failed = true;
  part.error = why;
  part.html = "<section class=\"doc failed\" id=\"" + anchor(index) +
              "\" data-pages=\"0\"><h2>" + html_escape(part.file) +
              "</h2><p class=\"error\">Not judged: " + html_escape(why) + "</p></section>\n";
  return part;
}

namespace {

// Why a page was kept, in the caption's words; empty for a blank page, whose verdict says it.
const char *kept_because(eng::reason r) {
  switch (r) {
    case eng::reason::blank: return "";
    case eng::reason::text: return "text found";
    case eng::reason::unread: return "part unreadable";
    case eng::reason::shading: return "shading";
    case eng::reason::annotation: return "annotation";
    case eng::reason::ink: return "ink";
    case eng::reason::paper: return "not paper";
  }
  return "";
}

// What the caption says of a page: why it was kept, then the figure of the rule in force.
std::string page_figures(const eng::page_result &p, bool scan_rule) {
  std::string out = kept_because(p.reason);
  if (p.text || p.unread) return out;
  char value[32];
  std::string figure;
  if (scan_rule && p.ink_mm2) {
    std::snprintf(value, sizeof value, "%.2f", *p.ink_mm2);
    figure = std::string("ink ") + value + " mm\u00b2";
    // The scan rule's figure already names the ink that kept the page.
    if (p.reason == eng::reason::ink) out.clear();
  }
  if (!scan_rule && p.light) {
    std::snprintf(value, sizeof value, "%.2f", *p.light);
    figure = std::string("light ") + value + " %";
  }
  if (!out.empty() && !figure.empty()) out += " \u00b7 ";
  return out + figure;
}

// One page's tile: its picture as the detector draws it, and a caption whose box marks it for
// removal (ticked for a blank page; disabled until the script says it can follow a change).
std::string page_tile(const eng::page_result &p, const eng::result<eng::raster> &drawn,
                      bool scan_rule) {
  std::string out = std::string("<figure class=\"page ") + (p.blank ? "blank" : "kept") + "\">";
  if (drawn) {
    const std::vector<uint8_t> png = encode_png(drawn->rgba.get(), drawn->width, drawn->height);
    out += "<img src=\"data:image/png;base64,";
    out += base64(png);
    out += "\" width=\"" + std::to_string(drawn->width) + "\" height=\"" +
           std::to_string(drawn->height) + "\" alt=\"page " + std::to_string(p.page) + "\">";
  } else {
    out += "<div class=\"nodraw\">not drawn</div>";
  }
  const std::string figures = page_figures(p, scan_rule);
  out += "<figcaption><label><input type=\"checkbox\" class=\"mark\" value=\"" +
         std::to_string(p.page) + "\"" + (p.blank ? " checked" : "") + " disabled>" +
         std::to_string(p.page) + " \u00b7 <span class=\"verdict\">" +
         (p.blank ? "blank" : "kept") + "</span>" +
         (figures.empty() ? "" : " \u00b7 " + html_escape(figures)) +
         "</label></figcaption></figure>\n";
  return out;
}

// A section's head: name, counts, and the command for the pages the detector found blank.
std::string section_head(const report_request &req, size_t index,
                         const std::vector<eng::page_result> &pages,
                         const std::vector<int> &blank) {
  const std::string &file = req.files[index];
  const std::string rest = command_rest(req, file);
  return "<section class=\"doc\" id=\"" + anchor(index) + "\" data-pages=\"" +
         std::to_string(pages.size()) + "\"><h2>" + html_escape(file) +
         "</h2>\n<p class=\"summary\">" + plural(pages.size(), "page") + ", " +
         (blank.empty() ? std::string("none blank")
                        : std::to_string(blank.size()) + " blank (" + page_runs(blank) + ")") +
         ", " + std::to_string(pages.size() - blank.size()) + " kept</p>\n" +
         "<div class=\"command\"><code class=\"cmd\" data-rest=\"" + html_escape(rest) + "\">" +
         html_escape(command_line(blank, rest)) +
         "</code><button type=\"button\" class=\"copy\" hidden>copy</button></div>\n";
}

// Reads a decimal count of at most 12 digits ending at stop; false when there is none.
bool read_count(const std::string &s, size_t *at, char stop, uint64_t *value) {
  size_t i = *at, digits = 0;
  uint64_t v = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9' && digits < 12) {
    v = v * 10 + static_cast<uint64_t>(s[i] - '0');
    ++i, ++digits;
  }
  if (digits == 0 || i >= s.size() || s[i] != stop) return false;
  *at = i + 1;
  *value = v;
  return true;
}

const char *k_part_magic = "leafsift-report-part 1\n";

// The length of the well-formed UTF-8 sequence at p[i] (no overlong forms, no surrogates, at
// most U+10FFFF), 0 when the bytes there are not one.
size_t utf8_length(const unsigned char *p, size_t i, size_t n) {
  const unsigned char c = p[i];
  if (c < 0x80) return 1;
  const size_t len = c >= 0xF5 ? 0 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
  if (len == 0 || i + len > n) return 0;
  for (size_t k = 1; k < len; ++k)
    if ((p[i + k] & 0xC0) != 0x80) return 0;
  if ((c == 0xE0 && p[i + 1] < 0xA0) || (c == 0xED && p[i + 1] >= 0xA0) ||
      (c == 0xF0 && p[i + 1] < 0x90) || (c == 0xF4 && p[i + 1] >= 0x90))
    return 0;
  return len;
}

}  // namespace

std::string html_escape(const std::string &text) {
  std::string out;
  const auto *p = reinterpret_cast<const unsigned char *>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default:
          // Control characters other than tab and newline have no place in HTML text.
          if (c < 0x20 && c != '\t' && c != '\n') out += "\xEF\xBF\xBD";
          else out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    const size_t len = utf8_length(p, i, n);
    const bool good = len > 0;
    if (good) {
      out.append(text, i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

std::string shell_quote(const std::string &word) {
  if (word.empty()) return "''";
  bool plain = true;
  for (unsigned char c : word)
    plain = plain && (std::isalnum(c) || std::strchr("_./+-=:,@%", c) != nullptr);
  if (plain) return word;
  // Single quotes keep every byte, but a name that is not readable text (bytes that are not
  // UTF-8, control characters) could not be copied from the page: it is spelt out as $'\xNN'.
  const auto *p = reinterpret_cast<const unsigned char *>(word.data());
  bool readable = true;
  for (size_t i = 0; i < word.size() && readable;) {
    const size_t len = utf8_length(p, i, word.size());
    readable = len > 0 && p[i] >= 0x20 && p[i] != 0x7F;
    i += len;
  }
  if (readable) {
    std::string out = "'";
    for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  }
  std::string out = "$'";
  for (unsigned char c : word) {
    if (c == '\\' || c == '\'') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02X", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "'";
}

std::string base64(const std::vector<unsigned char> &bytes) {
  static const char k_digits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += k_digits[v >> 18];
    out += k_digits[(v >> 12) & 63];
    out += k_digits[(v >> 6) & 63];
    out += k_digits[v & 63];
  }
  if (i < bytes.size()) {
    const bool two = i + 1 < bytes.size();
    const uint32_t v = (bytes[i] << 16) | (two ? bytes[i + 1] << 8 : 0);
    out += k_digits[v >> 18];
    out += k_digits[(v >> 12) & 63];
    out += two ? k_digits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string kept_copy_name(const std::string &input) {
  std::string stem = input;
  if (stem.size() > 4) {
    std::string ext = stem.substr(stem.size() - 4);
    for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".pdf") stem.resize(stem.size() - 4);
  }
  return stem + "-kept.pdf";
}

std::string page_runs(const std::vector<int> &pages) {
  std::string out;
  for (size_t i = 0; i < pages.size();) {
    size_t j = i;
    while (j + 1 < pages.size() && pages[j + 1] == pages[j] + 1) ++j;
    out += (out.empty() ? "" : ",") + std::to_string(pages[i]);
    if (j > i) out += "-" + std::to_string(pages[j]);
    i = j + 1;
  }
  return out;
}

report_part make_report_part(const report_request &req, size_t index,
                             const eng::page_progress &progress) {
  if (index >= req.files.size()) return report_part{};
  const std::string &file = req.files[index];
  // An options text the library refuses fails every document with the same message.
  const eng::result<eng::options> rule = eng::parse_options(req.options_json.c_str());
  if (!rule) return failed_report_part(req, index, rule.error());
  const std::string &path = index < req.read_from.size() ? req.read_from[index] : file;
  eng::result<eng::document> doc =
      eng::document::load(path.c_str(), rule->password ? &*rule->password : nullptr);
  if (!doc) return failed_report_part(req, index, doc.error());
  // Judging and drawing each take a pass over the pages: progress counts both.
  const eng::page_progress judging = [&progress](int32_t done, int32_t total) {
    if (progress) progress(done, 2 * total);
  };
  const eng::result<std::vector<eng::page_result>> judged =
      doc->classify(*rule, eng::drawing::whole, judging);
  if (!judged) return failed_report_part(req, index, judged.error());
  const std::vector<eng::page_result> &pages = *judged;

  report_part part;
  part.file = file;
  std::vector<int> blank;
  for (const eng::page_result &p : pages)
    if (p.blank) blank.push_back(p.page);
  part.pages = static_cast<int32_t>(pages.size());
  part.blank = static_cast<int32_t>(blank.size());
  part.kept = part.pages - part.blank;
  part.html = section_head(req, index, pages, blank);

  // Thumbnails as the detector renders pages, from the document just judged. They share one
  // budget of their own, as the judging did: a small file of many heavy pages is not drawn
  // page after page at full cost.
  const int dpi = eng::judging_dpi(req.scan_rule ? eng::rule::scan : eng::rule::light);
  eng::budget call = doc->call_budget();
  part.html += "<div class=\"pages\">\n";
  for (size_t i = 0; i < pages.size(); ++i) {
    part.html += page_tile(pages[i], doc->render(pages[i].page, dpi, &call), req.scan_rule);
    if (progress) progress(part.pages + static_cast<int32_t>(i) + 1, 2 * part.pages);
  }
  part.html += "</div></section>\n";
  return part;
}

// A header line of counts, then the name and the section as they are.
std::string to_bytes(const report_part &part) {
  return std::string(k_part_magic) + std::to_string(part.file.size()) + " " +
         std::to_string(part.html.size()) + " " + std::to_string(part.pages) + " " +
         std::to_string(part.blank) + " " + std::to_string(part.kept) + " " +
         (part.failed ? "1" : "0") + " " + std::to_string(part.error.size()) + "\n" + part.file +
         part.error + part.html;
}

bool from_bytes(const std::string &bytes, report_part *part) {
  const size_t magic = std::strlen(k_part_magic);
  if (bytes.compare(0, magic, k_part_magic) != 0) return false;
  size_t at = magic;
  uint64_t name = 0, html = 0, pages = 0, blank = 0, kept = 0, failed = 0, error = 0;
  if (!read_count(bytes, &at, ' ', &name) || !read_count(bytes, &at, ' ', &html) ||
      !read_count(bytes, &at, ' ', &pages) || !read_count(bytes, &at, ' ', &blank) ||
      !read_count(bytes, &at, ' ', &kept) || !read_count(bytes, &at, ' ', &failed) ||
      !read_count(bytes, &at, '\n', &error))
    return false;
  const uint64_t room = bytes.size() - at;
  if (name > room || error > room - name || html != room - name - error || failed > 1 ||
      pages > INT32_MAX || blank + kept != pages)
    return false;
  part->file = bytes.substr(at, name);
  part->error = bytes.substr(at + name, error);
  part->html = bytes.substr(at + name + error);
  part->pages = static_cast<int32_t>(pages);
  part->blank = static_cast<int32_t>(blank);
  part->kept = static_cast<int32_t>(kept);
  part->failed = failed == 1;
  return true;
}

namespace {

// Everything ahead of the sections: totals, the view switch, and the contents.
std::string report_head(const report_request &req, const std::vector<report_part> &parts) {
  int64_t pages = 0, blank = 0, kept = 0;
  size_t failed = 0;
  for (const report_part &p : parts) {
    pages += p.pages, blank += p.blank, kept += p.kept;
    failed += p.failed ? 1 : 0;
  }
  std::string options;
  for (const std::string &a : req.remove_args) options += (options.empty() ? "" : " ") + a;
  std::string out =
      std::string("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                  "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
                  "<title>leafsift report</title><style>") +
      k_style +
      "</style></head><body>\n<input type=\"checkbox\" id=\"blank-only\">\n"
      "<header><h1>Blank pages for review</h1><span class=\"totals\"><b>" +
      std::to_string(parts.size()) + "</b> " + (parts.size() == 1 ? "file" : "files") +
      " \u00b7 <b>" + std::to_string(pages) + "</b> " + (pages == 1 ? "page" : "pages") +
      " \u00b7 <b>" + std::to_string(blank) + "</b> blank \u00b7 <b>" + std::to_string(kept) +
      "</b> kept" +
      (failed ? " \u00b7 <b class=\"error\">" + std::to_string(failed) + "</b> failed" : "") +
      "</span><label class=\"view\" for=\"blank-only\">blank pages only</label></header>\n"
      "<div class=\"intro\"><p>Rule " +
      (req.scan_rule ? "scan" : "light") + ", " +
      (options.empty() ? std::string("default options") : "options " + html_escape(options)) +
      ". Pages framed in red are blank. Ticked pages are the ones the command under their "
      "document removes: change the ticks to change it.</p><noscript><p>Script is off: the "
      "ticks cannot be changed, and each command removes the pages found blank.</p>"
      "</noscript></div>\n<nav class=\"contents\"><ol>\n";
  for (size_t i = 0; i < parts.size(); ++i) {
    const report_part &p = parts[i];
    out += "<li><a href=\"#" + anchor(i) + "\">" + html_escape(p.file) +
           "</a> <span class=\"counts\">" +
           (p.failed ? std::string("not judged")
                     : plural(p.pages, "page") + ", " + std::to_string(p.blank) + " blank, " +
                           std::to_string(p.kept) + " kept") +
           "</span></li>\n";
  }
  return out + "</ol></nav>\n<main>\n";
}

std::string report_tail() { return "</main>\n<script>" + script() + "</script>\n</body></html>\n"; }

}  // namespace

std::string assemble_report(const report_request &req, const std::vector<report_part> &parts) {
  std::string out = report_head(req, parts);
  for (const report_part &p : parts) out += p.html;
  return out + report_tail();
}

int write_report(const report_request &req, std::string *error) {
  report_file out(req.output);
  if (!out.ok()) {
    *error = "cannot write " + req.output;
    return 1;
  }
  std::vector<report_part> parts;
  int status = 0;
  for (size_t i = 0; i < req.files.size(); ++i) {
    parts.push_back(make_report_part(req, i, {}));
    if (parts.back().failed) status = 1;
  }
  // The head needs every part's counts; the sections go out as they are, not copied again.
  out.put(report_head(req, parts));
  for (const report_part &p : parts) out.put(p.html);
  out.put(report_tail());
  if (!out.commit()) {
    *error = "cannot write " + req.output;
    return 1;
  }
  return status;
}

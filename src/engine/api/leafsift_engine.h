// The engine as a program built on it sees it: a document loaded once, its pages judged under
// the light or the scan rule, drawn, or written out without the blank ones. Every answer is a
// typed value and every failure an error value carrying the same one-line text the C interface
// (leafsift.h) reports; nothing throws out of these calls. The C exports are a thin layer over
// this header, which depends on nothing else of the library's.
//
// The same rule as for the C interface holds: one call into the library at a time, and
// leafsift_init before the first page is judged or drawn (the built-in fonts).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace leafsift::engine {

// Why a call failed: the text leafsift_last_error would give. internal marks a failure of the
// engine itself (an unexpected exception caught at this boundary) rather than of the input.
struct error {
  std::string message;
  bool internal = false;
};

// A value or the error that took its place.
template <class T>
class [[nodiscard]] result {
 public:
  result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  result(engine::error e) : v_(std::in_place_index<1>, std::move(e)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // The value; only when ok().
  T &value() { return *std::get_if<0>(&v_); }
  const T &value() const { return *std::get_if<0>(&v_); }
  T &operator*() { return value(); }
  const T &operator*() const { return value(); }
  T *operator->() { return &value(); }
  const T *operator->() const { return &value(); }

  // The error; an empty one when ok().
  const engine::error &failure() const {
    static const engine::error none;
    const engine::error *e = std::get_if<1>(&v_);
    return e ? *e : none;
  }
  const std::string &error() const { return failure().message; }

 private:
  std::variant<T, engine::error> v_;
};

enum class rule { light, scan };

// The resolution at which each rule draws the pages it judges.
inline constexpr int k_light_rule_dpi = 48;
inline constexpr int k_scan_rule_dpi = 75;
constexpr int judging_dpi(rule r) { return r == rule::scan ? k_scan_rule_dpi : k_light_rule_dpi; }

// The scan rule's parameters, with their defaults (the ranges the options text accepts are in
// leafsift.h).
struct scan_settings {
  double margin_mm = 20.0;   // outer margin where edge-touching/marginal dark marks are artefacts
  double speck_mm2 = 1.5;    // smallest mark that counts, by the box it spans
  double contrast = 40.0;    // how much darker than paper, in luminance units 0..255
  double max_ink_mm2 = 0.5;  // page is blank while counted ink stays below this
  double faint_mm2 = 20.0;   // faint marks (never below 40 % of paper) count from this much
  // What paper looks like. Scanned office paper lies at 235..255 with a tint under 10; cream,
  // aged and newsprint stock reach down to about 180 and out to a tint of about 60 (the
  // spread of the red, green and blue levels of its mean colour). Mid grey (128) and every
  // saturated colour lie outside: a page painted so all over is a fill, not paper.
  double min_paper_tone = 160.0;  // paper is at least this light, in luminance levels 0..255
  double max_paper_tint = 72.0;   // and no further from grey than this, in levels 0..255
};

// A run of pages, 1-based and inclusive. A run may reach past the document's last page: the
// pages that are not there are simply not judged.
struct page_range {
  int32_t first = 1;
  int32_t last = INT32_MAX;  // INT32_MAX: to the last page
};

// How a copy without the blank pages is written: the document itself with those pages taken
// out (its outline, links, labels, form, tags and metadata kept, data copied as they are), or
// every kept page redrawn as a form in a new file that keeps only how the pages look.
enum class copy_layout { document, pages };

struct options {
  engine::rule rule = engine::rule::light;
  int threshold = 99;  // the light rule's, as given; clamped as leafsift_detect clamps it
  scan_settings scan;
  // The pages judged, so that a host can split one large file over processes; empty for
  // every page. The runs may come in any order and overlap.
  std::vector<page_range> pages;
  copy_layout copy = copy_layout::document;
  // The password of an encrypted document, tried as its owner's and as its user's; without
  // one only the empty password is tried.
  std::optional<std::string> password;
};

// The options an options text (leafsift.h) chooses; null for every default. A refused text
// is an error naming the key, prefixed "options: ".
result<options> parse_options(const char *text);

// The options of the plain calls: the light rule at the threshold, clamped, and copies in the
// pages layout.
options light_rule(int threshold);

// Why a page is blank or kept, the first that holds of: text found by the text test or shown
// by the drawing (text), something that could not be read or drawn (unread), a shading
// (shading), a visible annotation, stamps included (annotation); else the rule's verdict on
// the pixels: blank, kept for its ink (ink), or, under the scan rule, kept because the tone
// most of the page shows is too dark or too colourful to be paper (paper).
enum class reason { blank, text, unread, annotation, shading, ink, paper };

// The reason's name as the outputs write it: "blank", "text", "unread", "annotation",
// "shading", "ink" or "paper".
constexpr const char *to_text(reason r) {
  switch (r) {
    case reason::blank: return "blank";
    case reason::text: return "text";
    case reason::unread: return "unread";
    case reason::annotation: return "annotation";
    case reason::shading: return "shading";
    case reason::ink: return "ink";
    case reason::paper: return "paper";
  }
  return "unread";
}

// What one page's verdict rests on.
struct page_result {
  int32_t page = 0;     // 1-based
  bool text = false;    // the text test found text: kept, not drawn
  bool unread = false;  // something on it could not be read or drawn: kept
  bool marked = false;  // kept for text the drawing showed, a shading or an annotation
  bool blank = false;
  engine::reason reason = engine::reason::unread;
  // The figure of the rule in force, when the page was drawn: the light rule's share of light
  // pixels in percent, the scan rule's ink that counts in mm2.
  std::optional<double> light;
  std::optional<double> ink_mm2;
};

// Told after each judged page: how many of the call's pages are judged so far, of how many.
// A host uses it to show progress through a large document.
using page_progress = std::function<void(int32_t done, int32_t total)>;

// Where a copy's bytes go when the host writes the file itself: called with the whole copy,
// once it is complete and has read back; false, with *why set, when they could not be taken.
using copy_sink = std::function<bool(const uint8_t *bytes, size_t size, std::string *why)>;

// How far pages are drawn: only as far as each verdict needs (detect, remove), or every drawn
// page whole so that its figure can be shown (analyze). The verdicts are the same either way.
enum class drawing { for_verdicts, whole };

// A page's pixels: width * height * 4 bytes (red, green, blue, then an opaque alpha), rows from
// the top.
struct raster {
  struct c_free {
    void operator()(uint8_t *p) const noexcept { std::free(p); }
  };
  int width = 0;
  int height = 0;
  std::unique_ptr<uint8_t, c_free> rgba;
};

// What a removal did: page counts before and after, and the pages dropped (1-based).
struct removal {
  int32_t before = 0;
  int32_t after = 0;
  std::vector<int32_t> removed;
};

// The work all the pages of one call on a document may spend together; pages drawn under one
// budget stop being drawn once it is spent.
class budget {
 public:
  budget(budget &&) noexcept;
  budget &operator=(budget &&) noexcept;
  ~budget();

 private:
  friend class document;
  struct state;
  explicit budget(std::unique_ptr<state> s);
  std::unique_ptr<state> s_;
};

// A PDF file read once; every call below works from the same loaded bytes.
class document {
 public:
  // The error is the loader's ("cannot open <path>", "this PDF needs a password: <path>"),
  // the texts leafsift_detect gives. An encrypted document opens with the empty password or,
  // when given, with `password` as its owner's or its user's.
  static result<document> load(const char *path, const std::string *password = nullptr);

  document(document &&) noexcept;
  document &operator=(document &&) noexcept;
  ~document();

  int32_t page_count() const;

  // Every page the options' page ranges select judged in page order (each page once), under
  // one budget for the whole call, as leafsift_detect_ex and leafsift_analyze judge them. The
  // pages outside the ranges are neither drawn nor read, and have no result.
  result<std::vector<page_result>> classify(const options &o,
                                            drawing how = drawing::for_verdicts,
                                            const page_progress &progress = {}) const;

  // A fresh budget for one call's worth of drawing on this document.
  budget call_budget() const;

  // Page page (1-based) drawn at dpi, under shared when given, else only under the page's own
  // bounds. The error names the page ("page 3 out of range (1..2)", "page too large ...").
  result<raster> render(int32_t page, int dpi, budget *shared = nullptr) const;

  // Whether the document lets pages be taken out of it: always for one that is not encrypted,
  // else as its permissions say, or when it was opened with its owner's password.
  bool permits_removal() const;
  // The error write_without_blank gives when it does not.
  engine::error removal_refusal() const;

  // Writes output_path as this document without the pages pages marks blank (pages as
  // classify gave them for this document without page ranges: one result for every page, in
  // order), replacing it only when the copy is complete.
  result<removal> write_without_blank(const std::vector<page_result> &pages,
                                      const char *output_path,
                                      copy_layout layout = copy_layout::document) const;
  // The same copy handed to sink instead of a file; the error is then the sink's why.
  result<removal> write_without_blank(const std::vector<page_result> &pages,
                                      const copy_sink &sink,
                                      copy_layout layout = copy_layout::document) const;

 private:
  struct state;
  explicit document(std::unique_ptr<state> s);
  std::unique_ptr<state> s_;
};

}  // namespace leafsift::engine

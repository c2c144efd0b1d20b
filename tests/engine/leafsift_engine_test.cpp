// The engine interface: a document loaded once gives, page by page, what the C exports say
// about it, and every failure comes back as an error value with the C interface's text.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "leafsift.h"
#include "leafsift_engine.h"
#include "support/pdf_builder.h"
#include "support/test_paths.h"

namespace {

namespace eng = leafsift::engine;

class EngineInterface : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(leafsift_init(), 1); }
  void TearDown() override { leafsift_cleanup(); }
};

// An empty page, a text page, a page with a black square, a page under a pale fill.
std::string four_pages() {
  return simple_pdf({"", "BT /F1 12 Tf 72 700 Td (Hello) Tj ET", "0 g 100 100 300 300 re f",
                     "0.97 g 0 0 612 792 re f"});
}

// The analysis text the C interface writes, spelt from typed results.
std::string analysis_of(const std::vector<eng::page_result> &pages) {
  std::string s = "{\"pages\":[";
  for (const eng::page_result &p : pages) {
    char light[32] = "null", ink[32] = "null";
    if (p.light) std::snprintf(light, sizeof light, "%.2f", *p.light);
    if (p.ink_mm2) std::snprintf(ink, sizeof ink, "%.2f", *p.ink_mm2);
    s += std::string(p.page > 1 ? "," : "") + "{\"page\":" + std::to_string(p.page) +
         ",\"text\":" + (p.text ? "true" : "false") + ",\"unread\":" +
         (p.unread ? "true" : "false") + ",\"light\":" + light + ",\"ink_mm2\":" + ink +
         ",\"blank\":" + (p.blank ? "true" : "false") + ",\"reason\":\"" +
         eng::to_text(p.reason) + "\"}";
  }
  return s + "]}";
}

std::string blank_list(const std::vector<eng::page_result> &pages) {
  std::string s = "[";
  for (const eng::page_result &p : pages)
    if (p.blank) s += (s.size() > 1 ? "," : "") + std::to_string(p.page);
  return s + "]";
}

// One load serves judging under both rules, drawing and writing; each answer is the one the C
// exports give for the same file.
TEST_F(EngineInterface, OneLoadGivesWhatTheCExportsSay) {
  const std::string path = scratch_dir() + "/four.pdf";
  ASSERT_TRUE(write_file(path, four_pages()));
  eng::result<eng::document> doc = eng::document::load(path.c_str());
  ASSERT_TRUE(doc.ok()) << doc.error();
  EXPECT_EQ(doc.error(), "");
  ASSERT_EQ(doc->page_count(), 4);

  for (const char *options : {"{}", "{\"threshold\":90}", "{\"rule\":\"scan\"}"}) {
    SCOPED_TRACE(options);
    const eng::result<eng::options> o = eng::parse_options(options);
    ASSERT_TRUE(o.ok()) << o.error();
    const auto whole = doc->classify(*o, eng::drawing::whole);
    const auto quick = doc->classify(*o);
    ASSERT_TRUE(whole.ok() && quick.ok());
    ASSERT_EQ(whole->size(), 4u);
    const char *analysis = leafsift_analyze(path.c_str(), options);
    ASSERT_NE(analysis, nullptr) << leafsift_last_error();
    EXPECT_EQ(analysis_of(*whole), analysis);
    const char *detected = leafsift_detect_ex(path.c_str(), options);
    ASSERT_NE(detected, nullptr) << leafsift_last_error();
    EXPECT_EQ(blank_list(*quick), detected);
    EXPECT_EQ(blank_list(*whole), detected);
    // Only the rule in force has a figure, and only for drawn pages.
    for (const eng::page_result &p : *whole) {
      const bool drawn = !p.text;
      EXPECT_EQ(p.light.has_value(), drawn && o->rule == eng::rule::light) << p.page;
      EXPECT_EQ(p.ink_mm2.has_value(), drawn && o->rule == eng::rule::scan) << p.page;
    }
  }
  const auto light = doc->classify(eng::light_rule(99));
  ASSERT_TRUE(light.ok());
  EXPECT_EQ(blank_list(*light), "[1,4]");
  EXPECT_TRUE((*light)[1].text);
  EXPECT_EQ(blank_list(*light), leafsift_detect(path.c_str(), 0));

  // The page as the light rule draws it: Letter at 48 dpi, white paper, the square black.
  eng::budget call = doc->call_budget();
  const eng::result<eng::raster> r = doc->render(3, eng::judging_dpi(eng::rule::light), &call);
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->width, 408);
  ASSERT_EQ(r->height, 528);
  const uint8_t *corner = r->rgba.get();
  const uint8_t *inside = r->rgba.get() + 4 * (static_cast<size_t>(528 - 150) * 408 + 150);
  EXPECT_EQ(corner[0] + corner[1] + corner[2], 3 * 255);
  EXPECT_EQ(inside[0] + inside[1] + inside[2], 0);

  // The copies and their counts are those of the C calls, byte for byte: the pages layout
  // that of leafsift_remove, the document copy that of leafsift_remove_ex.
  const std::string mine = scratch_dir() + "/mine.pdf", theirs = scratch_dir() + "/theirs.pdf";
  const eng::result<eng::removal> removed =
      doc->write_without_blank(*light, mine.c_str(), eng::copy_layout::pages);
  ASSERT_TRUE(removed.ok()) << removed.error();
  EXPECT_EQ(removed->before, 4);
  EXPECT_EQ(removed->after, 2);
  EXPECT_EQ(removed->removed, (std::vector<int32_t>{1, 4}));
  ASSERT_EQ(leafsift_remove(path.c_str(), theirs.c_str(), 99), 1) << leafsift_last_error();
  EXPECT_STREQ(leafsift_stats(), "{\"before\":4,\"after\":2,\"removed\":[1,4]}");
  EXPECT_EQ(read_file(mine), read_file(theirs));

  ASSERT_TRUE(doc->write_without_blank(*light, mine.c_str()).ok());
  ASSERT_EQ(leafsift_remove_ex(path.c_str(), theirs.c_str(), nullptr), 1) << leafsift_last_error();
  EXPECT_STREQ(leafsift_stats(), "{\"before\":4,\"after\":2,\"removed\":[1,4]}");
  EXPECT_EQ(read_file(mine), read_file(theirs));
}

// Failures are values holding the error text the C interface reports for the same failure.
TEST_F(EngineInterface, FailuresAreValuesWithTheCInterfacesText) {
  const std::string missing = scratch_dir() + "/no-such.pdf";
  const eng::result<eng::document> none = eng::document::load(missing.c_str());
  ASSERT_FALSE(none.ok());
  EXPECT_FALSE(none.failure().internal);
  EXPECT_EQ(none.error(), "cannot open " + missing);
  EXPECT_EQ(leafsift_detect(missing.c_str(), 99), nullptr);
  EXPECT_EQ(none.error(), leafsift_last_error());

  const std::string empty = scratch_dir() + "/empty.pdf";
  ASSERT_TRUE(write_file(empty, ""));
  EXPECT_EQ(eng::document::load(empty.c_str()).error(), "empty input file: " + empty);
  EXPECT_EQ(eng::document::load(nullptr).error(), "NULL path argument");

  struct refused {
    const char *text, *message;
  };
  const refused cases[] = {
      {"{\"bogus\":1}", "options: unknown key \"bogus\""},
      {"[]", "options: not a JSON object"},
      {"{\"contrast\":0}", "options: \"contrast\" must be from 1 to 255"},
  };
  for (const refused &c : cases) {
    const eng::result<eng::options> o = eng::parse_options(c.text);
    ASSERT_FALSE(o.ok()) << c.text;
    EXPECT_EQ(o.error(), c.message);
    EXPECT_EQ(leafsift_analyze("unread.pdf", c.text), nullptr);
    EXPECT_EQ(o.error(), leafsift_last_error());
  }
  const eng::result<eng::options> defaults = eng::parse_options(nullptr);
  ASSERT_TRUE(defaults.ok());
  EXPECT_EQ(defaults->rule, eng::rule::light);
  EXPECT_EQ(defaults->threshold, 99);

  const std::string path = scratch_dir() + "/four.pdf";
  ASSERT_TRUE(write_file(path, four_pages()));
  eng::result<eng::document> doc = eng::document::load(path.c_str());
  ASSERT_TRUE(doc.ok()) << doc.error();
  for (int32_t page : {0, 5}) {
    const eng::result<eng::raster> r = doc->render(page, 48);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "page " + std::to_string(page) + " out of range (1..4)");
  }
  EXPECT_EQ(doc->render(1, 100000).error().rfind("page too large at 100000 dpi", 0), 0u);

  // Results of another document are refused, and nothing is written.
  const std::string out = scratch_dir() + "/never.pdf";
  const eng::result<eng::removal> w = doc->write_without_blank({}, out.c_str());
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error(), "the page results are not those of this document");
  EXPECT_EQ(read_file(out), "");
}

// Page ranges: classify judges the pages they select, each once and in page order, with the
// results a call over every page gives them; the writer still takes one result per page.
TEST_F(EngineInterface, PageRangesSelectThePagesJudged) {
  const std::string path = scratch_dir() + "/four.pdf";
  ASSERT_TRUE(write_file(path, four_pages()));
  eng::result<eng::document> doc = eng::document::load(path.c_str());
  ASSERT_TRUE(doc.ok()) << doc.error();
  const eng::result<eng::options> o = eng::parse_options(R"({"pages":"4, 2-3,3,7-"})");
  ASSERT_TRUE(o.ok()) << o.error();
  ASSERT_EQ(o->pages.size(), 4u);
  EXPECT_EQ(o->pages[3].first, 7);
  EXPECT_EQ(o->pages[3].last, INT32_MAX);
  const auto some = doc->classify(*o, eng::drawing::whole);
  const auto all = doc->classify(eng::light_rule(99), eng::drawing::whole);
  ASSERT_TRUE(some.ok() && all.ok());
  ASSERT_EQ(some->size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const eng::page_result &got = (*some)[i], &want = (*all)[i + 1];
    EXPECT_EQ(got.page, want.page);
    EXPECT_EQ(got.blank, want.blank) << got.page;
    EXPECT_EQ(got.reason, want.reason) << got.page;
    EXPECT_EQ(got.light, want.light) << got.page;
  }
  EXPECT_EQ(blank_list(*some), "[4]");
  const std::string out = scratch_dir() + "/never.pdf";
  EXPECT_EQ(doc->write_without_blank(*some, out.c_str()).error(),
            "the page results are not those of this document");
}

}  // namespace

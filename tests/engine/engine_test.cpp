// The exported calls' contract: argument checks, messages, the statistics lifecycle.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "leafsift.h"
#include "support/pdf_builder.h"
#include "support/test_paths.h"

namespace {

class Engine : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(leafsift_init(), 1); }
  void TearDown() override { leafsift_cleanup(); }
};

TEST_F(Engine, NullArguments) {
  EXPECT_EQ(leafsift_detect(nullptr, 99), nullptr);
  EXPECT_STREQ(leafsift_last_error(), "NULL input_path");

  std::string out = scratch_dir() + "/out.pdf";
  EXPECT_EQ(leafsift_remove(nullptr, out.c_str(), 99), 0);
  EXPECT_STREQ(leafsift_last_error(), "NULL path argument");
  EXPECT_EQ(leafsift_remove("in.pdf", nullptr, 99), 0);
  EXPECT_STREQ(leafsift_last_error(), "NULL path argument");
  EXPECT_EQ(leafsift_stats(), nullptr);
}

TEST_F(Engine, MissingFileNamesThePath) {
  std::string missing = scratch_dir() + "/no-such.pdf";
  EXPECT_EQ(leafsift_detect(missing.c_str(), 99), nullptr);
  EXPECT_EQ(std::string(leafsift_last_error()), "cannot open " + missing);
  EXPECT_EQ(leafsift_remove(missing.c_str(), "/tmp/never-written.pdf", 99), 0);
  EXPECT_EQ(std::string(leafsift_last_error()), "cannot open " + missing);
}

TEST_F(Engine, LoaderMessagesAreKept) {
  std::string empty = scratch_dir() + "/empty.pdf";
  ASSERT_TRUE(write_file(empty, ""));
  EXPECT_EQ(leafsift_detect(empty.c_str(), 99), nullptr);
  EXPECT_EQ(std::string(leafsift_last_error()), "empty input file: " + empty);
}

TEST_F(Engine, DetectSucceedsAndClearsTheError) {
  std::string path = scratch_dir() + "/text.pdf";
  ASSERT_TRUE(write_file(path, simple_pdf({"BT /F1 12 Tf (Hello) Tj ET"})));
  leafsift_detect(nullptr, 99);  // leaves an error text behind
  const char *r = leafsift_detect(path.c_str(), 0);
  ASSERT_NE(r, nullptr) << leafsift_last_error();
  EXPECT_STREQ(r, "[]");
  EXPECT_STREQ(leafsift_last_error(), "");
  EXPECT_EQ(leafsift_stats(), nullptr);

  // A failing detect leaves the previous result text as it was.
  EXPECT_EQ(leafsift_detect(nullptr, 99), nullptr);
  EXPECT_STREQ(r, "[]");

  leafsift_cleanup();
  EXPECT_STREQ(r, "");
  EXPECT_STREQ(leafsift_last_error(), "");
}

TEST_F(Engine, StatsAreNullAfterFailuresAndCleanup) {
  EXPECT_EQ(leafsift_stats(), nullptr);
  std::string missing = scratch_dir() + "/missing.pdf";
  leafsift_remove(missing.c_str(), (scratch_dir() + "/o.pdf").c_str(), 99);
  EXPECT_EQ(leafsift_stats(), nullptr);
  leafsift_cleanup();
  EXPECT_EQ(leafsift_stats(), nullptr);
}

}  // namespace

namespace {

// A page of text, a white page, a page with a small grey square, a page whose content cannot
// be decoded, and a page with a dark band along its left edge.
std::string mixed_pdf() {
  pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R] /Count 5 >>");
  const char *contents[] = {"BT /F1 12 Tf (Hello) Tj ET", "", "0.5 g 300 400 20 20 re f",
                            "100 0 0 100 0 0 cm /Im1 Do", "0 g 0 0 8 792 re f"};
  for (int i = 0; i < 5; i++) {
    const int page = 3 + i, content = 10 + i;
    b.obj(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                    std::to_string(content) +
                    " 0 R /Resources << /XObject << /Im1 20 0 R >> >> >>");
    b.stream(content, "", contents[i]);
  }
  b.stream(20, "/Type /XObject /Subtype /Image /Width 8 /Height 8 /BitsPerComponent 1 "
               "/ColorSpace /DeviceGray /Filter /JBIG2Decode", "\x97JB2");
  b.xref_trailer("/Root 1 0 R");
  return b.str();
}

TEST_F(Engine, LightRuleOptionsGiveThePlainCallsResults) {
  const std::string dir = scratch_dir();
  const std::string in = dir + "/mixed.pdf";
  ASSERT_TRUE(write_file(in, mixed_pdf()));
  for (int t : {-3, 0, 50, 95, 99, 100, 250}) {
    std::string plain = leafsift_detect(in.c_str(), t);
    const std::string opts = "{\"rule\":\"light\",\"threshold\":" + std::to_string(t) + "}";
    const std::string opts_pages =
        "{\"rule\":\"light\",\"threshold\":" + std::to_string(t) + ",\"copy\":\"pages\"}";
    const char *ex = leafsift_detect_ex(in.c_str(), opts.c_str());
    ASSERT_NE(ex, nullptr) << leafsift_last_error();
    EXPECT_EQ(plain, ex) << t;

    const std::string a = dir + "/a.pdf", b = dir + "/b.pdf";
    ASSERT_EQ(leafsift_remove(in.c_str(), a.c_str(), t), 1);
    std::string stats_plain = leafsift_stats();
    ASSERT_EQ(leafsift_remove_ex(in.c_str(), b.c_str(), opts_pages.c_str()), 1);
    EXPECT_EQ(stats_plain, leafsift_stats());
    EXPECT_EQ(read_file(a), read_file(b)) << t;
    // The document copy, the extended call's default, drops the same pages.
    ASSERT_EQ(leafsift_remove_ex(in.c_str(), b.c_str(), opts.c_str()), 1);
    EXPECT_EQ(stats_plain, leafsift_stats());
  }
  EXPECT_STREQ(leafsift_detect_ex(in.c_str(), nullptr), leafsift_detect(in.c_str(), 99));
}

TEST_F(Engine, AnalyzeExplainsEveryVerdict) {
  const std::string in = scratch_dir() + "/mixed.pdf";
  ASSERT_TRUE(write_file(in, mixed_pdf()));
  const char *light = leafsift_analyze(in.c_str(), nullptr);
  ASSERT_NE(light, nullptr) << leafsift_last_error();
  const std::string l = light;
  EXPECT_EQ(l.rfind("{\"pages\":[{\"page\":1,\"text\":true,\"unread\":false,\"light\":null,"
                    "\"ink_mm2\":null,\"blank\":false,\"reason\":\"text\"},{\"page\":2,"
                    "\"text\":false,\"unread\":false,\"light\":100.00,\"ink_mm2\":null,"
                    "\"blank\":true,\"reason\":\"blank\"},",
                    0),
            0u)
      << l;
  EXPECT_NE(l.find("{\"page\":4,\"text\":false,\"unread\":true,"), std::string::npos) << l;
  EXPECT_NE(l.find("\"blank\":false,\"reason\":\"unread\"}"), std::string::npos) << l;
  EXPECT_EQ(l.substr(l.size() - 2), "]}");

  const char *scan = leafsift_analyze(in.c_str(), "{\"rule\":\"scan\"}");
  ASSERT_NE(scan, nullptr) << leafsift_last_error();
  const std::string s = scan;
  EXPECT_NE(s.find("{\"page\":2,\"text\":false,\"unread\":false,\"light\":null,"
                   "\"ink_mm2\":0.00,\"blank\":true,\"reason\":\"blank\"}"),
            std::string::npos)
      << s;
  // The small grey square is too little for the light rule but is ink to the scan rule; the
  // band at the sheet's edge is the other way round.
  EXPECT_EQ(std::string(leafsift_detect_ex(in.c_str(), "{\"rule\":\"scan\"}")), "[2,5]");
  EXPECT_EQ(std::string(leafsift_detect(in.c_str(), 99)), "[2,3]");
}

TEST_F(Engine, BadOptionsFailTheCallAndKeepTheResults) {
  const std::string in = scratch_dir() + "/mixed.pdf";
  ASSERT_TRUE(write_file(in, mixed_pdf()));
  const char *r = leafsift_detect_ex(in.c_str(), "{}");
  ASSERT_NE(r, nullptr);
  const std::string before = r;
  EXPECT_EQ(leafsift_detect_ex(in.c_str(), "{\"margin\":3}"), nullptr);
  EXPECT_STREQ(leafsift_last_error(), "options: unknown key \"margin\"");
  EXPECT_EQ(before, r);
  const std::string out = scratch_dir() + "/never.pdf";
  EXPECT_EQ(leafsift_remove_ex(in.c_str(), out.c_str(), "{\"speck_mm2\":-1}"), 0);
  EXPECT_STREQ(leafsift_last_error(), "options: \"speck_mm2\" must be from 0 to 100");
  EXPECT_EQ(leafsift_stats(), nullptr);
  EXPECT_FALSE(std::ifstream(out).good());
  EXPECT_EQ(leafsift_analyze(in.c_str(), "{\"rule\":\"scan\""), nullptr);
  EXPECT_EQ(std::string(leafsift_last_error()).rfind("options: not a valid JSON object", 0), 0u);
  EXPECT_EQ(leafsift_analyze(nullptr, "{}"), nullptr);
  EXPECT_STREQ(leafsift_last_error(), "NULL input_path");
}

// The page objects of an analysis text, without the list around them.
std::string page_objects(const char *analysis) {
  const std::string a = analysis ? analysis : "";
  const std::string head = "{\"pages\":[";
  if (a.rfind(head, 0) != 0 || a.size() < head.size() + 2) return "(not an analysis) " + a;
  return a.substr(head.size(), a.size() - head.size() - 2);
}

std::string ranges(const char *pages, const char *rule = "light") {
  return std::string("{\"rule\":\"") + rule + "\",\"pages\":\"" + pages + "\"}";
}

// A host that splits a file over processes gets, from the union of its ranges, what one call
// over the whole file gives: the same blank pages and the same page objects in page order.
TEST_F(Engine, SplitRangesGiveTheWholeFilesResults) {
  const std::string in = scratch_dir() + "/mixed.pdf";
  ASSERT_TRUE(write_file(in, mixed_pdf()));
  for (const char *rule : {"light", "scan"}) {
    const std::string whole_opts = std::string("{\"rule\":\"") + rule + "\"}";
    const std::string whole = page_objects(leafsift_analyze(in.c_str(), whole_opts.c_str()));
    const std::string blank = leafsift_detect_ex(in.c_str(), whole_opts.c_str());
    for (const auto &[first, second] : {std::pair{"1-2", "3-"}, std::pair{"1-3", "4-250"},
                                        std::pair{"1-5", "6-"}}) {
      std::string objects, merged = "[";
      for (const char *part : {first, second}) {
        const std::string opts = ranges(part, rule);
        const std::string got = page_objects(leafsift_analyze(in.c_str(), opts.c_str()));
        objects += (objects.empty() || got.empty() ? "" : ",") + got;
        const std::string list = leafsift_detect_ex(in.c_str(), opts.c_str());
        if (list != "[]")
          merged += (merged.size() > 1 ? "," : "") + list.substr(1, list.size() - 2);
      }
      EXPECT_EQ(objects, whole) << rule << " " << first;
      EXPECT_EQ(merged + "]", blank) << rule << " " << first;
    }
  }
}

// Only the pages in range are judged and listed; the others are never blank, a range wholly
// past the end selects nothing, and a page that cannot be read changes nothing from outside.
TEST_F(Engine, PageRangesChooseThePagesJudged) {
  const std::string in = scratch_dir() + "/mixed.pdf";
  ASSERT_TRUE(write_file(in, mixed_pdf()));
  struct row {
    const char *pages, *rule, *blank;
  } rows[] = {
      {"2-3", "light", "[2,3]"}, {"3", "light", "[3]"},     {"4-", "light", "[]"},
      {"3,5", "scan", "[5]"},    {"1-250", "scan", "[2,5]"}, {"6-", "scan", "[]"},
      {"251-500", "light", "[]"},
  };
  for (const row &c : rows) {
    const char *got = leafsift_detect_ex(in.c_str(), ranges(c.pages, c.rule).c_str());
    ASSERT_NE(got, nullptr) << leafsift_last_error();
    EXPECT_STREQ(got, c.blank) << c.pages << " " << c.rule;
    EXPECT_STREQ(leafsift_last_error(), "");
  }
  EXPECT_STREQ(leafsift_analyze(in.c_str(), ranges("6-").c_str()), "{\"pages\":[]}");
  const std::string some = page_objects(leafsift_analyze(in.c_str(), ranges("5,1-3").c_str()));
  const std::string all = page_objects(leafsift_analyze(in.c_str(), nullptr));
  // Page 4 is the one that cannot be read: the pages around it read as they do in the whole.
  EXPECT_EQ(some,
            all.substr(0, all.find(",{\"page\":4,")) + all.substr(all.find(",{\"page\":5,")));
  EXPECT_EQ(some.find("\"unread\":true"), std::string::npos) << some;

  EXPECT_EQ(leafsift_detect_ex(in.c_str(), ranges("0-3").c_str()), nullptr);
  EXPECT_STREQ(leafsift_last_error(), "options: \"pages\" has page 0: pages are numbered from 1");
}

// Removal under a range drops only the blank pages in it; the others stay untouched and the
// counts are those of the whole document.
TEST_F(Engine, RemovalUnderARangeKeepsThePagesOutside) {
  const std::string dir = scratch_dir();
  const std::string in = dir + "/mixed.pdf", out = dir + "/ranged.pdf", all = dir + "/all.pdf";
  ASSERT_TRUE(write_file(in, mixed_pdf()));
  ASSERT_EQ(leafsift_remove_ex(in.c_str(), out.c_str(), ranges("3-").c_str()), 1)
      << leafsift_last_error();
  EXPECT_STREQ(leafsift_stats(), "{\"before\":5,\"after\":4,\"removed\":[3]}");
  // The white page 2 is still there, now the only blank page.
  EXPECT_STREQ(leafsift_detect(out.c_str(), 99), "[2]");
  // A range that holds every page writes what the call without one writes.
  ASSERT_EQ(leafsift_remove_ex(in.c_str(), out.c_str(), ranges("1-3,4-").c_str()), 1);
  ASSERT_EQ(leafsift_remove_ex(in.c_str(), all.c_str(), "{}"), 1);
  EXPECT_EQ(read_file(out), read_file(all));
  // Nothing in range: a whole copy.
  ASSERT_EQ(leafsift_remove_ex(in.c_str(), out.c_str(), ranges("9-").c_str()), 1);
  EXPECT_STREQ(leafsift_stats(), "{\"before\":5,\"after\":5,\"removed\":[]}");
}

// The pages outside the ranges are never read: read, the first six pages (each gathering a
// content of 25 million spaces, paid for by the byte) would spend the call's whole work
// budget and leave the last page unread.
TEST_F(Engine, PagesOutsideTheRangesAreNeverRead) {
  const std::string in = scratch_dir() + "/heavy.pdf";
  pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int i = 0; i < 7; ++i) kids += std::to_string(10 + i) + " 0 R ";
  b.obj(2, "<< /Type /Pages /Kids [" + kids + "] /Count 7 >>");
  b.flate_stream(3, "", std::string(25000000, ' '));
  b.stream(4, "", "");
  for (int i = 0; i < 7; ++i)
    b.obj(10 + i, std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] ") +
                      "/Contents " + (i < 6 ? "3" : "4") + " 0 R >>");
  b.xref_trailer("/Root 1 0 R");
  ASSERT_TRUE(write_file(in, b.str()));
  const std::string whole = page_objects(leafsift_analyze(in.c_str(), nullptr));
  EXPECT_NE(whole.find("{\"page\":7,\"text\":false,\"unread\":true,"), std::string::npos) << whole;
  EXPECT_STREQ(leafsift_analyze(in.c_str(), ranges("7").c_str()),
               "{\"pages\":[{\"page\":7,\"text\":false,\"unread\":false,\"light\":100.00,"
               "\"ink_mm2\":null,\"blank\":true,\"reason\":\"blank\"}]}");
  EXPECT_STREQ(leafsift_detect_ex(in.c_str(), ranges("7-").c_str()), "[7]");
}

}  // namespace

// The options text: every key with its type and range, the messages that name the key, and
// texts of any bytes (broken syntax, deep nesting, huge numbers, NaN) refused cleanly; the
// page ranges and the pages they select.
#include "engine/options.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Setting the rule to scan first means a parse that left fields untouched would fail the check
// below, so a null text has to put every default back, not merely keep what the object held.
TEST(Options, NullAndEmptyObjectMeanEveryDefault) {
  detect_options o;
  std::string why;
  o.rule = blank_rule::scan;
  ASSERT_TRUE(parse_detect_options(nullptr, &o, &why));
  EXPECT_EQ(o.rule, blank_rule::light);
  EXPECT_EQ(o.threshold, 99);
  // The same object is parsed again, padded with spaces, a newline and a tab around the braces, so
  // blanks outside the object are accepted and an empty object also yields every default.
  ASSERT_TRUE(parse_detect_options(" \n{ }\t", &o, &why));
  EXPECT_EQ(o.rule, blank_rule::light);
  // A freshly built scan_params carries the default figures, so the test compares against it and
  // keeps no copy of the numbers.
  const scan_params d;
  EXPECT_EQ(o.scan.margin_mm, d.margin_mm);
  EXPECT_EQ(o.scan.max_ink_mm2, d.max_ink_mm2);
}

TEST(Options, KeysSetTheirValues) {
  detect_options o;
  std::string why;
  // The texts are joined raw literals; 1e1 shows that exponent form is read for a real-valued key,
  // giving 10, and threshold -5 shows that the parser itself does no clamping.
  ASSERT_TRUE(parse_detect_options(
      R"({"rule":"scan","threshold":-5,"margin_mm":12.5,"speck_mm2":0.25,"contrast":40,)"
      R"("max_ink_mm2":1e1,"min_paper_tone":0,"max_paper_tint":255})",
      &o, &why))
      << why;
  EXPECT_EQ(o.rule, blank_rule::scan);
  EXPECT_EQ(o.threshold, -5);  // clamped by the call, as the plain calls clamp theirs
  EXPECT_EQ(o.scan.margin_mm, 12.5);
  EXPECT_EQ(o.scan.speck_mm2, 0.25);
  EXPECT_EQ(o.scan.contrast, 40);
  EXPECT_EQ(o.scan.max_ink_mm2, 10);
  EXPECT_EQ(o.scan.min_paper_tone, 0);
  EXPECT_EQ(o.scan.max_paper_tint, 255);
  ASSERT_TRUE(parse_detect_options(R"({"rule":"light","threshold":100})", &o, &why));
  EXPECT_EQ(o.rule, blank_rule::light);
  EXPECT_EQ(o.threshold, 100);
  ASSERT_TRUE(parse_detect_options(R"({"rule":"sc\u0061n"})", &o, &why));
  EXPECT_EQ(o.rule, blank_rule::scan);
  // No text so far has named "copy", so it still holds its default, document.
  EXPECT_EQ(o.copy, leafsift::engine::copy_layout::document);
  ASSERT_TRUE(parse_detect_options(R"({"copy":"pages"})", &o, &why));
  EXPECT_EQ(o.copy, leafsift::engine::copy_layout::pages);
  ASSERT_TRUE(parse_detect_options(R"({"copy":"document"})", &o, &why));
  EXPECT_EQ(o.copy, leafsift::engine::copy_layout::document);
}

// Each row must be refused with exactly this message; 1e300 and 3000000000 are valid numbers but
// exceed the int32 range, and a key given twice is refused outright, not settled by the last
// value.
TEST(Options, RefusalsNameTheKey) {
  struct row {
    const char *text;
    const char *message;
  } rows[] = {
      {R"({"rul":"scan"})", "options: unknown key \"rul\""},
      {R"({"rule":"Scan"})", "options: \"rule\" must be \"light\" or \"scan\""},
      {R"({"rule":1})", "options: \"rule\" must be \"light\" or \"scan\""},
      {R"({"copy":"Pages"})", "options: \"copy\" must be \"document\" or \"pages\""},
      {R"({"copy":true})", "options: \"copy\" must be \"document\" or \"pages\""},
      {R"({"threshold":99.5})", "options: \"threshold\" must be a whole number"},
      {R"({"threshold":"99"})", "options: \"threshold\" must be a whole number"},
      {R"({"threshold":1e300})", "options: \"threshold\" is out of range"},
      {R"({"threshold":1e999})", "options: \"threshold\" is out of range"},
      {R"({"threshold":3000000000})", "options: \"threshold\" is out of range"},
      {R"({"margin_mm":-1})", "options: \"margin_mm\" must be from 0 to 50"},
      {R"({"margin_mm":true})", "options: \"margin_mm\" must be a number"},
      {R"({"min_paper_tone":256})", "options: \"min_paper_tone\" must be from 0 to 255"},
      {R"({"max_paper_tint":-0.5})", "options: \"max_paper_tint\" must be from 0 to 255"},
      {R"({"max_paper_tint":"72"})", "options: \"max_paper_tint\" must be a number"},
      {R"({"margin_mm":null})", "options: \"margin_mm\" must be a number"},
      {R"({"speck_mm2":101})", "options: \"speck_mm2\" must be from 0 to 100"},
      {R"({"contrast":0})", "options: \"contrast\" must be from 1 to 255"},
      {R"({"max_ink_mm2":[1]})", "options: \"max_ink_mm2\" must be a number"},
      {R"({"rule":{"a":1}})", "options: \"rule\" must be \"light\" or \"scan\""},
      {R"({"rule":"scan","rule":"light"})", "options: key \"rule\" given twice"},
      {"[]", "options: not a JSON object"},
      {"", "options: not a JSON object"},
      {"scan", "options: not a JSON object"},
  };
  // A fresh object and message for every row, so state left by one refusal cannot show up in the
  // next.
  for (const row &c : rows) {
    detect_options o;
    std::string why;
    EXPECT_FALSE(parse_detect_options(c.text, &o, &why)) << c.text;
    EXPECT_EQ(why, c.message) << c.text;
  }
}

// Spells ranges as first-last, leaving the end blank when last is INT32_MAX; so "3" reads "3-3",
// and "7-" or any range reaching 2147483647 reads "7-".
std::string runs_text(const std::vector<leafsift::engine::page_range> &runs) {
  std::string t;
  for (const leafsift::engine::page_range &r : runs) {
    if (!t.empty()) t += ",";
    t += std::to_string(r.first) + "-" +
         (r.last == INT32_MAX ? std::string() : std::to_string(r.last));
  }
  return t;
}

// Ranges come back in the order written, neither sorted nor merged; "0005-2147483647" shows that
// leading zeros are read and that an end of INT32_MAX counts as open.
TEST(Options, PageRangesAreReadAsWritten) {
  struct row {
    const char *pages;
    const char *runs;
  } rows[] = {
      {"1-250", "1-250"},
      {"251-", "251-"},
      {"3", "3-3"},
      {"1-5,9,12-20", "1-5,9-9,12-20"},
      {" 7 ,\\t2-2 , 4- ", "7-7,2-2,4-"},  // any order, blanks around items
      {"0005-2147483647", "5-"},
      {"2147483647-", "2147483647-"},
  };
  for (const row &c : rows) {
    detect_options o;
    std::string why;
    // The row's text goes into the JSON string unescaped, so its backslash sequences are JSON
    // escapes: "\\t" reaches the parser as \t and is read as a tab between items.
    const std::string text = std::string(R"({"pages":")") + c.pages + "\"}";
    ASSERT_TRUE(parse_detect_options(text.c_str(), &o, &why)) << c.pages << ": " << why;
    EXPECT_EQ(runs_text(o.pages), c.runs) << c.pages;
  }
  detect_options o;
  std::string why;
  ASSERT_TRUE(parse_detect_options("{}", &o, &why));
  // With no "pages" key the list stays empty, which selected_pages below takes to mean every page.
  EXPECT_TRUE(o.pages.empty());
  // Any text of a range's own characters: read into ranges that hold pages, or refused with
  // a message naming the key.
  const char alphabet[] = "0123456789-, x";
  // A fixed seed and the linear congruential step below make the same 3000 texts every run; round
  // % 24 gives lengths 0 to 23, and sizeof alphabet - 1 leaves out the terminating NUL.
  unsigned seed = 7;
  for (int round = 0; round < 3000; round++) {
    std::string pages;
    for (int k = 0; k < round % 24; k++) {
      seed = seed * 1103515245u + 12345u;
      pages += alphabet[(seed >> 8) % (sizeof alphabet - 1)];
    }
    const std::string text = "{\"pages\":\"" + pages + "\"}";
    // o and why are reused across rounds, so a success is checked only through the ranges it
    // produced: at least one, each starting at 1 or later and not ending before it starts.
    if (parse_detect_options(text.c_str(), &o, &why)) {
      ASSERT_FALSE(o.pages.empty()) << pages;
      for (const leafsift::engine::page_range &r : o.pages)
        ASSERT_TRUE(r.first >= 1 && r.first <= r.last) << pages;
    } else {
      // rfind with position 0 is a prefix test: every refusal must name the key.
      ASSERT_EQ(why.rfind("options: \"pages\" ", 0), 0u) << pages << ": " << why;
    }
  }
}

TEST(Options, PageRangeRefusalsNameTheKey) {
  // A refused item is quoted and then followed by this tail; the "1\n" row shows that a control
  // character inside the item is shown as '?'.
  const std::string no_range = "\", which is no page range such as \"3\", \"1-5\" or \"7-\"";
  struct row {
    const char *text;
    std::string message;
  } rows[] = {
      {R"({"pages":250})", R"("pages" must be a string of page ranges such as "1-5,9,12-")"},
      {R"({"pages":["1-5"]})", R"("pages" must be a string of page ranges such as "1-5,9,12-")"},
      {R"({"pages":null})", R"("pages" must be a string of page ranges such as "1-5,9,12-")"},
      {R"({"pages":""})", R"("pages" has an empty range)"},
      {R"({"pages":"  "})", R"("pages" has an empty range)"},
      {R"({"pages":"1,,3"})", R"("pages" has an empty range)"},
      {R"({"pages":"1-5,"})", R"("pages" has an empty range)"},
      {R"({"pages":"5-3"})", R"("pages" has "5-3", a range that ends before it starts)"},
      {R"({"pages":"0"})", R"("pages" has page 0: pages are numbered from 1)"},
      {R"({"pages":"0-4"})", R"("pages" has page 0: pages are numbered from 1)"},
      {R"({"pages":"2-00"})", R"("pages" has page 0: pages are numbered from 1)"},
      {R"({"pages":"2147483648"})", R"("pages" has a page number above 2147483647)"},
      {R"({"pages":"1-99999999999999999999"})", R"("pages" has a page number above 2147483647)"},
      {R"({"pages":"-5"})", R"("pages" has "-5)" + no_range},
      {R"({"pages":"1 - 5"})", R"("pages" has "1 - 5)" + no_range},
      {R"({"pages":"1-5-9"})", R"("pages" has "1-5-9)" + no_range},
      {R"({"pages":"+3"})", R"("pages" has "+3)" + no_range},
      {R"({"pages":"3.5"})", R"("pages" has "3.5)" + no_range},
      {R"({"pages":"1;2"})", R"("pages" has "1;2)" + no_range},
      {R"({"pages":"all"})", R"("pages" has "all)" + no_range},
      {R"({"pages":"1\n"})", R"("pages" has "1?)" + no_range},
      {R"({"pages":"1-2","pages":"3"})", R"(key "pages" given twice)"},
  };
  for (const row &c : rows) {
    detect_options o;
    std::string why;
    EXPECT_FALSE(parse_detect_options(c.text, &o, &why)) << c.text;
    // The common "options: " prefix is added here rather than written into every row.
    EXPECT_EQ(why, "options: " + c.message) << c.text;
  }
}

// selected_pages sorts the ranges, merges overlapping or adjoining ones and cuts them at the page
// count: with 25 pages, 1-5, 3-8 and 9 join into 1-9 because 9 follows 8, and 20-30 is cut to
// 20-25.
TEST(Options, SelectedPagesAreSortedMergedAndCut) {
  using leafsift::engine::page_range;
  struct row {
    std::vector<page_range> ranges;
    int32_t count;
    const char *runs;
  } rows[] = {
      {{}, 300, "1-300"},
      {{}, 0, ""},
      {{{1, 250}}, 300, "1-250"},
      {{{251, 500}}, 300, "251-300"},
      {{{301, INT32_MAX}}, 300, ""},  // wholly past the end: nothing, and no error
      {{{12, 20}, {1, 5}, {9, 9}}, 300, "1-5,9-9,12-20"},
      {{{1, 5}, {3, 8}, {9, 9}, {20, 30}}, 25, "1-9,20-25"},
      {{{4, 4}, {4, INT32_MAX}}, INT32_MAX, "4-"},
  };
  // When the count is INT32_MAX a cut end equals INT32_MAX, so runs_text prints it open, as "4-".
  for (const row &c : rows)
    EXPECT_EQ(runs_text(selected_pages(c.ranges, c.count)), c.runs) << c.runs;
}

// Every broken text must be refused with a message beginning "options: ", whatever stage of
// reading it fails at.
TEST(Options, BrokenTextsFailCleanly) {
  const std::string deep = std::string(100000, '[');
  const std::string long_key = "{\"" + std::string(70000, 'k') + "\":1}";
  const char *texts[] = {
      "{", "{\"rule\"", "{\"rule\":", "{\"rule\":\"scan", "{\"rule\":\"scan\"", "{\"rule\":\"scan\",}",
      "{\"rule\":\"scan\"}}", "{\"rule\" \"scan\"}", "{rule:\"scan\"}", "{\"threshold\":NaN}",
      "{\"threshold\":-}", "{\"threshold\":01}", "{\"threshold\":1.}", "{\"threshold\":.5}",
      "{\"threshold\":1e}", "{\"threshold\":Infinity}", "{\"rule\":\"sc\\qan\"}",
      "{\"rule\":\"\\u12\"}", "{\"ru\nle\":1}", "{\"threshold\":99} x", "{'rule':'scan'}",
  };
  for (const char *t : texts) {
    detect_options o;
    std::string why;
    EXPECT_FALSE(parse_detect_options(t, &o, &why)) << t;
    EXPECT_EQ(why.rfind("options: ", 0), 0u) << t;
  }
  detect_options o;
  std::string why;
  // 100000 opening brackets are tried both as a key's value and as the whole text; only a refusal
  // is required.
  EXPECT_FALSE(parse_detect_options(("{\"rule\":" + deep).c_str(), &o, &why));
  EXPECT_FALSE(parse_detect_options(deep.c_str(), &o, &why));
  // The 70000-byte key is refused with the length message, so a text over 65536 bytes is turned
  // away for its length alone.
  EXPECT_FALSE(parse_detect_options(long_key.c_str(), &o, &why));
  EXPECT_EQ(why, "options: text longer than 65536 bytes");
  // Any bytes at all: a fixed-seed walk over random texts made of JSON's own characters.
  const char alphabet[] = "{}[]:,\"\\ 0123456789.eE+-truefalsnulscanlighthreshold_m";
  unsigned seed = 3;
  for (int round = 0; round < 3000; round++) {
    std::string t = "{";
    int n = round % 40;
    for (int k = 0; k < n; k++) {
      seed = seed * 1103515245u + 12345u;
      t += alphabet[(seed >> 8) % (sizeof alphabet - 1)];
    }
    // The result is ignored on purpose: for these random texts the only demand is that each call
    // returns.
    parse_detect_options(t.c_str(), &o, &why);
  }
}

}  // namespace

// The review report in a real browser: two small documents reported by the tool, then driven in
// headless Chromium by drive_report.js (puppeteer-core) as a reviewer would, with script off and
// on. It skips when node, Chromium or the script's node_modules is missing.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "report.h"
#include "support/pdf_builder.h"
#include "support/test_paths.h"

namespace {

// The script's lines, "key<TAB>value" or "key<TAB>section<TAB>value", keyed by all but the value.
std::map<std::string, std::string> facts_of(const std::string &out) {
  std::map<std::string, std::string> facts;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const size_t last = line.rfind('\t');
    if (last != std::string::npos) facts[line.substr(0, last)] = line.substr(last + 1);
  }
  return facts;
}

TEST(ReportBrowser, ReviewedWithAndWithoutScript) {
  if (run_command("command -v node >/dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  const std::string dir = scratch_dir();
  // a.pdf: text, empty, a dark box, empty (blank 2 and 4); "b c's.pdf" (a name that needs
  // quoting, quote and all): empty, text (blank 1).
  ASSERT_TRUE(write_file(dir + "/a.pdf", simple_pdf({"BT /F1 12 Tf 72 700 Td (Hello) Tj ET", "",
                                                      "0 0 0.6 rg 100 100 300 400 re f", ""})));
  ASSERT_TRUE(
      write_file(dir + "/b c's.pdf", simple_pdf({"", "BT /F1 12 Tf 72 700 Td (Hi) Tj ET"})));
  ASSERT_EQ(run_command("cd " + shell_quote(dir) + " && " + shell_quote(tool_path()) +
                        " report -o report.html a.pdf " + shell_quote("b c's.pdf") + " 2>&1"),
            0);

  // Tick kept page 3 of the first document; untick the only blank page of the second.
  const std::string script = source_dir() + "/tests/tools/browser/drive_report.js";
  std::string out;
  const auto started = std::chrono::steady_clock::now();
  const int status = run_command("timeout 240 node " + shell_quote(script) + " " +
                                     shell_quote(dir + "/report.html") + " doc-1:3 doc-2:1 2>&1",
                                 &out);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  if (status == 77) GTEST_SKIP() << out;
  ASSERT_EQ(status, 0) << out;
  std::map<std::string, std::string> f = facts_of(out);
  std::cout << "browser: " << f["timing"] << "; node in all " << took.count() << " ms\n";

  const std::string first = "leafsift remove --pages 2,4 a.pdf a-kept.pdf";
  const std::string second = "leafsift remove --pages 1 'b c'\\''s.pdf' 'b c'\\''s-kept.pdf'";
  // Without script: the verdicts' commands, boxes that cannot change, no copy button, and the
  // blank-only view still works.
  EXPECT_EQ(f["noscript.command\tdoc-1"], first);
  EXPECT_EQ(f["noscript.command\tdoc-2"], second);
  EXPECT_EQ(f["noscript.disabled"], "6/6");
  EXPECT_EQ(f["noscript.copy_shown"], "0");
  EXPECT_EQ(f["noscript.blank_only"], "3 shown, 0 kept");

  // With script: every picture decodes, the ticks are the blank pages, and the commands the
  // script builds for them are the ones written into the page.
  EXPECT_EQ(f["pictures"], "6/6");
  EXPECT_EQ(f["checked\tdoc-1"], "2,4");
  EXPECT_EQ(f["checked\tdoc-2"], "1");
  EXPECT_EQ(f["command\tdoc-1"], first);
  EXPECT_EQ(f["command\tdoc-2"], second);
  EXPECT_EQ(f["clicked.command\tdoc-1"], "leafsift remove --pages 2-4 a.pdf a-kept.pdf");
  EXPECT_EQ(f["clicked.command\tdoc-2"], "# no page is marked for removal");

  EXPECT_EQ(f["blank_only.before"], "6 shown, 3 kept");
  EXPECT_EQ(f["blank_only.after"], "3 shown, 0 kept");
  EXPECT_EQ(f["blank_only.again"], "6 shown, 3 kept");

  EXPECT_EQ(f["copy.button"], "copied");
  EXPECT_EQ(f["clipboard"], "leafsift remove --pages 2-4 a.pdf a-kept.pdf");
  EXPECT_EQ(f["errors"], "none");
}

}  // namespace

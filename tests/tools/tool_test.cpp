// The command-line tool from outside: output lines, JSON, exit statuses, usage errors, and the
// raster files it writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "leafsift.h"
#include "support/pdf_builder.h"
#include "support/png_reader.h"
#include "support/test_paths.h"

namespace {

std::string run(const std::string &args, int *status, bool with_stderr = false) {
  std::string out;
  *status = run_command("'" + tool_path() + "' " + args + (with_stderr ? " 2>&1" : " 2>/dev/null"),
                        &out);
  return out;
}

class Tool : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = scratch_dir();
    text_pdf = dir + "/text.pdf";
    blank_pdf = dir + "/blank.pdf";
    ASSERT_TRUE(write_file(text_pdf, simple_pdf({"BT /F1 12 Tf (Hi) Tj ET", ""})));
    ASSERT_TRUE(write_file(blank_pdf, simple_pdf({"", "1 1 1 rg 0 0 612 792 re f"})));
  }
  std::string dir, text_pdf, blank_pdf;
};

TEST_F(Tool, DetectManyFilesGoesOnAfterAFailure) {
  int st = 0;
  std::string missing = dir + "/missing.pdf";
  std::string out = run("detect " + text_pdf + " " + missing + " " + blank_pdf, &st);
  EXPECT_EQ(st, 1);
  EXPECT_EQ(out, text_pdf + "\t[2]\n" + blank_pdf + "\t[1,2]\n");
}

TEST_F(Tool, DetectJson) {
  int st = 0;
  std::string missing = dir + "/missing.pdf";
  std::string out = run("detect --json -t 99 " + text_pdf + " " + missing, &st);
  EXPECT_EQ(st, 1);
  EXPECT_EQ(out, "{\"file\":\"" + text_pdf + "\",\"blank\":[2]}\n{\"file\":\"" + missing +
                     "\",\"error\":\"cannot open " + missing + ": No such file or directory\"}\n");
  out = run("detect --json " + blank_pdf, &st);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(out, "{\"file\":\"" + blank_pdf + "\",\"blank\":[1,2]}\n");
}

TEST_F(Tool, UsageErrorsExitWithTwo) {
  const char *cases[] = {"", "detect", "detect -t", "detect -t abc x.pdf", "frobnicate",
                         "remove only-one.pdf", "detect --bogus x.pdf", "render x.pdf",
                         "remove --copy forms a.pdf b.pdf", "remove --copy", "detect --copy pages x.pdf"};
  for (const char *c : cases) {
    int st = 0;
    run(c, &st);
    EXPECT_EQ(st, 2) << c;
  }
}

// remove writes the document copy unless told to redraw the pages; each is the library's copy.
TEST_F(Tool, RemoveWritesEitherLayout) {
  leafsift_init();
  struct row {
    const char *flags;
    bool document;
  } rows[] = {{"", true}, {"--copy document ", true}, {"--copy pages ", false}};
  for (const row &r : rows) {
    int st = 0;
    const std::string out = dir + "/tool.pdf", lib = dir + "/lib.pdf";
    EXPECT_EQ(run(std::string("remove ") + r.flags + text_pdf + " " + out, &st),
              "{\"before\":2,\"after\":1,\"removed\":[2]}\n");
    EXPECT_EQ(st, 0);
    ASSERT_EQ(r.document ? leafsift_remove_ex(text_pdf.c_str(), lib.c_str(), nullptr)
                         : leafsift_remove(text_pdf.c_str(), lib.c_str(), 99),
              1);
    EXPECT_EQ(read_file(out), read_file(lib)) << r.flags;
  }
}

TEST_F(Tool, HelpAndVersion) {
  int st = 0;
  EXPECT_NE(run("--help", &st).find("usage: leafsift detect"), std::string::npos);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(run("--version", &st).rfind("leafsift ", 0), 0u);
  EXPECT_EQ(st, 0);
}

// pages shows the figures of the rule in force: the scan rule's by default, the light rule's
// when asked for (or when -t is given).
TEST_F(Tool, PagesAgreesWithDetect) {
  int st = 0;
  const std::string file = "{\"file\":\"" + text_pdf + "\",";
  std::string out = run("pages --json --rule light " + text_pdf, &st);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(out, file + "\"page\":1,\"text\":true,\"light\":null,\"blank\":false,\"reason\":\"text\"}\n" +
                     file + "\"page\":2,\"text\":false,\"light\":100.00,\"blank\":true,\"reason\":\"blank\"}\n");
  out = run("pages -t 99 " + text_pdf, &st);
  EXPECT_EQ(out,
            "page\ttext\tlight\tverdict\treason\n1\tyes\t-\tkept\ttext\n"
            "2\tno\t100.00\tblank\tblank\n");
  EXPECT_EQ(run("pages " + text_pdf, &st), run("pages --rule scan " + text_pdf, &st));
  EXPECT_EQ(run("pages " + text_pdf, &st).rfind("page\ttext\tink_mm2\t", 0), 0u);
}

TEST_F(Tool, RenderWritesPngAndPpm) {
  int st = 0;
  std::string ppm = dir + "/p.ppm", png = dir + "/p.png";
  run("render " + blank_pdf + " 1 " + ppm, &st);
  ASSERT_EQ(st, 0);
  std::string bytes = read_file(ppm);
  ASSERT_EQ(bytes.rfind("P6\n408 528\n255\n", 0), 0u);
  EXPECT_EQ(bytes.size(), std::string("P6\n408 528\n255\n").size() + 408u * 528u * 3u);
  EXPECT_EQ(bytes.find_first_not_of('\xff', 15), std::string::npos);

  run("render --dpi 72 " + blank_pdf + " 2 " + png, &st);
  ASSERT_EQ(st, 0);
  bytes = read_file(png);
  ASSERT_GT(bytes.size(), 33u);
  EXPECT_EQ(bytes.substr(1, 3), "PNG");
  // IHDR: 612 x 792 at 72 dpi.
  EXPECT_EQ(bytes.substr(16, 8), std::string("\x00\x00\x02\x64\x00\x00\x03\x18", 8));
  // Read back independently, the picture holds the raster's pixels, as the PPM does.
  std::string ppm72 = dir + "/p72.ppm";
  run("render --dpi 72 " + blank_pdf + " 2 " + ppm72, &st);
  int w = 0, h = 0, pw = 0, ph = 0;
  std::vector<uint8_t> from_png, from_ppm;
  ASSERT_TRUE(decode_png(bytes, &w, &h, &from_png));
  ASSERT_TRUE(decode_ppm(read_file(ppm72), &pw, &ph, &from_ppm));
  EXPECT_EQ(w, pw);
  EXPECT_EQ(h, ph);
  EXPECT_TRUE(from_png == from_ppm);

  run("render " + blank_pdf + " 3 " + ppm, &st);
  EXPECT_EQ(st, 1);
}

}  // namespace

namespace {

// The scan rule from the tool: its verdicts, its figures in pages, its parameters passed to the
// library, which judges their ranges.
TEST_F(Tool, ScanRuleAndItsParameters) {
  const std::string speck = dir + "/speck.pdf";
  // A small dark mark in the middle of the page: ink to the scan rule, unless it is allowed.
  ASSERT_TRUE(write_file(speck, simple_pdf({"0 g 300 400 12 12 re f", ""})));
  int st = 0;
  EXPECT_EQ(run("detect --rule scan " + speck, &st), speck + "\t[2]\n");
  EXPECT_EQ(st, 0);
  EXPECT_EQ(run("detect --rule light " + speck, &st), speck + "\t[1,2]\n");
  EXPECT_EQ(run("detect --rule scan --max-ink 500 " + speck, &st), speck + "\t[1,2]\n");
  std::string out = run("pages --rule scan --json " + speck, &st);
  EXPECT_EQ(st, 0);
  EXPECT_NE(out.find("\"page\":2,\"text\":false,\"ink_mm2\":0.00,\"blank\":true,"
                     "\"reason\":\"blank\"}"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\"page\":1,\"text\":false,\"ink_mm2\":"), std::string::npos) << out;
  EXPECT_NE(out.find("\"blank\":false,\"reason\":\"ink\"}"), std::string::npos) << out;
  out = run("pages --rule scan " + text_pdf, &st);
  EXPECT_EQ(out,
            "page\ttext\tink_mm2\tverdict\treason\n1\tyes\t-\tkept\ttext\n"
            "2\tno\t0.00\tblank\tblank\n");

  // A page painted black all over has no paper to judge marks against: kept, and said why,
  // unless the paper's limits are opened up.
  const std::string black = dir + "/black.pdf";
  ASSERT_TRUE(write_file(black, simple_pdf({"0 g 0 0 612 792 re f"})));
  out = run("pages --rule scan " + black, &st);
  EXPECT_EQ(st, 0);
  EXPECT_NE(out.find("\tkept\tpaper\n"), std::string::npos) << out;
  EXPECT_EQ(run("detect --rule scan --paper-tone 0 --paper-tint 255 " + black, &st),
            black + "\t[1]\n");
  EXPECT_EQ(run("detect --rule scan --paper-tone 0 " + black, &st), black + "\t[1]\n");
  EXPECT_EQ(run("detect --rule scan " + black, &st), black + "\t[]\n");
  const std::string removed = dir + "/removed.pdf";
  EXPECT_EQ(run("remove --rule scan " + speck + " " + removed, &st),
            "{\"before\":2,\"after\":1,\"removed\":[2]}\n");

  out = run("detect --rule scan --margin 99 " + speck, &st, true);
  EXPECT_EQ(st, 2);
  EXPECT_EQ(out.rfind("leafsift: --margin must be from 0 to 50\n", 0), 0u) << out;
  for (const char *c : {"detect --rule paper x.pdf", "detect --margin x.pdf",
                        "detect --speck 1e3 x.pdf", "pages --contrast abc x.pdf"}) {
    run(c, &st);
    EXPECT_EQ(st, 2) << c;
  }
}

}  // namespace

namespace {

// --pages judges only the pages in its ranges, for detect, pages, remove and report; a range
// the library refuses is a usage error told once, and render, which draws one page, has none.
TEST_F(Tool, PageRanges) {
  const std::string three = dir + "/three.pdf";
  ASSERT_TRUE(write_file(three, simple_pdf({"", "0 g 100 100 300 300 re f", ""})));
  int st = 0;
  EXPECT_EQ(run("detect --pages 2- " + three, &st), three + "\t[3]\n");
  EXPECT_EQ(st, 0);
  EXPECT_EQ(run("detect --json --rule scan --pages ' 1 ,9-' " + three, &st),
            "{\"file\":\"" + three + "\",\"blank\":[1]}\n");
  // The rows of pages 2 and 3 as the whole file's table has them.
  const std::string table = run("pages " + three, &st);
  const size_t row2 = table.find("\n2\t");
  ASSERT_NE(row2, std::string::npos) << table;
  EXPECT_EQ(run("pages --pages 2-3 " + three, &st),
            table.substr(0, table.find('\n')) + table.substr(row2));
  const std::string html = dir + "/r.html";
  run("report --pages 1 -o " + html + " " + three, &st);
  EXPECT_EQ(st, 0);
  const std::string report = read_file(html);
  EXPECT_NE(report.find("leafsift remove --pages 1 "), std::string::npos);
  EXPECT_NE(report.find("1 page, 1 blank"), std::string::npos);

  std::string err = run("detect --pages 3-1 " + three + " " + three, &st, true);
  EXPECT_EQ(st, 2);
  EXPECT_EQ(err,
            "leafsift: --pages has \"3-1\", a range that ends before it starts\n"
            "try 'leafsift help detect'\n");
  for (const char *c : {"detect --pages", "remove --pages 0 a.pdf b.pdf", "pages --pages x a.pdf",
                        "render --pages 1 a.pdf 1 out.png"}) {
    run(c, &st);
    EXPECT_EQ(st, 2) << c;
  }
}

}  // namespace

// Encrypted files through every command: the password reaches the library whichever command
// is given it, a file it does not open is told and the run goes on, and remove obeys the
// file's permissions unless the owner's password is given.
TEST_F(Tool, EncryptedFilesAndPasswords) {
  if (run_command("qpdf --version >/dev/null 2>&1", nullptr) != 0)
    GTEST_SKIP() << "qpdf not installed";
  const std::string locked = dir + "/locked.pdf", open = dir + "/open.pdf";
  ASSERT_EQ(run_command("qpdf --encrypt user owner 256 -- '" + text_pdf + "' '" + locked + "'",
                        nullptr),
            0);
  ASSERT_EQ(run_command("qpdf --encrypt '' owner 128 --use-aes=y --assemble=n -- '" + text_pdf + "' '" +
                            open + "'",
                        nullptr),
            0);
  int st = 0;
  // A file that needs a password is exit status 3 unless another file failed outright.
  std::string out = run("detect " + locked + " " + open, &st, true);
  EXPECT_EQ(st, 3);
  EXPECT_NE(out.find("leafsift: this PDF needs a password: " + locked), std::string::npos) << out;
  EXPECT_NE(out.find(open + "\t[2]\n"), std::string::npos) << out;
  for (const char *pw : {"user", "owner"}) {
    EXPECT_EQ(run(std::string("detect --password ") + pw + " " + locked, &st), locked + "\t[2]\n");
    EXPECT_EQ(st, 0);
    EXPECT_NE(run(std::string("pages --password ") + pw + " " + locked, &st).find("2\tno"),
              std::string::npos);
    EXPECT_EQ(st, 0);
  }
  EXPECT_EQ(run("detect --password wrong " + locked, &st), "");
  EXPECT_EQ(st, 3);
  run("detect --password wrong " + locked + " " + dir + "/missing.pdf", &st);
  EXPECT_EQ(st, 1);
  run("report -o " + dir + "/r.html " + locked + " " + open, &st);
  EXPECT_EQ(st, 3);
  run("render --password user " + locked + " 1 " + dir + "/p1.ppm", &st);
  EXPECT_EQ(st, 0);

  const std::string copy = dir + "/copy.pdf";
  out = run("remove " + open + " " + copy, &st, true);
  EXPECT_EQ(st, 1);
  EXPECT_EQ(out, "leafsift: the document's permissions do not allow removing pages: " + open + "\n");
  EXPECT_EQ(run("remove --password owner " + open + " " + copy, &st),
            "{\"before\":2,\"after\":1,\"removed\":[2]}\n");
  EXPECT_EQ(st, 0);
  std::string shown;
  ASSERT_EQ(run_command("qpdf --show-encryption '" + copy + "'", &shown), 0);
  EXPECT_NE(shown.find("R = 4\nP = -1028\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("modify document assembly: not allowed"), std::string::npos) << shown;
  EXPECT_EQ(run("remove --password user " + locked + " " + copy, &st),
            "{\"before\":2,\"after\":1,\"removed\":[2]}\n");
  EXPECT_EQ(run("detect --password user " + copy, &st), copy + "\t[]\n");
}

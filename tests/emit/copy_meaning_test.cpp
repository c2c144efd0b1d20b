// The copy checker (copy_meaning.py) held to copies whose faults are known: qpdf keeping every
// page finds none; qpdf dropping a page leaves the destinations to it dangling, and only those
// are told; the page layout of leafsift_remove, which keeps nothing of the document but its
// pages, shows every outline entry, destination, link, label, field and metadata entry lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "emit/emit_support.h"
#include "leafsift.h"

using namespace emit_test;

namespace {

// Four pages, the second blank. The outline reaches pages 1, 2 and 3 by a destination array,
// a name in the /Names tree and a GoTo action naming a /Dests entry; page 1 links to page 2
// and to a web address; labels run i, ii, then A-1, A-2; a filled text field sits on page 3.
std::string fixture() {
  pdf_builder b("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
  b.obj(1,
        "<< /Type /Catalog /Pages 2 0 R /Outlines 20 0 R /Dests << /third [7 0 R /Fit] >> "
        "/Names << /Dests 30 0 R >> /Lang (en-GB) /Metadata 31 0 R /AcroForm 40 0 R "
        "/PageLabels << /Nums [0 << /S /r >> 2 << /S /D /P (A-) >>] >> >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R 5 0 R 7 0 R 9 0 R] /Count 4 >>");
  const char *page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents ";
  b.obj(3, std::string(page) + "4 0 R /Annots [11 0 R 12 0 R] >>");
  b.stream(4, "", "BT /F1 24 Tf 30 200 Td (One) Tj ET 20 20 260 60 re f");
  b.obj(5, std::string(page) + "6 0 R >>");
  b.stream(6, "", "");
  b.obj(7, std::string(page) + "8 0 R /Annots [41 0 R] >>");
  b.stream(8, "", "30 30 200 200 re f");
  b.obj(9, std::string(page) + "10 0 R >>");
  b.stream(10, "", "0 0 m 300 300 l S 100 100 50 50 re f");
  b.obj(11, "<< /Type /Annot /Subtype /Link /Rect [0 0 50 50] /Border [0 0 0] "
            "/Dest [5 0 R /Fit] >>");
  b.obj(12, "<< /Type /Annot /Subtype /Link /Rect [50 0 100 50] /Border [0 0 0] "
            "/A << /S /URI /URI (https://example.org/) >> >>");
  b.obj(20, "<< /Type /Outlines /First 21 0 R /Last 23 0 R /Count 3 >>");
  b.obj(21, "<< /Title (One) /Parent 20 0 R /Next 22 0 R /Dest [3 0 R /XYZ 0 300 0] >>");
  b.obj(22, "<< /Title (Two) /Parent 20 0 R /Prev 21 0 R /Next 23 0 R /Dest (second) >>");
  b.obj(23, "<< /Title (Three) /Parent 20 0 R /Prev 22 0 R /A << /S /GoTo /D /third >> >>");
  b.obj(30, "<< /Names [(second) [5 0 R /Fit]] >>");
  b.stream(31, "/Type /Metadata /Subtype /XML",
           "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
           "</x:xmpmeta><?xpacket end='r'?>");
  b.obj(40, "<< /Fields [41 0 R] /DA (/Helv 0 Tf 0 g) >>");
  b.obj(41, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (filled) /F 4 "
            "/Rect [40 240 200 270] /P 7 0 R >>");
  b.obj(50, "<< /Title (Fixture) /Producer (copy_meaning_test) >>");
  b.xref_trailer("/Root 1 0 R /Info 50 0 R");
  return b.str();
}

struct verdict {
  int status = -1;
  std::vector<std::string> lines;  // faults, then the summary line
};

verdict check(const std::string &in, const std::string &out, const std::string &removed) {
  std::string text;
  verdict v;
  v.status = run_command("/usr/bin/python3 '" + source_dir() + "/tests/emit/copy_meaning.py' '" +
                             in + "' '" + out + "' --removed '" + removed + "'",
                         &text);
  for (size_t at = 0, end; at < text.size(); at = end + 1) {
    end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (end > at) v.lines.push_back(text.substr(at, end - at));
  }
  return v;
}

bool starts(const std::string &s, const std::string &prefix) { return s.rfind(prefix, 0) == 0; }

class CopyMeaning : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have("qpdf") || !have("pdftoppm")) GTEST_SKIP() << "qpdf or pdftoppm not installed";
    in_ = scratch_dir() + "/meaning-in.pdf";
    out_ = scratch_dir() + "/meaning-out.pdf";
    ASSERT_TRUE(write_file(in_, fixture()));
    ASSERT_EQ(qpdf_problems(in_), "");
  }
  // qpdf keeping the input's catalog and the given pages.
  void qpdf_copy(const std::string &pages) {
    const int rc = run_command("qpdf '" + in_ + "' --pages '" + in_ + "' " + pages + " -- '" +
                               out_ + "' 2>&1");
    ASSERT_TRUE(rc == 0 || rc == 3 << 8) << rc;
  }
  std::string in_, out_;
};

TEST_F(CopyMeaning, EveryPageKeptIsNoFault) {
  qpdf_copy("1-z");
  const verdict v = check(in_, out_, "");
  EXPECT_EQ(v.status, 0);
  ASSERT_EQ(v.lines.size(), 1u);
  EXPECT_EQ(v.lines[0],
            "0 faults; outline 3 -> 3, links 2 -> 2, dests 2 -> 2, fields 1 -> 1, labels 4 -> 4");
}

// qpdf keeps the outline, the names and the link but not the page they point at: each of the
// three routes to page 2 should have moved on to page 3, now page 2.
TEST_F(CopyMeaning, DestinationsLeftDanglingAreTheOnlyFaults) {
  qpdf_copy("1,3-z");
  const verdict v = check(in_, out_, "2");
  EXPECT_NE(v.status, 0);
  const std::vector<std::string> want = {
      "outline entry 'Two' goes to no page, should go to page 2 (in the input page 2)",
      "named destination second goes to no page, should go to page 2 (in the input page 2)",
      "page 1 link 1 goes to no page, should go to page 2 (in the input page 2)",
      "3 faults; outline 3 -> 3, links 2 -> 2, dests 2 -> 2, fields 1 -> 1, labels 3 -> 3"};
  EXPECT_EQ(v.lines, want);
}

// The page layout redraws each kept page and keeps nothing else: everything the document held
// is told lost, and the pages look as they did but for the field.
TEST_F(CopyMeaning, ThePageLayoutLosesEverythingButTheLooks) {
  leafsift_init();
  ASSERT_EQ(leafsift_remove(in_.c_str(), out_.c_str(), 99), 1) << leafsift_last_error();
  ASSERT_NE(std::string(leafsift_stats()).find("\"removed\":[2]"), std::string::npos)
      << leafsift_stats();
  const verdict v = check(in_, out_, "2");
  EXPECT_NE(v.status, 0);
  ASSERT_FALSE(v.lines.empty());
  EXPECT_EQ(v.lines.back(), std::to_string(v.lines.size() - 1) +
                                " faults; outline 3 -> 0, links 2 -> 0, dests 2 -> 0, "
                                "fields 1 -> 0, labels 3 -> 0");
  for (const char *lost :
       {"outline entry lost: 'One'", "outline entry lost: 'Two'", "outline entry lost: 'Three'",
        "named destination lost: second", "named destination lost: /third",
        "page 1: 2 links, its copy (page 1) 0", "field lost: name", "/Lang was",
        "XMP metadata lost", "/Info /Title was", "page 1 showed label 'i'"}) {
    EXPECT_TRUE(std::any_of(v.lines.begin(), v.lines.end(),
                            [&](const std::string &l) { return starts(l, lost); }))
        << lost;
  }
  // Page 3 loses the field a viewer draws from its value; pages 1 and 4 look as they did.
  std::vector<std::string> looks;
  for (const std::string &l : v.lines)
    if (l.find("differs from its copy") != std::string::npos) looks.push_back(l.substr(0, 7));
  EXPECT_EQ(looks, std::vector<std::string>{"page 3 "});
}

// Loops the checker must leave: an outline whose entries are each other's next and first, a
// name that names itself, a name tree listing its kid twice, a destination to a page object
// that is not there, a label range numbered past any sense. A file judged against itself has
// no fault, and the judgement ends.
TEST_F(CopyMeaning, LoopsInTheInputEnd) {
  pdf_builder b("%PDF-1.7\n");
  b.obj(1,
        "<< /Type /Catalog /Pages 2 0 R /Outlines 4 0 R /Dests << /a [3 0 R /Fit] /self /self >> "
        "/Names << /Dests 7 0 R >> /PageLabels << /Nums [0 << /S /r /St 9999999999 >>] >> >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [8 0 R 8 0 R] >>");
  b.obj(4, "<< /First 5 0 R /Last 6 0 R >>");
  b.obj(5, "<< /Title (A) /Next 6 0 R /First 5 0 R /Dest /self >>");
  b.obj(6, "<< /Title (B) /Next 5 0 R /Dest [99 0 R /Fit] >>");
  b.obj(7, "<< /Kids [7 0 R 7 0 R] /Names [(x) /a] >>");
  b.obj(8, "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /A << /S /GoTo /D (x) >> >>");
  b.xref_trailer("/Root 1 0 R");
  ASSERT_TRUE(write_file(in_, b.str()));
  const verdict v = check(in_, in_, "");
  EXPECT_EQ(v.status, 0);
  ASSERT_EQ(v.lines.size(), 1u);
  EXPECT_TRUE(starts(v.lines[0], "0 faults; outline 2 -> 2, links 2 -> 2")) << v.lines[0];
}

}  // namespace

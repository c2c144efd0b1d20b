// The scan rule over the scans folder, whose blank and near-blank pages are known by
// construction: at the default parameters the blank sheets are found, bands and punch holes
// included, and no near-blank or content page is called blank. Pages with text operators never
// reach the scan rule, so the folder's vector pages are left out.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/classify.h"
#include "engine/scan_rule.h"
#include "engine/scan_rule_reference.h"
#include "leafsift.h"
#include "pdfcore/document.h"
#include "render/content/builtin_fonts.h"
#include "render/render.h"
#include "support/corpus_table.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;

namespace {

TEST(CorpusScanRule, BlankSheetsFoundNearAndContentKept) {
  std::string shared = shared_dir();
  if (shared.empty()) GTEST_SKIP() << "no ../shared/corpus beside the checkout, nothing to judge";
  fs::path dir = fs::path(shared) / "corpus" / "scans";
  const std::vector<table_row> rows = read_table((dir / "pages.tsv").string());
  if (rows.empty()) GTEST_SKIP() << "no scans folder in " << shared;
  lsf_load_fonts();
  std::string loaded;
  pdf_doc doc;
  int blanks = 0, found = 0;
  for (table_row row : rows) {
    const std::string &file = row["file"], &role = row["role"], &kind = row["kind"];
    if (kind == "vector-content" || kind == "vpagenum") continue;
    if (file != loaded) {
      doc = pdf_doc{};
      ASSERT_EQ(doc_load((dir / file).c_str(), doc), 0) << file;
      loaded = file;
    }
    int page = std::stoi(row["page"]);
    int w = 0, h = 0;
    render_marks marks;
    c_ptr<uint8_t> px = lsf_render_page(doc, page - 1, k_scan_dpi, &w, &h, &marks);
    ASSERT_NE(px, nullptr) << file << " page " << page;
    if (marks.text_shown || marks.unreadable) continue;
    scan_figures s = scan_judge(px.get(), w, h, k_scan_dpi, scan_params{});
    std::string where = file + " page " + std::to_string(page) + " (" + role + " " + kind +
                        "): paper " + std::to_string(s.paper) + ", ink " +
                        std::to_string(s.ink_mm2) + " mm2";
    if (role == "blank") {
      ++blanks;
      found += s.blank;
      EXPECT_TRUE(s.blank) << where;
    } else {
      EXPECT_FALSE(s.blank) << where;
    }
  }
  EXPECT_GE(blanks, 20);
  EXPECT_GE(found * 100, blanks * 97);
}

// Every page of the scans folder at both rules' resolutions: drawn into one raster kept from
// page to page, its planes hold the very pixels a fresh render hands back; the scan figures
// read from them equal the whole-page reference judgement, bit for bit, and the light share
// equals the one counted on the RGBA copy.
TEST(CorpusScanRule, KeptRasterAndOnePassJudgementChangeNoFigure) {
  std::string shared = shared_dir();
  if (shared.empty()) GTEST_SKIP() << "no ../shared/corpus beside the checkout, nothing to judge";
  fs::path dir = fs::path(shared) / "corpus" / "scans";
  const std::vector<table_row> rows = read_table((dir / "pages.tsv").string());
  if (rows.empty()) GTEST_SKIP() << "no scans folder in " << shared;
  lsf_load_fonts();
  std::string loaded;
  pdf_doc doc;
  raster kept;
  int judged = 0;
  for (table_row row : rows) {
    const std::string &file = row["file"];
    if (file != loaded) {
      doc = pdf_doc{};
      ASSERT_EQ(doc_load((dir / file).c_str(), doc), 0) << file;
      loaded = file;
    }
    const int page = std::stoi(row["page"]);
    for (int dpi : {k_scan_dpi, k_classify_dpi}) {
      const std::string where = file + " page " + std::to_string(page) + " at " +
                                std::to_string(dpi) + " dpi";
      int w = 0, h = 0;
      render_marks fresh_marks, kept_marks;
      c_ptr<uint8_t> rgba = lsf_render_page(doc, page - 1, dpi, &w, &h, &fresh_marks);
      ASSERT_NE(rgba, nullptr) << where;
      ASSERT_TRUE(lsf_render_raster(doc, page - 1, dpi, kept, &kept_marks)) << where;
      ASSERT_EQ(kept.width, w) << where;
      ASSERT_EQ(kept.height, h) << where;
      EXPECT_EQ(kept_marks.text_shown, fresh_marks.text_shown) << where;
      EXPECT_EQ(kept_marks.unreadable, fresh_marks.unreadable) << where;
      const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
      bool same = true;
      for (size_t i = 0; i < n && same; ++i)
        same = std::memcmp(rgba.get() + 4 * i, kept.rgb.get() + 3 * i, 3) == 0 &&
               rgba.get()[4 * i + 3] == kept.alpha.get()[i];
      EXPECT_TRUE(same) << where;
      if (dpi == k_classify_dpi) {
        EXPECT_EQ(light_share_rgb(kept.rgb.get(), static_cast<int64_t>(n), 99),
                  light_share(rgba.get(), static_cast<int64_t>(n), 99))
            << where;
        continue;
      }
      const scan_figures want =
          scan_reference::reference_judge(rgba.get(), w, h, dpi, scan_params{});
      const scan_figures got =
          scan_judge_planes(kept.rgb.get(), kept.alpha.get(), w, h, dpi, scan_params{});
      EXPECT_TRUE(want.paper == got.paper && want.tint == got.tint &&
                  want.paper_like == got.paper_like && want.ink_mm2 == got.ink_mm2 &&
                  want.blank == got.blank && want.marks == got.marks &&
                  want.faint_mm2 == got.faint_mm2 && want.dust_mm2 == got.dust_mm2 &&
                  want.artefact_mm2 == got.artefact_mm2)
          << where << ": ink " << want.ink_mm2 << "/" << got.ink_mm2 << ", marks "
          << want.marks << "/" << got.marks;
      ++judged;
    }
  }
  EXPECT_GE(judged, 60);
}

// Through the library's own call, over real-world files: no page that shows text, and none
// that a reference renderer shows with dark pixels, is called blank by the scan rule.
TEST(CorpusScanRule, RealFilesLoseNoPageWithInk) {
  std::string shared = shared_dir();
  if (shared.empty()) GTEST_SKIP() << "no ../shared/corpus beside the checkout, nothing to judge";
  fs::path dir = fs::path(shared) / "corpus" / "real";
  const std::vector<table_row> rows = read_table((dir / "manifest.tsv").string());
  if (rows.empty()) GTEST_SKIP() << "no real folder in " << shared;
  leafsift_init();
  int judged = 0;
  for (table_row row : rows) {
    const char *r = leafsift_detect_ex((dir / row["file"]).c_str(), "{\"rule\":\"scan\"}");
    if (!r) continue;  // encrypted and broken files are refused as by the light rule
    ++judged;
    const std::set<int> text = parse_page_list(row["text_pages"]);
    const std::set<int> light = parse_page_list(row["pixblank_poppler"]);
    for (int page : parse_page_list(r)) {
      EXPECT_EQ(text.count(page), 0u) << row["file"] << " page " << page << " shows text";
      EXPECT_EQ(light.count(page), 1u) << row["file"] << " page " << page << " has dark pixels";
    }
  }
  leafsift_cleanup();
  EXPECT_GE(judged, 15);
}

}  // namespace

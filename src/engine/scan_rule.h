// The scan-aware blank judgement of one rendered page: the page's own paper tone is found, marks
// clearly darker than it are traced, dust and scanner artefacts are set aside, and the page is
// blank while the ink that is left stays below a small area. A page whose tone is too dark or
// too colourful to be paper is never blank. Rendering and the text test are
// left to the caller.
#pragma once

#include <cstdint>

#include "engine/api/leafsift_engine.h"

// The parameters are the engine interface's own type, so that their defaults are written once.
using scan_params = leafsift::engine::scan_settings;

// Fine enough that a 10 pt page number stays a few marks of several pixels each, coarse enough
// that judging costs little beside rendering the scan.
inline constexpr int k_scan_dpi = leafsift::engine::k_scan_rule_dpi;
// What judging one pixel of the render costs, in the units of the work budget (raster.h): the
// paper tone, the ink threshold and the marks take several times what drawing an empty page
// does, so a call over thousands of pages pays for them too.
inline constexpr int64_t k_work_scan_pixel = 6;

struct scan_figures {
  double paper = 0;         // estimated paper luminance 0..255
  double tint = 0;          // how far the paper's colour is from grey, 0..255
  bool paper_like = false;  // light and neutral enough to be paper; a page that is not is kept
  double ink_mm2 = 0;       // ink that counts
  bool blank = false;
  int marks = 0;            // marks whose ink counts
  double faint_mm2 = 0;     // ink in faint marks, counted only from faint_mm2 on
  double dust_mm2 = 0;      // ink in marks smaller than a speck
  double artefact_mm2 = 0;  // ink in edge bands, edge lines and punch holes
};

// rgba: width*height*4 bytes (R,G,B,A rows top first, as lsf_render_page gives), rendered at dpi.
// A page that cannot be judged (no pixels, a bad size or resolution, no memory) is not blank.
scan_figures scan_judge(const uint8_t *rgba, int width, int height, int dpi, const scan_params &p);
// The same judgement read straight from a raster's planes (raster.h): rgb width*height*3 bytes,
// alpha width*height.
scan_figures scan_judge_planes(const uint8_t *rgb, const uint8_t *alpha, int width, int height,
                               int dpi, const scan_params &p);

// The progress line: what it draws of a name (cut to the width, UTF-8 counted as characters,
// control characters never reaching the terminal) and the bytes it writes and takes back.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <unistd.h>

#include "progress.h"
#include "support/captured_stderr.h"
#include "support/test_paths.h"

TEST(Progress, FitToWidth) {
  struct {
    std::string text;
    int width;
    std::string drawn;
  } cases[] = {
      {"3/10 files, a.pdf 2/5 pages", 80, "3/10 files, a.pdf 2/5 pages"},
      {"abcdef", 4, "abcd"},
      {"abc", 0, ""},
      {"\xC3\xA9t\xC3\xA9.pdf", 3, "\xC3\xA9t\xC3\xA9"},            // é counts one
      {"\xE6\x96\x87\xE6\x9B\xB8", 1, "\xE6\x96\x87"},             // never half a character
      {"\xF0\x9F\x93\x84x", 2, "\xF0\x9F\x93\x84x"},               // four bytes, one character
      {"a\nb\tc\x1b[2Jd\x7f", 80, "a?b?c?[2Jd?"},                  // newline, tab, ESC, DEL
      {"\xC2\x85x\xC2\x9B", 80, "?x?"},                            // C1 controls
      {"\xFF\xFEok", 80, "??ok"},                                  // not UTF-8
      {"\xC0\xAF", 80, "??"},                                      // overlong '/'
      {"\xED\xA0\x80", 80, "???"},                                 // a lone surrogate
      {"ab\xE6\x96", 80, "ab??"},                                  // cut short
      {"\xE6\x96" "abc", 3, "??a"},
  };
  for (const auto &c : cases) EXPECT_EQ(fit_to_width(c.text, c.width), c.drawn) << c.text;
}

namespace {


}  // namespace

TEST(Progress, LineIsDrawnInPlaceAndTakenBack) {
  std::string text = captured_stderr([] {
    progress_line line(true);
    line.show("1/2 files, a\nb.pdf");
  });
  EXPECT_EQ(text, "\r1/2 files, a?b.pdf\033[K\r\033[K");
  // Not a terminal, so the width is the default: one column short of 80.
  std::string drawn = captured_stderr([] {
    progress_line line(true);
    line.show(std::string(200, 'x'));
    line.clear();
  });
  EXPECT_EQ(drawn, "\r" + std::string(79, 'x') + "\033[K\r\033[K");
}

TEST(Progress, DisabledLineWritesNothing) {
  std::string text = captured_stderr([] {
    progress_line line(false);
    line.show("anything");
    line.flush();
    line.clear();
  });
  EXPECT_EQ(text, "");
}

// One line of progress on a terminal's standard error, redrawn in place: it never wraps (so it
// never leaves stale lines behind), redraws at a bounded rate, and is gone before any output
// is written beside it. Whether to show it at all is the caller's decision.
#pragma once

#include <chrono>
#include <string>

class progress_line {
 public:
  explicit progress_line(bool enabled);  // enabled: stderr is a terminal and not --quiet
  progress_line(const progress_line &) = delete;
  progress_line &operator=(const progress_line &) = delete;
  ~progress_line();                      // clears

  void show(const std::string &text);    // replaces the line, or remembers it for a later redraw
  void clear();                          // leaves nothing behind
  // A redraw that show() held back to keep the rate down; flush() draws it once it is due.
  bool pending() const { return pending_; }
  void flush();

 private:
  void draw();

  bool enabled_;
  bool visible_ = false;
  bool pending_ = false;
  std::string text_;
  std::chrono::steady_clock::time_point last_draw_{};
};

bool stderr_is_terminal();

// The line as drawn: control characters (newline, tab, ESC, DEL, C1) and bytes that are not
// UTF-8 shown as '?', cut to at most width characters.
std::string fit_to_width(const std::string &text, int width);
// The terminal's width on standard error, 80 when it is not known.
int terminal_width();

// The minimum time between two redraws.
constexpr std::chrono::milliseconds k_progress_interval{50};

// The progress line: "\r" + text + "\033[K" on standard error, written with write(2) so it
// never waits in a stdio buffer behind output that was meant to come after it.
#include "progress.h"

#include <cerrno>
#include <cstdint>

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

void write_all(int fd, const std::string &s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = write(fd, s.data() + done, s.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a progress line is not worth failing over
    done += static_cast<size_t>(n);
  }
}

// The length of the UTF-8 sequence at s[i] with its code point in *cp, or 0 when it is not a
// well-formed one (overlong, surrogate, past U+10FFFF or cut short).
size_t utf8_decode(const std::string &s, size_t i, uint32_t *cp) {
  auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  uint8_t b = byte(i);
  size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  uint32_t v = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
  for (size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    v = (v << 6) | (byte(i + k) & 0x3F);
  }
  static const uint32_t k_least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (v < k_least[n] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  *cp = v;
  return n;
}

// C1 controls move the cursor on some terminals just as C0 ones do.
bool is_control(uint32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp < 0xA0); }

}  // namespace

std::string fit_to_width(const std::string &text, int width) {
  std::string out;
  int chars = 0;
  for (size_t i = 0; i < text.size() && chars < width; ++chars) {
    uint32_t cp = 0;
    size_t n = utf8_decode(text, i, &cp);
    if (n == 0 || is_control(cp))
      out += '?';
    else
      out.append(text, i, n);
    i += n == 0 ? 1 : n;
  }
  return out;
}

int terminal_width() {
  winsize ws{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

bool stderr_is_terminal() { return isatty(STDERR_FILENO) == 1; }

progress_line::progress_line(bool enabled) : enabled_(enabled) {}

progress_line::~progress_line() { clear(); }

void progress_line::show(const std::string &text) {
  if (!enabled_) return;
  text_ = text;
  pending_ = true;
  flush();
}

void progress_line::flush() {
  if (!pending_) return;
  // Held back after a clear too: many small files each clear the line for their output, and
  // redrawing after every one would be all the terminal does.
  bool drawn_before = last_draw_ != std::chrono::steady_clock::time_point{};
  if (drawn_before && std::chrono::steady_clock::now() - last_draw_ < k_progress_interval) return;
  draw();
}

void progress_line::draw() {
  // One column short of the width: a character in the last column leaves some terminals
  // waiting to wrap, and the next "\r" then lands on the line below.
  int width = terminal_width() - 1;
  write_all(STDERR_FILENO, "\r" + fit_to_width(text_, width < 1 ? 1 : width) + "\033[K");
  visible_ = true;
  pending_ = false;
  last_draw_ = std::chrono::steady_clock::now();
}

void progress_line::clear() {
  pending_ = false;
  if (!visible_) return;
  write_all(STDERR_FILENO, "\r\033[K");
  visible_ = false;
}

// Remove throughput over the corpus: the whole remove call (load, classify, write), the writer
// alone on a loaded document, and qpdf copying the same kept pages, side by side in pages per
// second and MB written per second. Then the copy that keeps the document against qpdf copying
// every page, each in a child process so that both pay a process start and both peak memories
// are measured the same way.
//
//   remove_bench [CORPUS_DIR...]     (default: the shared corpus beside the checkout)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "emit/doc_copy.h"
#include "emit/writer.h"
#include "leafsift.h"
#include "pdfcore/document.h"
#include "pdfcore/error.h"

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

namespace {

constexpr int k_runs = 3;
// Rounds of the document copy against qpdf, each running both once, the first of the pair
// alternating so that neither always meets a warm or a cold cache.
constexpr int k_rounds = 5;
// The argument that makes this program the child that writes one document copy.
const char *const k_child_flag = "--document-copy";
// The argument that makes this program the process that runs and measures another.
const char *const k_measure_flag = "--measure";

double seconds_since(clock_type::time_point t0) {
  return std::chrono::duration<double>(clock_type::now() - t0).count();
}

uint64_t file_size(const std::string &p) {
  std::error_code ec;
  auto n = fs::file_size(p, ec);
  return ec ? 0 : n;
}

// The page list of the stats text, as 1-based numbers.
std::vector<int> removed_pages(const char *stats) {
  std::vector<int> out;
  const char *p = std::strstr(stats, "\"removed\":[");
  if (!p) return out;
  for (p += 11; *p && *p != ']';) {
    char *end;
    long v = std::strtol(p, &end, 10);
    if (end == p) {
      ++p;
      continue;
    }
    out.push_back(static_cast<int>(v));
    p = end;
  }
  return out;
}

// "1-3,5,7-9" for qpdf's page selection.
std::string ranges(const std::vector<int> &pages) {
  std::string s;
  for (size_t i = 0; i < pages.size();) {
    size_t j = i;
    while (j + 1 < pages.size() && pages[j + 1] == pages[j] + 1) ++j;
    if (!s.empty()) s += ",";
    s += std::to_string(pages[i]);
    if (j > i) s += "-" + std::to_string(pages[j]);
    i = j + 1;
  }
  return s;
}

struct totals {
  double seconds = 0;
  uint64_t bytes = 0;
  long pages = 0;
  void add(double s, uint64_t b, long p) {
    seconds += s;
    bytes += b;
    pages += p;
  }
  double pps() const { return seconds > 0 ? pages / seconds : 0; }
  double mbps() const { return seconds > 0 ? bytes / 1e6 / seconds : 0; }
};

// One run of a program as a child: wall time, its peak resident set and whether it wrote.
struct child_run {
  double seconds = 0;
  double peak_mb = 0;
  bool ok = false;
};

// The measuring side, in a process of its own: runs the program, then reports its wall time,
// peak resident set in kB and exit status on standard output. A child started straight from
// the benchmark would inherit the benchmark's own high-water mark when it execs (the kernel
// keeps the largest of the old and the new image), so the program is started from this small
// process instead, whose few pages are below any program's peak.
int measure_child(char **argv) {
  const pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, STDOUT_FILENO);
    dup2(quiet, STDERR_FILENO);
    execvp(argv[0], argv);
    _exit(127);
  }
  auto t0 = clock_type::now();
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return 1;
  const double s = seconds_since(t0);
  std::printf("%.6f %ld %d\n", s, usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  return 0;
}

// `ok_status` is the other exit status that still means a copy was written (qpdf's 3:
// warnings).
child_run run_child(const std::string &self, const std::vector<std::string> &args, int ok_status) {
  std::vector<char *> argv = {const_cast<char *>(self.c_str()), const_cast<char *>(k_measure_flag)};
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  child_run r;
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return r;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fds[1], STDOUT_FILENO);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(pipe_fds[1]);
  FILE *report = fdopen(pipe_fds[0], "r");
  double seconds = 0;
  long peak_kb = 0;
  int status = -1;
  const bool read = report && std::fscanf(report, "%lf %ld %d", &seconds, &peak_kb, &status) == 3;
  if (report)
    std::fclose(report);
  else
    close(pipe_fds[0]);
  if (pid > 0) waitpid(pid, nullptr, 0);
  if (pid < 0 || !read) return r;
  r.seconds = seconds;
  r.peak_mb = peak_kb / 1024.0;  // ru_maxrss is in kilobytes on Linux
  r.ok = status == 0 || status == ok_status;
  return r;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The medians of one program's rounds over one file, and the largest peak memory among them.
struct rounds {
  std::vector<double> seconds;
  double peak_mb = 0;
  bool ok = true;
  void add(const child_run &r) {
    ok = ok && r.ok;
    seconds.push_back(r.seconds);
    peak_mb = std::max(peak_mb, r.peak_mb);
  }
};

// One program's figures on one file (or on all): pages and MB of the input per second, peak
// memory and, for a file, the size of what it wrote; dashes when it wrote nothing.
std::string columns(bool ok, long pages, uint64_t in_bytes, double seconds, double peak_mb,
                    uint64_t out_bytes) {
  char text[64];
  if (!ok || seconds <= 0)
    std::snprintf(text, sizeof text, "%9s %8s %7s %7s", "-", "-", "-", "-");
  else if (out_bytes == 0)
    std::snprintf(text, sizeof text, "%9.0f %8.1f %7.1f %7s", pages / seconds,
                  in_bytes / 1e6 / seconds, peak_mb, "");
  else
    std::snprintf(text, sizeof text, "%9.0f %8.1f %7.1f %7.2f", pages / seconds,
                  in_bytes / 1e6 / seconds, peak_mb, out_bytes / 1e6);
  return text;
}

// One document copy of every page, as qpdf is asked for: the file read and written again,
// without the judging that remove adds before it. False with the error text set.
bool copy_every_page(const char *in, const char *out) {
  pdf_doc doc;
  if (!pdfcore_load(in, doc)) return false;
  return lsf_emit_document_copy(doc, nullptr, 0, doc.pages.count(), out) == 1;
}

// The child's side: one document copy, its refusal on standard error.
int document_copy_child(const char *in, const char *out) {
  const bool ok = copy_every_page(in, out);
  if (!ok) std::fprintf(stderr, "%s\n", pdfcore_last_error());
  return ok ? 0 : 1;
}

// The document copy of every page against `qpdf --empty --pages IN 1-z -- OUT` on every file,
// in pages and MB of the input per second: both read the file and write every page again.
// A copy the library refuses is said once per file, and qpdf is still timed.
void compare_document_copy(const std::vector<fs::path> &files, const std::string &dir,
                           bool have_qpdf) {
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string out = dir + "/copy.pdf", peer = dir + "/qpdf-all.pdf";
  std::printf("\ndocument copy against qpdf --empty --pages IN 1-z, each in a child process;\n"
              "median of %d alternating rounds; pages and MB of the input; peak = largest "
              "resident set\n",
              k_rounds);
  std::printf("%-32s %5s %7s | %9s %8s %7s %7s | %9s %8s %7s %7s\n", "file", "pages", "MB",
              "copy/s", "MB/s", "peakMB", "outMB", "qpdf/s", "MB/s", "peakMB", "outMB");
  totals all_copy, all_qpdf;
  double copy_peak = 0, qpdf_peak = 0;
  for (const fs::path &f : files) {
    pdf_doc doc;
    if (!pdfcore_load(f.c_str(), doc)) continue;
    const long n = doc.pages.count();
    const uint64_t in_bytes = file_size(f.string());
    bool copies = copy_every_page(f.c_str(), out.c_str());
    if (!copies)
      std::printf("%-32s document copy refused: %s\n", f.filename().c_str(), pdfcore_last_error());
    if (!copies && !have_qpdf) continue;
    rounds copy, qpdf;
    const std::vector<std::string> copy_args = {self, k_child_flag, f.string(), out};
    const std::vector<std::string> qpdf_args = {"qpdf", "--empty", "--pages", f.string(), "1-z",
                                                "--", peer};
    for (int r = 0; r < k_rounds; ++r) {
      const bool copy_first = r % 2 == 0;
      if (copies && copy_first) copy.add(run_child(self, copy_args, 0));
      if (have_qpdf) qpdf.add(run_child(self, qpdf_args, 3));
      if (copies && !copy_first) copy.add(run_child(self, copy_args, 0));
    }
    copies = copies && copy.ok;
    const bool peer_ok = have_qpdf && qpdf.ok;
    const double copy_s = median(copy.seconds), qpdf_s = median(qpdf.seconds);
    if (copies) {
      all_copy.add(copy_s, in_bytes, n);
      copy_peak = std::max(copy_peak, copy.peak_mb);
    }
    if (peer_ok) {
      all_qpdf.add(qpdf_s, in_bytes, n);
      qpdf_peak = std::max(qpdf_peak, qpdf.peak_mb);
    }
    std::printf("%-32s %5ld %7.2f | %s | %s\n", f.filename().c_str(), n, in_bytes / 1e6,
                columns(copies, n, in_bytes, copy_s, copy.peak_mb, file_size(out)).c_str(),
                columns(peer_ok, n, in_bytes, qpdf_s, qpdf.peak_mb, file_size(peer)).c_str());
  }
  std::printf("%-32s %5ld %7.2f | %s | %s\n", "all (files each one copied)",
              std::max(all_copy.pages, all_qpdf.pages),
              std::max(all_copy.bytes, all_qpdf.bytes) / 1e6,
              columns(all_copy.pages > 0, all_copy.pages, all_copy.bytes, all_copy.seconds,
                      copy_peak, 0)
                  .c_str(),
              columns(all_qpdf.pages > 0, all_qpdf.pages, all_qpdf.bytes, all_qpdf.seconds,
                      qpdf_peak, 0)
                  .c_str());
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 4 && std::strcmp(argv[1], k_child_flag) == 0)
    return document_copy_child(argv[2], argv[3]);
  if (argc >= 3 && std::strcmp(argv[1], k_measure_flag) == 0) return measure_child(argv + 2);
  std::vector<fs::path> dirs;
  for (int i = 1; i < argc; ++i) dirs.emplace_back(argv[i]);
  if (dirs.empty()) {
    fs::path corpus = fs::path(LEAFSIFT_SHARED_DIR) / "corpus";
    dirs = {corpus / "real", corpus / "scans"};
  }
  std::vector<fs::path> files;
  for (const fs::path &d : dirs) {
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(d, ec))
      if (e.path().extension() == ".pdf") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    std::fprintf(stderr, "no PDF files found\n");
    return 1;
  }
  const bool have_qpdf = std::system("command -v qpdf >/dev/null 2>&1") == 0;
  char tmpl[] = "/tmp/remove-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string out = std::string(tmpl) + "/out.pdf", peer = std::string(tmpl) + "/qpdf.pdf";

  leafsift_init();
  std::printf("best of %d runs; pages = pages written; MB = output bytes\n", k_runs);
  std::printf("%-32s %5s %5s | %9s %8s | %9s %8s | %9s %8s\n", "file", "in", "kept", "remove/s",
              "MB/s", "writer/s", "MB/s", "qpdf/s", "MB/s");
  totals all_remove, all_writer, all_qpdf;
  for (const fs::path &f : files) {
    double remove_s = 1e9;
    bool ok = true;
    for (int r = 0; r < k_runs && ok; ++r) {
      auto t0 = clock_type::now();
      ok = leafsift_remove(f.c_str(), out.c_str(), 99) == 1;
      remove_s = std::min(remove_s, seconds_since(t0));
    }
    if (!ok) {
      std::printf("%-32s refused: %s\n", f.filename().c_str(), leafsift_last_error());
      continue;
    }
    const std::vector<int> removed = removed_pages(leafsift_stats());
    const uint64_t out_bytes = file_size(out);

    pdf_doc doc;
    if (!pdfcore_load(f.c_str(), doc)) continue;
    const int32_t n = doc.pages.count();
    std::vector<int32_t> blank;
    std::vector<int> kept;
    for (int p = 1; p <= n; ++p) {
      if (std::find(removed.begin(), removed.end(), p) != removed.end())
        blank.push_back(p - 1);
      else
        kept.push_back(p);
    }
    if (kept.empty()) kept.push_back(1);
    double writer_s = 1e9;
    for (int r = 0; r < k_runs; ++r) {
      auto t0 = clock_type::now();
      lsf_emit_blank_removal(doc, blank.data(), static_cast<int32_t>(blank.size()),
                             n - static_cast<int32_t>(blank.size()), out.c_str());
      writer_s = std::min(writer_s, seconds_since(t0));
    }

    double qpdf_s = 0;
    uint64_t qpdf_bytes = 0;
    if (have_qpdf) {
      const std::string cmd = "qpdf --empty --pages '" + f.string() + "' " + ranges(kept) +
                              " -- '" + peer + "' >/dev/null 2>&1";
      qpdf_s = 1e9;
      for (int r = 0; r < k_runs; ++r) {
        auto t0 = clock_type::now();
        int rc = std::system(cmd.c_str());
        qpdf_s = std::min(qpdf_s, seconds_since(t0));
        if (rc != 0 && rc != 3 << 8) qpdf_s = 0;  // 3: warnings, output still written
      }
      qpdf_bytes = file_size(peer);
    }

    const long k = static_cast<long>(kept.size());
    all_remove.add(remove_s, out_bytes, k);
    all_writer.add(writer_s, out_bytes, k);
    if (qpdf_s > 0) all_qpdf.add(qpdf_s, qpdf_bytes, k);
    std::printf("%-32s %5d %5ld | %9.0f %8.1f | %9.0f %8.1f | %9.0f %8.1f\n", f.filename().c_str(),
                n, k, k / remove_s, out_bytes / 1e6 / remove_s, k / writer_s,
                out_bytes / 1e6 / writer_s, qpdf_s > 0 ? k / qpdf_s : 0.0,
                qpdf_s > 0 ? qpdf_bytes / 1e6 / qpdf_s : 0.0);
  }
  std::printf("%-32s %5s %5ld | %9.0f %8.1f | %9.0f %8.1f | %9.0f %8.1f\n", "all", "",
              all_remove.pages, all_remove.pps(), all_remove.mbps(), all_writer.pps(),
              all_writer.mbps(), all_qpdf.pps(), all_qpdf.mbps());
  std::printf("written in all: %.1f MB by the writer (content uncompressed), %.1f MB by qpdf\n",
              all_writer.bytes / 1e6, all_qpdf.bytes / 1e6);
  compare_document_copy(files, tmpl, have_qpdf);
  std::error_code ec;
  fs::remove_all(tmpl, ec);
  leafsift_cleanup();
  return 0;
}

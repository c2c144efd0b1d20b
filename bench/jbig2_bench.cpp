// JBIG2 decoding speed, best of several runs: every JBIG2 stream of the shared corpus (taken out
// with pdfimages at run time) by jbig2_decode in process, by jbig2_pbm and by jbig2dec as
// processes; then a 300 dpi A4 text page as one MMR and one template-0 generic region.
// `jbig2_bench --synthetic` times the page alone.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "a4_page.h"
#include "codec/jbig2.h"
#include "support/jbig2_writer.h"

#ifndef LEAFSIFT_JBIG2_PBM_PATH
#define LEAFSIFT_JBIG2_PBM_PATH ""
#endif

namespace {

namespace fs = std::filesystem;
using bytes = std::vector<uint8_t>;
using clock_type = std::chrono::steady_clock;
constexpr int k_runs = 5;

bytes read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return bytes((std::istreambuf_iterator<char>(in)), {});
}

void write_file(const std::string &path, const bytes &b) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
}

// Seconds one run of the command takes as a process, its output thrown away; < 0 when it
// cannot be started. The exit status is not judged: damaged streams end badly in both.
double process_seconds(const std::vector<std::string> &args) {
  std::vector<char *> argv;
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  auto t0 = clock_type::now();
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return -1;
  return std::chrono::duration<double>(clock_type::now() - t0).count();
}

double best_process(const std::vector<std::string> &args) {
  double best = 1e9;
  for (int i = 0; i < k_runs; ++i) {
    double t = process_seconds(args);
    if (t < 0) return -1;
    best = std::min(best, t);
  }
  return best;
}

struct timing {
  double ours = 0, ours_process = 0, oracle = 0;
};

jbig2_page decode(const bytes &globals, const bytes &data) {
  return jbig2_decode(globals.data(), int32_t(globals.size()), data.data(), int32_t(data.size()));
}

double best_in_process(const bytes &globals, const bytes &data) {
  double best = 1e9;
  for (int i = 0; i < k_runs; ++i) {
    auto t0 = clock_type::now();
    jbig2_page page = decode(globals, data);
    best = std::min(best, std::chrono::duration<double>(clock_type::now() - t0).count());
  }
  return best;
}

// One stream (and its globals, "" when none) three ways.
timing time_stream(const std::string &globals_path, const std::string &stream_path,
                   const std::string &dir) {
  const bytes globals = globals_path.empty() ? bytes() : read_file(globals_path);
  const bytes data = read_file(stream_path);
  timing t;
  t.ours = best_in_process(globals, data);
  std::vector<std::string> ours = {LEAFSIFT_JBIG2_PBM_PATH};
  std::vector<std::string> oracle = {"jbig2dec", "-e", "-o", dir + "/ref.pbm"};
  if (!globals_path.empty()) {
    ours.push_back(globals_path);
    oracle.push_back(globals_path);
  }
  ours.insert(ours.end(), {stream_path, dir + "/ours.pbm"});
  oracle.push_back(stream_path);
  t.ours_process = ours[0].empty() ? -1 : best_process(ours);
  t.oracle = best_process(oracle);
  return t;
}

void print_row(const char *name, size_t size, const jbig2_page &page, const timing &t) {
  char proc[32] = "-";
  if (t.ours_process >= 0) std::snprintf(proc, sizeof proc, "%.2f", t.ours_process * 1e3);
  std::printf("%-64s %7zu %5d x %-5d %8.3f %8s %8.2f %7.2f\n", name, size, page.width,
              page.height, t.ours * 1e3, proc, t.oracle * 1e3,
              t.ours > 0 ? t.oracle / t.ours : 0.0);
}

bool corpus(const std::string &dir) {
  const fs::path shared = LEAFSIFT_SHARED_DIR;
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto &e : fs::directory_iterator(shared / "corpus" / "external", ec)) {
    const bytes b = read_file(e.path());
    static const std::string k_key = "JBIG2Decode";
    // The content-stream bomb holds no image and pdfimages takes minutes over it.
    if (e.path().filename().string().find("content-bomb") != std::string::npos) continue;
    if (std::search(b.begin(), b.end(), k_key.begin(), k_key.end()) != b.end())
      files.push_back(e.path());
  }
  if (fs::exists(shared / "corpus" / "real" / "jbig2-symbol.pdf"))
    files.push_back(shared / "corpus" / "real" / "jbig2-symbol.pdf");
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    std::printf("no JBIG2 files under %s/corpus: corpus part skipped\n", shared.c_str());
    return true;
  }
  std::printf("%-64s %7s %13s %8s %8s %8s %7s\n", "stream", "bytes", "size", "ours ms",
              "proc ms", "jbig2dec", "ratio");
  timing total;
  int count = 0;
  for (const fs::path &pdf : files) {
    const std::string sub = dir + "/" + pdf.stem().string();
    fs::create_directories(sub);
    if (process_seconds({"pdfimages", "-all", pdf.string(), sub + "/img"}) < 0) {
      std::fprintf(stderr, "pdfimages cannot be run (is poppler-utils installed?)\n");
      return false;
    }
    std::vector<fs::path> streams;
    for (const auto &e : fs::directory_iterator(sub))
      if (e.path().extension() == ".jb2e") streams.push_back(e.path());
    std::sort(streams.begin(), streams.end());
    for (const fs::path &s : streams) {
      fs::path g = s;
      g.replace_extension(".jb2g");
      const std::string globals = fs::exists(g) ? g.string() : "";
      timing t = time_stream(globals, s.string(), sub);
      if (t.oracle < 0) {
        std::fprintf(stderr, "jbig2dec cannot be run (is it installed?)\n");
        return false;
      }
      const bytes data = read_file(s);
      const jbig2_page page = decode(globals.empty() ? bytes() : read_file(globals), data);
      const std::string name = pdf.stem().string() + "/" + s.stem().string();
      print_row(name.c_str(), data.size(), page, t);
      total.ours += t.ours;
      total.ours_process += t.ours_process;
      total.oracle += t.oracle;
      ++count;
    }
    fs::remove_all(sub);
  }
  std::printf("%d streams: ours %.1f ms in process", count, total.ours * 1e3);
  if (total.ours_process >= 0) std::printf(", %.1f ms as processes", total.ours_process * 1e3);
  std::printf("; jbig2dec %.1f ms; jbig2dec / ours %.2f in process", total.oracle * 1e3,
              total.oracle / total.ours);
  if (total.ours_process > 0)
    std::printf(", %.2f process to process", total.oracle / total.ours_process);
  std::printf("\n");
  return true;
}

using a4::k_h;
using a4::k_stride;
using a4::k_w;

// The page's pixels coded with template 0 and its nominal adaptive pixels (3,-1), (-3,-1),
// (2,-2), (-2,-2); no typical prediction.
bytes generic_t0(const bytes &px) {
  jb2w::bitmap page(k_w, k_h);
  for (int y = 0; y < k_h; ++y)
    for (int x = 0; x < k_w; ++x)
      page.set(x, y, px[size_t(y) * k_stride + x / 8] >> (7 - (x & 7)) & 1);
  return jb2w::generic_data(page, jb2w::generic_template(0));
}

// Page information, one immediate generic region over the whole page (its flags byte and
// adaptive pixels, then the coded data), end of page.
bytes region_stream(const bytes &head, const bytes &coded) {
  bytes info;
  jb2w::put32(&info, k_w);
  jb2w::put32(&info, k_h);
  jb2w::put32(&info, 300 * 10000 / 254);  // pixels per metre
  jb2w::put32(&info, 300 * 10000 / 254);
  info.push_back(0);
  jb2w::put16(&info, 0);
  bytes region = jb2w::region_info(k_w, k_h, {});  // OR onto the page
  region.insert(region.end(), head.begin(), head.end());
  region.insert(region.end(), coded.begin(), coded.end());
  jb2w::stream out;
  out.segment(jb2w::page_information, info);
  out.segment(jb2w::immediate_generic, region);
  out.end_of_page();
  return out.bytes();
}

bool time_page(const std::string &dir, const char *name, const bytes &px, const bytes &data) {
  const jbig2_page page = decode({}, data);
  if (!page.bits.complete() || page.width != k_w || page.height != k_h ||
      page.bits.len != px.size() || !std::equal(px.begin(), px.end(), page.bits.data.get())) {
    std::fprintf(stderr, "%s: decoded page differs from the one coded (%s)\n", name,
                 page.bits.message);
    return false;
  }
  write_file(dir + "/a4.jb2", data);
  timing t = time_stream("", dir + "/a4.jb2", dir);
  print_row(name, data.size(), page, t);
  return true;
}

bool synthetic(const std::string &dir) {
  const bytes px = a4::text_page();
  const bytes rows = a4::tiffcp_strip(px, "g4", dir);
  if (rows.empty()) {
    std::fprintf(stderr, "tiffcp failed (is libtiff-tools installed?)\n");
    return false;
  }
  std::printf("\n%-64s %7s %13s %8s %8s %8s %7s\n", "synthetic page", "bytes", "size", "ours ms",
              "proc ms", "jbig2dec", "ratio");
  std::fflush(stdout);
  const bytes t0_head = {0x00, 3, 0xFF, 0xFD, 0xFF, 2, 0xFE, 0xFE, 0xFE};
  // Both are tried even when the first fails, so that one broken path does not hide the other.
  const bool mmr = time_page(dir, "A4 300 dpi text, MMR generic region", px,
                             region_stream({0x01}, rows));
  const bool arith = time_page(dir, "A4 300 dpi text, template-0 generic region", px,
                               region_stream(t0_head, generic_t0(px)));
  return mmr && arith;
}

}  // namespace

int main(int argc, char **argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // rows and complaints in the order they happen
  const bool page_only = argc > 1 && std::string(argv[1]) == "--synthetic";
  const std::string dir = "/tmp/leafsift_jbig2_bench_" + std::to_string(getpid());
  fs::create_directories(dir);
  const bool ok = (page_only || corpus(dir)) && synthetic(dir);
  fs::remove_all(dir);
  return ok ? 0 : 1;
}

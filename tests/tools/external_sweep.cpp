// The tool's detect and remove over every file of the external corpus, real files from the public
// test suites of PDF projects: each call ends by itself within 20 seconds, with status 0, 1 or
// 3 (a file that needs a password).
// Whether the verdicts are right is the external checker's question, not this sweep's.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/corpus_table.h"
#include "support/test_paths.h"

// Passed to posix_spawn so each tool call runs with the test's own environment.
extern char **environ;

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

namespace {

// A call that exits well but later than this is reported as slow; judge checks this only after the
// exit status.
constexpr double kLimitSeconds = 20;
// A call still running this long is stopped, so that one hang cannot hold the sweep.
constexpr double kKillSeconds = 60;
// Each worker is a thread that runs its calls one after another, so at most this many tool calls
// run at once.
constexpr int kWorkers = 2;

// started stays false when posix_spawn fails; seconds runs from just before the spawn to the last
// poll.
struct outcome {
  bool started = false;
  bool killed = false;
  int status = 0;  // as waitpid gives it
  double seconds = 0;
};

// Runs argv with its output discarded, waiting at most kKillSeconds.
outcome run_quietly(const std::vector<std::string> &argv) {
  std::vector<char *> args;
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  outcome o;
  pid_t pid = 0;
  auto start = clock_type::now();
  // args[0] is used as a path and not looked up in PATH, so tool_path must name the program file
  // itself.
  int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return o;
  o.started = true;
  // Polls with WNOHANG rather than blocking, so the kill deadline can be checked; the pause
  // doubles 1, 2, 4, 8, 16 ms and then stays at 20 ms.
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    pid_t done = waitpid(pid, &o.status, WNOHANG);
    o.seconds = std::chrono::duration<double>(clock_type::now() - start).count();
    if (done == pid) break;
    if (done < 0) return o;
    // Sent once; the loop keeps waiting so the child is reaped and its status records the signal.
    if (o.seconds > kKillSeconds && !o.killed) {
      kill(pid, SIGKILL);
      o.killed = true;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
  return o;
}

// What is wrong with one call, or "" when nothing is.
std::string judge(const outcome &o) {
  char buf[96];
  if (!o.started) return "could not be started";
  // Checked before the status, which for a stopped call would only show SIGKILL; slowness is
  // checked last, so a bad status is reported over a slow one.
  if (o.killed) {
    snprintf(buf, sizeof buf, "still running after %.0f s, stopped", kKillSeconds);
    return buf;
  }
  if (WIFSIGNALED(o.status)) return "killed by signal " + std::to_string(WTERMSIG(o.status));
  if (!WIFEXITED(o.status)) return "ended without an exit status";
  int code = WEXITSTATUS(o.status);
  if (code != 0 && code != 1 && code != 3) return "exit status " + std::to_string(code);
  if (o.seconds > kLimitSeconds) {
    snprintf(buf, sizeof buf, "took %.1f s", o.seconds);
    return buf;
  }
  return "";
}

TEST(ExternalSweep, DetectAndRemoveEndWellOnEveryFile) {
  std::string shared = shared_dir();
  if (shared.empty()) GTEST_SKIP() << "no ../shared/corpus beside the checkout";
  fs::path dir = fs::path(shared) / "corpus" / "external";
  std::error_code ec;
  if (!fs::is_regular_file(dir / "manifest.tsv", ec))
    GTEST_SKIP() << "no external corpus at " << dir.string();
  std::vector<std::string> files;
  for (table_row &row : read_table((dir / "manifest.tsv").string())) files.push_back(row["file"]);
  ASSERT_FALSE(files.empty()) << "manifest.tsv lists no files";

  const std::string out_dir = scratch_dir();
  // Each worker takes next++ as its index, so every listed file is handed to exactly one worker.
  std::atomic<size_t> next{0};
  std::mutex mu;
  std::vector<std::string> problems;
  double slowest = 0;
  std::string slowest_call;
  // judge runs outside the lock; the lock guards problems and the slowest call, which both workers
  // update.
  auto note = [&](const std::string &call, const outcome &o) {
    std::string why = judge(o);
    std::lock_guard<std::mutex> lock(mu);
    if (o.seconds > slowest) {
      slowest = o.seconds;
      slowest_call = call;
    }
    if (!why.empty()) problems.push_back(call + ": " + why);
  };
  auto worker = [&](int id) {
    // One output path per worker, so two concurrent removes never write the same file; it is
    // deleted after each input.
    const std::string out = out_dir + "/out" + std::to_string(id) + ".pdf";
    for (size_t i = next++; i < files.size(); i = next++) {
      const std::string in = (dir / files[i]).string();
      // A listed file that is gone is recorded as a problem and skipped, not passed to the tool.
      if (!fs::is_regular_file(in, ec)) {
        std::lock_guard<std::mutex> lock(mu);
        problems.push_back(files[i] + ": listed in manifest.tsv but missing");
        continue;
      }
      note("detect " + files[i], run_quietly({tool_path(), "detect", in}));
      note("remove " + files[i], run_quietly({tool_path(), "remove", in, out}));
      fs::remove(out, ec);
    }
  };
  auto start = clock_type::now();
  std::vector<std::thread> workers;
  for (int id = 0; id < kWorkers; ++id) workers.emplace_back(worker, id);
  for (std::thread &t : workers) t.join();
  double total = std::chrono::duration<double>(clock_type::now() - start).count();

  std::string list;
  for (const std::string &p : problems) list += "\n  " + p;
  EXPECT_TRUE(problems.empty()) << problems.size() << " calls ended badly:" << list;
  RecordProperty("files", static_cast<int>(files.size()));
  RecordProperty("seconds", static_cast<int>(total));
  std::printf("%zu files in %.0f s with %d workers; slowest call %.1f s (%s)\n", files.size(), total,
              kWorkers, slowest, slowest_call.c_str());
}

}  // namespace

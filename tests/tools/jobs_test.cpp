// Worker processes: answers delivered in input order however the workers finish, a worker that
// crashes costing only its own file, large answers passed whole, progress reaching the parent,
// and the parent's buffered output written once.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include "jobs.h"
#include "support/captured_stderr.h"
#include "support/test_paths.h"

namespace {

struct delivered {
  std::vector<size_t> order;
  std::vector<job_result> results;
};

delivered run(size_t count, const job_work &work, const job_settings &s) {
  delivered d;
  std::string why;
  bool ok = run_jobs(count, work, s, [&](size_t i, job_result &&r) {
    d.order.push_back(i);
    d.results.push_back(std::move(r));
  }, &why);
  EXPECT_TRUE(ok) << why;
  return d;
}

std::vector<size_t> iota(size_t n) {
  std::vector<size_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = i;
  return v;
}


}  // namespace

// Later files finish first: each sleeps less than the one before it.
TEST(Jobs, ResultsComeInInputOrderWhenWorkersFinishOutOfOrder) {
  for (int jobs : {1, 3}) {
    job_settings s;
    s.jobs = jobs;
    std::set<pid_t> spawned, reaped;
    s.on_spawn = [&](pid_t p) { spawned.insert(p); };
    s.on_reap = [&](pid_t p) { reaped.insert(p); };
    const size_t n = 7;
    delivered d = run(n, [&](size_t i, const job_progress &) {
      usleep(static_cast<useconds_t>((n - i) * 15000));
      return job_result{"out " + std::to_string(i) + "\n", "err " + std::to_string(i), static_cast<int>(i % 2 ? 3 : 0)};
    }, s);
    EXPECT_EQ(d.order, iota(n)) << "jobs " << jobs;
    for (size_t i = 0; i < d.results.size(); ++i) {
      EXPECT_EQ(d.results[i].out, "out " + std::to_string(i) + "\n");
      EXPECT_EQ(d.results[i].err, "err " + std::to_string(i));
      EXPECT_EQ(d.results[i].status, i % 2 ? 3 : 0);
    }
    EXPECT_EQ(spawned.size(), n);
    EXPECT_EQ(spawned, reaped);
  }
}

TEST(Jobs, WorkerThatDiesGivesAFailureAndTheRestGoOn) {
  job_settings s;
  s.jobs = 2;
  s.name = [](size_t i) { return "doc" + std::to_string(i) + ".pdf"; };
  delivered d = run(5, [](size_t i, const job_progress &) {
    if (i == 1) {
      // The sanitizers catch SIGSEGV themselves and exit; the default action is what a user sees.
      std::signal(SIGSEGV, SIG_DFL);
      std::raise(SIGSEGV);
    }
    if (i == 2) std::abort();
    if (i == 3) _exit(7);
    if (i == 4) throw std::runtime_error("out of paper");
    return job_result{"fine\n", "", 0};
  }, s);
  ASSERT_EQ(d.order, iota(5));
  EXPECT_EQ(d.results[0].out, "fine\n");
  EXPECT_EQ(d.results[0].status, 0);
  const std::string expected[] = {
      "", "leafsift: doc1.pdf: the worker stopped (signal 11: " + std::string(strsignal(SIGSEGV)) + ")\n",
      "leafsift: doc2.pdf: the worker stopped (signal 6: " + std::string(strsignal(SIGABRT)) + ")\n",
      "leafsift: doc3.pdf: the worker stopped (exit status 7)\n",
      "leafsift: doc4.pdf: out of paper\n"};
  for (size_t i = 1; i < 5; ++i) {
    EXPECT_EQ(d.results[i].status, 1) << i;
    EXPECT_EQ(d.results[i].out, "") << i;
    EXPECT_EQ(d.results[i].err, expected[i]) << i;
  }
}

// The second file waits until the first one's answer has been delivered: delivery must not
// wait for the run to end (or the output could not stream).
TEST(Jobs, EachResultIsDeliveredAsSoonAsThoseBeforeItAre) {
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  job_settings s;
  s.jobs = 2;
  std::vector<std::string> outs;
  std::string why;
  run_jobs(2, [&](size_t i, const job_progress &) {
    if (i == 0) return job_result{"first", "", 0};
    pollfd p{gate[0], POLLIN, 0};
    return job_result{poll(&p, 1, 20000) == 1 ? "released" : "still waiting", "", 0};
  }, s, [&](size_t i, job_result &&r) {
    outs.push_back(r.out);
    if (i == 0) {
      EXPECT_EQ(write(gate[1], "x", 1), 1);
    }
  }, &why);
  close(gate[0]);
  close(gate[1]);
  EXPECT_EQ(outs, (std::vector<std::string>{"first", "released"}));
}

// A caller whose delivery fails leaves no worker behind.
TEST(Jobs, DeliveryThatThrowsEndsTheWorkers) {
  job_settings s;
  s.jobs = 3;
  int spawned = 0, reaped = 0;
  s.on_spawn = [&](pid_t) { ++spawned; };
  s.on_reap = [&](pid_t) { ++reaped; };
  std::string why;
  EXPECT_THROW(run_jobs(3, [](size_t i, const job_progress &) {
    if (i > 0) sleep(30);
    return job_result{};
  }, s, [](size_t, job_result &&) { throw std::runtime_error("disk full"); }, &why),
               std::runtime_error);
  EXPECT_EQ(spawned, 3);
  EXPECT_EQ(reaped, 3);
}

TEST(Jobs, LargeOutputPassesWhole) {
  const size_t size = 8u << 20;
  auto big = [size](size_t seed) {
    std::string s(size, '\0');
    uint32_t x = static_cast<uint32_t>(seed) * 2654435761u + 1;
    for (char &c : s) {
      x = x * 1103515245u + 12345u;
      c = static_cast<char>(x >> 24);
    }
    return s;
  };
  job_settings s;
  s.jobs = 2;
  delivered d = run(3, [&](size_t i, const job_progress &) {
    return job_result{big(i), std::string(100000 + i, 'e'), 0};
  }, s);
  ASSERT_EQ(d.order, iota(3));
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(d.results[i].out == big(i)) << i;
    EXPECT_EQ(d.results[i].err, std::string(100000 + i, 'e'));
  }
}

// The line itself is checked by what reaches standard error: drawn, and gone at the end. Which
// states it shows depends on timing and on the rate limit.
TEST(Jobs, ProgressEventsReachTheParent) {
  for (bool shown : {false, true}) {
    job_settings s;
    s.jobs = 3;
    s.show_progress = shown;
    s.name = [](size_t i) { return "doc" + std::to_string(i) + ".pdf"; };
    std::map<size_t, std::vector<std::pair<int32_t, int32_t>>> seen;
    s.on_progress = [&](size_t i, int32_t done, int32_t total) { seen[i].push_back({done, total}); };
    delivered d;
    std::string line = captured_stderr([&] {
      d = run(4, [](size_t i, const job_progress &progress) {
        for (int32_t page = 1; page <= static_cast<int32_t>(i) + 2; ++page)
          progress(page, static_cast<int32_t>(i) + 2);
        return job_result{};
      }, s);
    });
    EXPECT_EQ(d.order, iota(4));
    ASSERT_EQ(seen.size(), 4u);
    for (const auto &[i, events] : seen) {
      ASSERT_EQ(events.size(), i + 2);
      for (size_t k = 0; k < events.size(); ++k)
        EXPECT_EQ(events[k], (std::pair<int32_t, int32_t>(static_cast<int32_t>(k) + 1, static_cast<int32_t>(i) + 2)));
    }
    if (!shown) {
      EXPECT_EQ(line, "");
      continue;
    }
    EXPECT_EQ(line.rfind("\r0/4 files, doc", 0), 0u) << line;
    ASSERT_GE(line.size(), 4u);
    EXPECT_EQ(line.substr(line.size() - 4), "\r\033[K") << line;
  }
}

// Without the parent's flush before each fork, every worker that flushes its copy of stdout
// would write the parent's pending bytes again.
TEST(Jobs, ParentsBufferedOutputIsWrittenOnce) {
  std::string path = scratch_dir() + "/stdout.txt";
  std::fflush(stdout);
  int saved = dup(STDOUT_FILENO);
  FILE *f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  dup2(fileno(f), STDOUT_FILENO);
  std::fclose(f);
  std::fputs("before;", stdout);
  job_settings s;
  s.jobs = 2;
  s.in_worker = [] { std::fflush(stdout); };
  run(3, [](size_t, const job_progress &) {
    std::fputs("worker;", stdout);
    std::fflush(stdout);
    return job_result{};
  }, s);
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  std::string text;
  run_command("cat '" + path + "'", &text);
  EXPECT_EQ(text, "before;worker;worker;worker;");
}

// With no descriptor left for a pipe not one worker can start (root included, unlike a limit
// on processes): the files are worked on in this process instead, still in order.
TEST(Jobs, NoWorkersAtAllRunsTheFilesHere) {
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  int lowest_free = dup(STDIN_FILENO);
  ASSERT_GE(lowest_free, 0);
  close(lowest_free);
  rlimit tight = old;
  tight.rlim_cur = static_cast<rlim_t>(lowest_free);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  std::vector<size_t> order;
  std::vector<std::pair<size_t, int32_t>> events;
  job_settings s;
  s.jobs = 2;
  s.on_progress = [&](size_t i, int32_t done, int32_t) { events.push_back({i, done}); };
  std::string why;
  pid_t here = getpid();
  bool ok = run_jobs(3, [&](size_t i, const job_progress &progress) {
    progress(1, 1);
    return job_result{getpid() == here ? "here" : "elsewhere", "", static_cast<int>(i)};
  }, s, [&](size_t i, job_result &&r) {
    order.push_back(i);
    EXPECT_EQ(r.out, "here");
    EXPECT_EQ(r.status, static_cast<int>(i));
  }, &why);
  setrlimit(RLIMIT_NOFILE, &old);
  EXPECT_FALSE(ok);
  EXPECT_EQ(why, std::string("cannot start a worker: ") + std::strerror(EMFILE));
  EXPECT_EQ(order, iota(3));
  EXPECT_EQ(events, (std::vector<std::pair<size_t, int32_t>>{{0, 1}, {1, 1}, {2, 1}}));
}

TEST(Jobs, DefaultCountIsAtLeastOne) { EXPECT_GE(default_job_count(), 1); }

// Not a check: how much two workers gain over one on work that only uses the CPU. Run it with
// --gtest_also_run_disabled_tests --gtest_filter='*WallTime*'.
TEST(Jobs, DISABLED_CpuBoundWallTime) {
  auto spin = [](size_t, const job_progress &) {
    volatile uint64_t x = 0;
    for (uint64_t k = 0; k < 300000000; ++k) x = x + k * k;
    return job_result{};
  };
  for (int jobs : {1, 2}) {
    job_settings s;
    s.jobs = jobs;
    auto start = std::chrono::steady_clock::now();
    run(8, spin, s);
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("8 CPU-bound files, %d job(s): %.2f s\n", jobs, took.count());
  }
}

// What a signal leaves behind: no registered temporary, no running worker, and an exit status
// that says which signal ended the process. Each case runs in a forked child, since the
// handlers end the process they are installed in.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "signal_cleanup.h"
#include "support/pdf_builder.h"
#include "support/test_paths.h"

namespace {

bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

void wait_for_signals() {
  for (;;) pause();
}

// As a foreground start would have them, whatever the test runner's shell did; and no core
// file from SIGQUIT.
void start_like_a_foreground_tool() {
  signal(SIGINT, SIG_DFL);
  signal(SIGHUP, SIG_DFL);
  rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  install_cleanup_handlers();
}

struct child {
  pid_t pid = -1;
  std::string said;  // what the child wrote on its ready line before waiting
};

// Forks a child that runs body(ready), where ready is a descriptor to write one line to once it
// is set up; returns after that line (or the child's end). A body that returns exits with 0.
child spawn(const std::function<void(int ready)> &body) {
  int channel[2];
  child c;
  if (pipe(channel) != 0) return c;
  c.pid = fork();
  if (c.pid == 0) {
    close(channel[0]);
    body(channel[1]);
    _exit(0);
  }
  close(channel[1]);
  char ch;
  while (read(channel[0], &ch, 1) == 1 && ch != '\n') c.said += ch;
  close(channel[0]);
  return c;
}

void say(int fd, const std::string &line) {
  std::string text = line + "\n";
  ssize_t ignored = write(fd, text.data(), text.size());
  (void)ignored;
}

int end_status(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

bool register_new_file(const std::string &path) {
  return write_file(path, "partial") && register_temp(path) >= 0;
}

TEST(SignalCleanup, ASignalRemovesTheTemporariesAndEndsTheProcessByIt) {
  struct signal_case {
    int sig;
    bool from_outside;  // sent by this process, or raised by the child itself
  };
  const signal_case cases[] = {
      {SIGTERM, false}, {SIGINT, true}, {SIGHUP, true}, {SIGQUIT, false}, {SIGTERM, true}};
  for (const signal_case &c : cases) {
    std::string dir = scratch_dir();
    std::string temp = dir + "/.out.pdf.AAAAAA", kept = dir + "/.out.pdf.BBBBBB";
    child worker = spawn([&](int ready) {
      start_like_a_foreground_tool();
      if (!register_new_file(temp) || !write_file(kept, "x")) _exit(3);
      int slot = register_temp(kept);
      unregister_temp(slot);
      if (!c.from_outside) raise(c.sig);
      say(ready, "set");
      wait_for_signals();
    });
    if (c.from_outside) {
      ASSERT_EQ(worker.said, "set");
      kill(worker.pid, c.sig);
    }
    int status = end_status(worker.pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << strsignal(c.sig) << " status " << status;
    EXPECT_EQ(WTERMSIG(status), c.sig);
    EXPECT_FALSE(exists(temp)) << strsignal(c.sig);
    EXPECT_TRUE(exists(kept)) << "an unregistered file is not the handler's";
  }
}

// The parent stops its recorded worker; the worker, forked with the same handlers, removes its
// own temporary as it goes, and has been waited for when the parent is gone.
TEST(SignalCleanup, ARecordedWorkerIsStoppedAndCleansUpItsOwn) {
  std::string dir = scratch_dir();
  std::string parent_temp = dir + "/.parent.AAAAAA", worker_temp = dir + "/.worker.AAAAAA";
  child parent = spawn([&](int ready) {
    start_like_a_foreground_tool();
    if (!register_new_file(parent_temp)) _exit(3);
    int worker_ready[2];
    if (pipe(worker_ready) != 0) _exit(3);
    pid_t worker = fork();
    if (worker == 0) {
      reset_after_fork();
      if (!register_new_file(worker_temp)) _exit(3);
      say(worker_ready[1], "set");
      wait_for_signals();
    }
    record_child(worker);
    char ch;
    if (read(worker_ready[0], &ch, 1) != 1) _exit(3);
    say(ready, std::to_string(worker));
    wait_for_signals();
  });
  pid_t worker = static_cast<pid_t>(std::atoi(parent.said.c_str()));
  ASSERT_GT(worker, 0) << "the worker did not start";
  kill(parent.pid, SIGINT);
  int status = end_status(parent.pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  EXPECT_FALSE(exists(parent_temp));
  EXPECT_FALSE(exists(worker_temp));
  EXPECT_EQ(kill(worker, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

// A worker that dies of a signal takes only its own temporaries with it.
TEST(SignalCleanup, AWorkerLeavesItsParentsTemporaries) {
  std::string dir = scratch_dir();
  std::string parent_temp = dir + "/.parent.AAAAAA";
  child parent = spawn([&](int ready) {
    start_like_a_foreground_tool();
    if (!register_new_file(parent_temp)) _exit(3);
    pid_t worker = fork();
    if (worker == 0) {
      reset_after_fork();
      raise(SIGTERM);
      _exit(4);
    }
    int status = end_status(worker);
    bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM;
    say(ready, killed ? (exists(parent_temp) ? "kept" : "removed") : "the worker survived");
  });
  EXPECT_EQ(parent.said, "kept");
  EXPECT_EQ(end_status(parent.pid), 0);
}

TEST(SignalCleanup, BrokenPipesAndOversizeWritesFailInsteadOfKilling) {
  std::string big_file = scratch_dir() + "/big";
  child c = spawn([&](int ready) {
    start_like_a_foreground_tool();
    int ends[2];
    if (pipe(ends) != 0) _exit(3);
    close(ends[0]);
    bool epipe = write(ends[1], "x", 1) < 0 && errno == EPIPE;
    rlimit limit{1, 1};
    int fd = open(big_file.c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd < 0 || setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
    bool efbig = write(fd, "xy", 2) == 1 && write(fd, "y", 1) < 0 && errno == EFBIG;
    say(ready, std::string(epipe ? "EPIPE" : "no EPIPE") + (efbig ? " EFBIG" : " no EFBIG"));
  });
  EXPECT_EQ(c.said, "EPIPE EFBIG");
  int status = end_status(c.pid);
  EXPECT_TRUE(WIFEXITED(status)) << status;
}

TEST(SignalCleanup, RegistrationIsBoundedAndSaysSo) {
  EXPECT_EQ(register_temp(std::string(PATH_MAX, 'a')), -1);
  EXPECT_EQ(register_temp(""), -1);
  std::vector<int> slots;
  for (int slot; (slot = register_temp("/nonexistent/t" + std::to_string(slots.size()))) >= 0;)
    slots.push_back(slot);
  EXPECT_EQ(slots.size(), 64u);
  unregister_temp(slots.back());
  EXPECT_EQ(register_temp("/nonexistent/again"), slots.back());
  for (int slot : slots) unregister_temp(slot);
  unregister_temp(-1);
}

}  // namespace

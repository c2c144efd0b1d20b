// The undo list a dying process works through: temporary files and worker processes kept in
// fixed static tables, so the signal handler reads them without allocating or locking.
// Everything the handler calls is async-signal-safe.
#include "signal_cleanup.h"

#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

namespace {

constexpr int k_max_temps = 64;
constexpr int k_max_children = 256;
constexpr int k_cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// A slot is claimed before its path is written and published after, so the handler never reads
// a path that is still being copied in.
enum slot_state : int { slot_free = 0, slot_claimed = 1, slot_published = 2 };

struct temp_slot {
  char path[PATH_MAX];
  std::atomic<int> state;
};

static_assert(std::atomic<int>::is_always_lock_free, "the handler reads slot states");
static_assert(std::atomic<pid_t>::is_always_lock_free, "the handler reads child ids");

// Process-wide state: the temporaries and the workers to undo.
temp_slot g_temps[k_max_temps];
std::atomic<pid_t> g_children[k_max_children];

sigset_t cleanup_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : k_cleanup_signals) sigaddset(&set, sig);
  return set;
}

void pause_briefly() {
  timespec ten_ms{0, 10 * 1000 * 1000};
  nanosleep(&ten_ms, nullptr);
}

bool reaped(pid_t pid) {
  int status;
  pid_t r = waitpid(pid, &status, WNOHANG);
  // ECHILD: not ours any more (already reaped, or never a child of this process).
  return r == pid || (r < 0 && errno != EINTR);
}

// Workers run the same handlers and die at once on SIGTERM; one stuck in an uninterruptible
// state gets five seconds, then SIGKILL, so the interrupted run still ends.
void stop_children() {
  for (std::atomic<pid_t> &child : g_children) {
    pid_t pid = child.load();
    if (pid > 0) kill(pid, SIGTERM);
  }
  for (int round = 0; round < 500; ++round) {
    bool waiting = false;
    for (std::atomic<pid_t> &child : g_children) {
      pid_t pid = child.load();
      if (pid <= 0) continue;
      if (reaped(pid))
        child.store(0);
      else
        waiting = true;
    }
    if (!waiting) return;
    pause_briefly();
  }
  for (std::atomic<pid_t> &child : g_children) {
    pid_t pid = child.exchange(0);
    if (pid <= 0) continue;
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

void remove_temps() {
  for (temp_slot &slot : g_temps)
    if (slot.state.load() == slot_published) unlink(slot.path);
}

void on_cleanup_signal(int sig) {
  int saved_errno = errno;
  stop_children();
  remove_temps();
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  // The signal is blocked while its handler runs; let the raised one through now so the
  // process ends here with that signal as its cause.
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(sig);
  errno = saved_errno;
}

bool ignored_at_start(int sig) {
  struct sigaction old {};
  return sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN;
}

void ignore(int sig) {
  struct sigaction act {};
  act.sa_handler = SIG_IGN;
  sigemptyset(&act.sa_mask);
  sigaction(sig, &act, nullptr);
}

}  // namespace

void install_cleanup_handlers() {
  struct sigaction act {};
  act.sa_handler = on_cleanup_signal;
  // One clean-up at a time: a second signal waits until the first has run its course.
  act.sa_mask = cleanup_set();
  for (int sig : k_cleanup_signals) {
    if ((sig == SIGINT || sig == SIGHUP) && ignored_at_start(sig)) continue;
    sigaction(sig, &act, nullptr);
  }
  ignore(SIGPIPE);
  ignore(SIGXFSZ);
}

void reset_after_fork() {
  for (temp_slot &slot : g_temps) slot.state.store(slot_free);
  for (std::atomic<pid_t> &child : g_children) child.store(0);
}

void record_child(pid_t pid) {
  if (pid <= 0) return;
  for (std::atomic<pid_t> &child : g_children) {
    pid_t empty = 0;
    if (child.compare_exchange_strong(empty, pid)) return;
  }
}

void forget_child(pid_t pid) {
  if (pid <= 0) return;
  for (std::atomic<pid_t> &child : g_children) {
    pid_t expected = pid;
    if (child.compare_exchange_strong(expected, 0)) return;
  }
}

int register_temp(const std::string &path) {
  if (path.empty() || path.size() >= PATH_MAX || path.find('\0') != std::string::npos) return -1;
  for (int i = 0; i < k_max_temps; ++i) {
    temp_slot &slot = g_temps[i];
    int expected = slot_free;
    if (!slot.state.compare_exchange_strong(expected, slot_claimed)) continue;
    memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.state.store(slot_published);
    return i;
  }
  return -1;
}

void unregister_temp(int slot) {
  if (slot < 0 || slot >= k_max_temps) return;
  g_temps[slot].state.store(slot_free);
}

cleanup_signals_blocked::cleanup_signals_blocked() {
  sigset_t set = cleanup_set();
  pthread_sigmask(SIG_BLOCK, &set, &saved_);
}

cleanup_signals_blocked::~cleanup_signals_blocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

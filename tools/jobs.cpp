// Worker processes for run_jobs. The parent has already loaded the library and its fonts, so a
// fork costs little; each worker writes framed messages on its own pipe (progress events, then
// the result) and leaves with _exit, never running the parent's atexit handlers or flushing
// its copies of the parent's stdio buffers. The parent reads every pipe through poll(2).
#include "jobs.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "progress.h"

namespace {

// A frame is one type byte, a 64-bit little-endian payload length, then the payload.
// Progress: done and total as 32-bit values. Result: the status, the length of out, out, err.
constexpr char k_frame_progress = 'P';
constexpr char k_frame_result = 'R';
constexpr size_t k_header = 9;
constexpr size_t k_read_chunk = 64 * 1024;

void put_le(std::string &s, uint64_t v, int bytes) {
  for (int k = 0; k < bytes; ++k) s += static_cast<char>((v >> (8 * k)) & 0xFF);
}

uint64_t get_le(const char *p, int bytes) {
  uint64_t v = 0;
  for (int k = bytes - 1; k >= 0; --k) v = (v << 8) | static_cast<uint8_t>(p[k]);
  return v;
}

bool write_all(int fd, const char *p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

std::string file_name(const job_settings &s, size_t index) {
  return s.name ? s.name(index) : "file " + std::to_string(index + 1);
}

job_result failed(const job_settings &s, size_t index, const std::string &why) {
  return {"", "leafsift: " + file_name(s, index) + ": " + why + "\n", 1};
}

// The work itself, with nothing allowed to escape: in a worker an exception would unwind into
// the parent's copy of the loop.
job_result run_one(const job_work &work, const job_settings &s, size_t index,
                   const job_progress &progress) {
  try {
    return work(index, progress);
  } catch (const std::exception &e) {
    return failed(s, index, e.what());
  } catch (...) {
    return failed(s, index, "the work stopped on an unknown error");
  }
}

struct worker {
  pid_t pid = -1;
  int fd = -1;
  size_t index = 0;
  std::string buf;  // bytes read but not yet taken as frames
  bool has_result = false;
  bool garbled = false;  // a frame that makes no sense: the rest of the pipe is not read as frames
  job_result result;
  int32_t done = 0, total = 0;
};

// A worker ends with _exit, which skips LeakSanitizer's check at exit; under the sanitizers it
// is made here instead, before the result goes out, so that a leak in the work on one file is
// reported (and the worker ends with the sanitizer's exit code) as it would be in one process.
void check_for_leaks() {
#if defined(__SANITIZE_ADDRESS__)
  __lsan_do_leak_check();
#endif
}

[[noreturn]] void worker_main(int fd, size_t index, const job_work &work, const job_settings &s,
                              const sigset_t &old_mask) {
  // Nothing may unwind out of here: above this frame is the parent's loop, copied.
  try {
    if (s.in_worker) s.in_worker();
  } catch (...) {
    _exit(1);
  }
  sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  job_progress progress = [fd](int32_t done, int32_t total) {
    std::string frame(1, k_frame_progress);
    put_le(frame, 8, 8);
    put_le(frame, static_cast<uint32_t>(done), 4);
    put_le(frame, static_cast<uint32_t>(total), 4);
    write_all(fd, frame.data(), frame.size());  // a lost progress event costs nothing
  };
  job_result r = run_one(work, s, index, progress);
  check_for_leaks();
  std::string head(1, k_frame_result);
  put_le(head, 4 + 8 + r.out.size() + r.err.size(), 8);
  put_le(head, static_cast<uint32_t>(r.status), 4);
  put_le(head, r.out.size(), 8);
  bool ok = write_all(fd, head.data(), head.size()) && write_all(fd, r.out.data(), r.out.size()) &&
            write_all(fd, r.err.data(), r.err.size());
  _exit(ok ? 0 : 1);
}

std::string how_it_stopped(int wstatus) {
  if (WIFSIGNALED(wstatus)) {
    int sig = WTERMSIG(wstatus);
    const char *what = strsignal(sig);
    return "signal " + std::to_string(sig) + ": " + (what ? what : "unknown");
  }
  if (WIFEXITED(wstatus)) return "exit status " + std::to_string(WEXITSTATUS(wstatus));
  return "status " + std::to_string(wstatus);
}

class job_runner {
 public:
  job_runner(size_t count, const job_work &work, const job_settings &s,
             const std::function<void(size_t, job_result &&)> &deliver)
      : count_(count), work_(work), s_(s), deliver_(deliver), line_(s.show_progress) {}

  job_runner(const job_runner &) = delete;
  job_runner &operator=(const job_runner &) = delete;

  // Only reached with workers alive when deliver threw: the run is over, so are they.
  ~job_runner() {
    for (worker &w : live_) {
      kill(w.pid, SIGKILL);
      close(w.fd);
      while (waitpid(w.pid, nullptr, 0) < 0 && errno == EINTR) {
      }
      if (s_.on_reap) s_.on_reap(w.pid);
    }
  }

  bool run(std::string *why) {
    size_t jobs = static_cast<size_t>(std::max(1, s_.jobs));
    std::string start_error;
    while (delivered_ < count_) {
      while (live_.size() < jobs && next_ < count_ && start(next_, &start_error)) ++next_;
      if (live_.empty()) {
        // Not one worker could be started; everything before next_ has been delivered.
        if (why) *why = start_error;
        run_in_process();
        return false;
      }
      wait_and_read();
    }
    return true;
  }

 private:
  bool start(size_t index, std::string *error) {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) {
      *error = std::string("cannot start a worker: ") + std::strerror(errno);
      return false;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    // Signals wait until the caller has the worker in its record, so that its handler can
    // stop every worker there is; the worker takes the old mask back after in_worker.
    sigset_t all, old;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old);
    pid_t pid = fork();
    if (pid == 0) {
      close(p[0]);
      for (const worker &w : live_) close(w.fd);
      worker_main(p[1], index, work_, s_, old);
    }
    int fork_errno = errno;
    close(p[1]);
    if (pid < 0) {
      close(p[0]);
      sigprocmask(SIG_SETMASK, &old, nullptr);
      *error = std::string("cannot start a worker: ") + std::strerror(fork_errno);
      return false;
    }
    worker w;
    w.pid = pid;
    w.fd = p[0];
    w.index = index;
    live_.push_back(std::move(w));
    if (s_.on_spawn) s_.on_spawn(pid);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return true;
  }

  void wait_and_read() {
    std::vector<pollfd> fds;
    fds.reserve(live_.size());
    for (const worker &w : live_) fds.push_back({w.fd, POLLIN, 0});
    // A redraw held back by the rate limit is drawn when the wait times out.
    int timeout = line_.pending() ? static_cast<int>(k_progress_interval.count()) : -1;
    int n = poll(fds.data(), fds.size(), timeout);
    if (n < 0 && errno != EINTR) {
      // poll itself failing leaves nothing to wait with; reading blocks instead of waiting.
      for (pollfd &f : fds) f.revents = POLLIN;
    }
    std::vector<size_t> ended;
    for (size_t k = 0; k < fds.size(); ++k)
      if (fds[k].revents != 0 && !read_some(live_[k])) ended.push_back(k);
    // From the back, so the positions still to erase stay valid.
    for (auto it = ended.rbegin(); it != ended.rend(); ++it) finish(*it);
    line_.flush();
  }

  // Reads what the pipe has; false at its end.
  bool read_some(worker &w) {
    size_t old = w.buf.size();
    w.buf.resize(old + k_read_chunk);
    ssize_t n;
    do n = read(w.fd, &w.buf[old], k_read_chunk);
    while (n < 0 && errno == EINTR);
    w.buf.resize(old + static_cast<size_t>(std::max<ssize_t>(n, 0)));
    if (n < 0 && errno == EAGAIN) return true;
    if (n <= 0) return false;
    take_frames(w);
    return true;
  }

  void take_frames(worker &w) {
    size_t pos = 0;
    while (!w.garbled && w.buf.size() - pos >= k_header) {
      const char *head = w.buf.data() + pos;
      uint64_t len = get_le(head + 1, 8);
      bool known = (head[0] == k_frame_progress && len == 8) ||
                   (head[0] == k_frame_result && len >= 12 && !w.has_result);
      if (!known) {
        w.garbled = true;
        break;
      }
      if (w.buf.size() - pos - k_header < len) {
        // A large result: room for all of it at once rather than by repeated doubling.
        if (pos == 0 && len < (uint64_t{1} << 32)) w.buf.reserve(k_header + len);
        break;
      }
      const char *body = head + k_header;
      if (head[0] == k_frame_progress)
        progress_event(w, static_cast<int32_t>(get_le(body, 4)),
                       static_cast<int32_t>(get_le(body + 4, 4)));
      else
        take_result(w, body, len);
      pos += k_header + len;
    }
    w.buf.erase(0, pos);
    if (w.garbled) w.buf.clear();
  }

  void take_result(worker &w, const char *body, uint64_t len) {
    uint64_t out_len = get_le(body + 4, 8);
    if (out_len > len - 12) {
      w.garbled = true;
      return;
    }
    w.result.status = static_cast<int>(static_cast<int32_t>(get_le(body, 4)));
    w.result.out.assign(body + 12, out_len);
    w.result.err.assign(body + 12 + out_len, len - 12 - out_len);
    w.has_result = true;
  }

  void progress_event(worker &w, int32_t done, int32_t total) {
    w.done = done;
    w.total = total;
    if (s_.on_progress) s_.on_progress(w.index, done, total);
    show_progress();
  }

  void finish(size_t k) {
    worker w = std::move(live_[k]);
    live_.erase(live_.begin() + static_cast<std::ptrdiff_t>(k));
    close(w.fd);
    int wstatus = 0;
    pid_t got;
    do got = waitpid(w.pid, &wstatus, 0);
    while (got < 0 && errno == EINTR);
    if (s_.on_reap) s_.on_reap(w.pid);
    // A whole result counts even if the worker died after sending it.
    job_result r = w.has_result ? std::move(w.result)
                   : failed(s_, w.index, "the worker stopped (" + how_it_stopped(wstatus) + ")");
    finished(w.index, std::move(r));
  }

  void finished(size_t index, job_result &&r) {
    ++finished_;
    ready_.emplace(index, std::move(r));
    while (!ready_.empty() && ready_.begin()->first == delivered_) {
      line_.clear();
      deliver_(delivered_, std::move(ready_.begin()->second));
      ready_.erase(ready_.begin());
      ++delivered_;
    }
    show_progress();
  }

  void show_progress() {
    if (!s_.show_progress) return;
    const worker *first = nullptr;
    for (const worker &w : live_)
      if (!first || w.index < first->index) first = &w;
    if (!first && !in_process_) return;
    std::string text = std::to_string(finished_) + "/" + std::to_string(count_) + " files";
    size_t index = first ? first->index : current_;
    int32_t done = first ? first->done : current_done_, total = first ? first->total : current_total_;
    text += ", " + file_name(s_, index);
    if (total > 0) text += " " + std::to_string(done) + "/" + std::to_string(total) + " pages";
    line_.show(text);
  }

  void run_in_process() {
    in_process_ = true;
    for (; next_ < count_; ++next_) {
      current_ = next_;
      current_done_ = current_total_ = 0;
      job_progress progress = [this](int32_t done, int32_t total) {
        current_done_ = done;
        current_total_ = total;
        if (s_.on_progress) s_.on_progress(current_, done, total);
        show_progress();
      };
      show_progress();
      finished(next_, run_one(work_, s_, next_, progress));
    }
  }

  size_t count_;
  const job_work &work_;
  const job_settings &s_;
  const std::function<void(size_t, job_result &&)> &deliver_;
  progress_line line_;
  std::vector<worker> live_;
  std::map<size_t, job_result> ready_;  // finished out of order, waiting for the ones before
  size_t next_ = 0, delivered_ = 0, finished_ = 0;
  bool in_process_ = false;
  size_t current_ = 0;
  int32_t current_done_ = 0, current_total_ = 0;
};

}  // namespace

bool run_jobs(size_t count, const job_work &work, const job_settings &s,
              const std::function<void(size_t, job_result &&)> &deliver, std::string *why) {
  job_runner runner(count, work, s, deliver);
  return runner.run(why);
}

int default_job_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return static_cast<int>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
}

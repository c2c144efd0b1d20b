// Many files at once: each file's work runs in its own forked worker process, so a crash in
// one document ends that document's answer and not the run, and the answers come back in the
// order of the inputs. What the work is, and where its answers go, is the caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include <sys/types.h>

struct job_result {
  std::string out;  // for standard output (may be large: a whole PDF for `remove IN -`)
  std::string err;  // for standard error
  int status = 0;   // 0 answered, 1 failed, 3 needs a password
};

using job_progress = std::function<void(int32_t done, int32_t total)>;  // pages of the file
using job_work = std::function<job_result(size_t index, const job_progress &progress)>;

struct job_settings {
  int jobs = 1;                                    // worker processes at once (>= 1)
  bool show_progress = false;                      // a progress line on standard error
  std::function<std::string(size_t)> name;         // the file shown in progress and errors
  std::function<void(pid_t)> on_spawn, on_reap;    // the caller's record of live workers
                                                   // (its signal handler stops them)
  std::function<void()> in_worker;                 // run first in each worker after fork
  // Every progress event as the parent receives it, for callers that keep their own account.
  std::function<void(size_t index, int32_t done, int32_t total)> on_progress;
};

// Runs work(i) for i in [0, count), each in a forked worker process, at most s.jobs at once,
// and hands each result to deliver(i, result) in this process in index order, as soon as every
// result before it has been delivered. A worker that dies without a result gives status 1 and
// err "leafsift: NAME: the worker stopped (signal N: NAME)\n" (or "(exit status N)").
// The progress line, when shown, reads "D/N files, NAME P/T pages", NAME being the earliest
// file in input order that is not finished; it is cleared before each delivery.
// Returns false, with *why set, when workers could not be started at all (no pipe or fork
// with none running): the remaining files were then worked on in this process, still
// delivered in order, so the caller only has to decide whether to say so.
// The caller is expected to ignore SIGPIPE; the parent flushes stdout and stderr before each
// fork so that no buffered output is written twice.
bool run_jobs(size_t count, const job_work &work, const job_settings &s,
              const std::function<void(size_t, job_result &&)> &deliver, std::string *why);

// The default for -j: the CPUs this process may run on, at least 1.
int default_job_count();

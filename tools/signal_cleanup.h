// What the tool undoes when a signal ends it: the temporary files it made are removed and its
// worker processes stopped, so an interrupted run leaves neither half-written copies nor orphans.
// Writing the files themselves is safe_output's; this file only remembers what to undo.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>

// Installs handlers for SIGINT, SIGTERM, SIGHUP and SIGQUIT that send SIGTERM to every
// recorded child and wait for them, unlink every registered temporary file, then restore the
// default action and raise the same signal again, so the exit status says "killed by SIGINT" as
// shells expect. A SIGINT or SIGHUP already ignored when the process starts (a job started in
// the background, or under nohup) stays ignored. Also ignores SIGPIPE (writes then fail with
// EPIPE) and SIGXFSZ (an over-size write fails with EFBIG instead of killing the process).
// Call once per process.
void install_cleanup_handlers();

// In a freshly forked worker: forgets the parent's temporaries and children (they are the
// parent's to clean) and keeps the handlers.
void reset_after_fork();

// Worker processes to stop before the process dies of a signal. At most 256 at once; more are
// not remembered. Forking and recording under cleanup_signals_blocked leaves no moment when a
// worker runs unrecorded (the worker inherits the blocked mask and must restore it).
void record_child(pid_t pid);
void forget_child(pid_t pid);

// A temporary file to unlink if a signal ends the process. Returns its slot, or -1 when all 64
// slots are taken or the path is PATH_MAX bytes or longer; the caller then goes on, as clean-up
// is best effort. A file should be created and registered with the signals blocked (see
// cleanup_signals_blocked) so that no signal falls between the two.
int register_temp(const std::string &path);
void unregister_temp(int slot);  // -1 is accepted and ignored

// Holds SIGINT, SIGTERM, SIGHUP and SIGQUIT back for its lifetime: a signal that arrives
// meanwhile is delivered when it ends.
class cleanup_signals_blocked {
 public:
  cleanup_signals_blocked();
  ~cleanup_signals_blocked();
  cleanup_signals_blocked(const cleanup_signals_blocked &) = delete;
  cleanup_signals_blocked &operator=(const cleanup_signals_blocked &) = delete;

 private:
  sigset_t saved_;
};

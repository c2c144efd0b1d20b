// Running a command's work over its files: worker processes, input order, one exit status.
#include "file_runs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "progress.h"
#include "safe_output.h"
#include "signal_cleanup.h"

// rfind with position 0 is a starts-with test, so only a message beginning with this exact phrase
// gives k_exit_password; "x.pdf: this PDF needs a password" gives k_exit_failed.
int status_of_failure(const std::string &message) {
  return message.rfind("this PDF needs a password", 0) == 0 ? k_exit_password : k_exit_failed;
}

// The result does not depend on argument order, so folding results in any order gives the same run
// status.
int worse_status(int a, int b) {
  if (a == k_exit_failed || b == k_exit_failed) return k_exit_failed;
  if (a == k_exit_password || b == k_exit_password) return k_exit_password;
  return k_exit_ok;
}

std::string file_set::told(const std::string &msg) const {
  // Without a spool ("-" was not an operand) the message is returned unchanged.
  if (!spool) return msg;
  std::string out = msg;
  const std::string &temp = spool->path();
  for (size_t at = out.find(temp); at != std::string::npos; at = out.find(temp, at))
    out.replace(at, temp.size(), "standard input");
  return out;
}

bool gather_files(const std::vector<std::string> &operands, file_set *files, std::string *why,
                  bool *usage) {
  *usage = false;
  files->entries = expand_inputs(operands);
  files->read_paths.clear();
  for (const input_entry &e : files->entries) {
    // An entry that carries an error keeps its own path even when it is "-", so no spool is opened
    // for it.
    if (e.path != "-" || !e.error.empty()) {
      files->read_paths.push_back(e.path);
      continue;
    }
    // Standard input is used up by the first spool, so a second "-" is a usage error, not a read
    // failure.
    if (files->spool) {
      *why = "'-' (standard input) can be read only once";
      *usage = true;
      return false;
    }
    files->spool = std::make_shared<stdin_spool>();
    if (!files->spool->open(why)) return false;
    // Workers read the spool's regular file, while entries keeps "-" so shown() still names it as
    // given.
    files->read_paths.push_back(files->spool->path());
  }
  return true;
}

bool put_stdout(const std::string &bytes, std::string *why) {
  if (bytes.empty()) return true;
  // Flushing first makes anything still buffered in stdio come out before these bytes.
  std::fflush(stdout);
  return write_stdout(bytes.data(), bytes.size(), why);
}

namespace {

// Thrown out of a delivery when standard output's reader has gone (`leafsift detect DIR | head`):
// no one reads the remaining answers, so the run stops without a word, as a pipeline expects.
struct reader_gone {};

}  // namespace

int run_over_files(const cli_options &o, const file_set &files, const file_work &work,
                   const std::function<void(size_t, job_result &&)> &deliver) {
  int status = k_exit_ok;
  bool stdout_failed = false;
  const auto print = [&](size_t, job_result &&r) {
    std::string why;
    if (!stdout_failed && !put_stdout(r.out, &why)) {
      // errno is read right after the failed write; EPIPE means the reader closed the pipe.
      if (errno == EPIPE) throw reader_gone{};
      // Told once: every later answer would fail the same way.
      std::fprintf(stderr, "leafsift: %s\n", why.c_str());
      // Later answers' out is dropped, but their err text still reaches standard error.
      stdout_failed = true;
      status = k_exit_failed;
    }
    if (!r.err.empty()) std::fputs(r.err.c_str(), stderr);
  };
  job_settings s;
  // A jobs value of 0 or less means one worker per core.
  s.jobs = o.jobs > 0 ? o.jobs : default_job_count();
  s.show_progress = !o.quiet && stderr_is_terminal();
  s.name = [&files](size_t i) { return files.shown(i); };
  s.on_spawn = record_child;
  s.on_reap = forget_child;
  s.in_worker = reset_after_fork;
  std::string why;
  bool ran = false;
  try {
    ran = run_jobs(
        files.entries.size(), work, s,
        [&](size_t i, job_result &&r) {
          // The status is folded in before delivery, so a file whose output is dropped still
          // counts.
          status = worse_status(status, r.status);
          if (deliver)
            deliver(i, std::move(r));
          else
            print(i, std::move(r));
        },
        &why);
  } catch (const reader_gone &) {
    // Throwing unwinds out of run_jobs mid-run; the status is 1 and nothing is printed.
    return k_exit_failed;
  }
  // ran is false when the run itself could not go on, as opposed to a file failing.
  if (!ran) {
    std::fprintf(stderr, "leafsift: %s\n", why.c_str());
    return k_exit_failed;
  }
  return status;
}

// What every command over many files shares: the inputs expanded (folders walked, standard
// input spooled), each file's work run in worker processes, and the answers written in input
// order with one exit status for the run.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli_options.h"
#include "input_walk.h"
#include "jobs.h"

// Exit statuses of the tool.
inline constexpr int k_exit_ok = 0;
inline constexpr int k_exit_failed = 1;
inline constexpr int k_exit_usage = 2;
inline constexpr int k_exit_password = 3;

// The status a failure's message stands for: a password is needed, or another failure.
int status_of_failure(const std::string &message);

// The status of a run from its files' statuses: any failure over a missing password over
// success.
int worse_status(int a, int b);

class stdin_spool;

// The files of one run.
struct file_set {
  std::vector<input_entry> entries;
  // The path each entry is read from: its own, or the spool of standard input for "-".
  std::vector<std::string> read_paths;
  std::shared_ptr<stdin_spool> spool;  // holds standard input while the run lasts

  // The name shown for entry i: as given on the command line or found in a folder.
  const std::string &shown(size_t i) const { return entries[i].path; }
  // msg with the spool's temporary name told as standard input.
  std::string told(const std::string &msg) const;
};

// Expands the operands and spools standard input when "-" is one of them (at most once).
// false with *why for a usage error ("-" twice) or a failure to read standard input
// (*usage says which).
bool gather_files(const std::vector<std::string> &operands, file_set *files, std::string *why,
                  bool *usage);

using file_work = std::function<job_result(size_t index, const job_progress &progress)>;

// Runs work over every file, o.jobs at a time (or one per core), showing progress on a
// terminal unless o.quiet, and hands each result to deliver in input order (by default: out to
// standard output, err to standard error). Returns the run's status.
int run_over_files(const cli_options &o, const file_set &files, const file_work &work,
                   const std::function<void(size_t, job_result &&)> &deliver = {});

// Writes bytes to standard output; false with *why (the system's reason).
bool put_stdout(const std::string &bytes, std::string *why);

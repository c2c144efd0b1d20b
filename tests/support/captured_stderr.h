// Standard error caught while a piece of test code runs, for code that reports there.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/pdf_builder.h"
#include "support/test_paths.h"

// Everything written to standard error while fn runs.
template <class F>
std::string captured_stderr(F fn) {
  const std::string path = scratch_dir() + "/stderr.txt";
  std::fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  FILE *f = std::fopen(path.c_str(), "w");
  dup2(fileno(f), STDERR_FILENO);
  std::fclose(f);
  fn();
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  return read_file(path);
}

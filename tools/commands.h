// The tool's commands over a command line already read.
#pragma once

#include <string>

#include "cli_options.h"

// Runs o's command and returns the exit status; on a usage error found only now (an output
// that is an input, a folder where one file is needed) sets *usage and returns 2.
int run_command(const cli_options &o, std::string *usage);

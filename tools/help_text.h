// The tool's help: an overview, the rules, and one page per command.
#pragma once

#include <string>

// The help for topic: "" for the overview, "rules", or a command's name; nullptr for an
// unknown topic.
const char *help_text(const std::string &topic);

// Text the tool writes for programs to read: JSON strings that are valid UTF-8 whatever bytes a
// file name holds, and page lists as the library writes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// s as a JSON string. Valid UTF-8 passes as it is; each byte that is not part of valid UTF-8
// becomes \udcXX (XX its value), the lone surrogate Python's surrogateescape reads back as that
// byte, so a name that is not UTF-8 survives the trip through JSON.
std::string json_string(const std::string &s);

// "[2,5,7]": 1-based page numbers as the library lists them.
std::string page_list_json(const std::vector<int32_t> &pages);

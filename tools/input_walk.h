// The command line's FILE|FOLDER arguments turned into the list of documents to work on:
// folders walked for their PDF files in a fixed order, so that a run's output lines up with
// the same run tomorrow. Opening the files, and saying what is wrong with them, is the commands'.
#pragma once

#include <string>
#include <vector>

struct input_entry {
  std::string path;      // as given, or the folder as given joined with the path under it
  std::string relative;  // a walked file's path under its folder; a named file's base name;
                         // "-" for standard input
  std::string error;     // set when this entry could not be read (then path names it)
};

// The command line's inputs expanded in order. "-" stays as it is. A folder is walked
// recursively for files whose names end in ".pdf" in any case (regular files, or symbolic
// links to regular files), in byte order of their paths under it; symbolic links to folders
// are not followed. A name given on the command line is taken whatever it is called, and one
// that does not exist is kept as it is. A folder (or a subfolder) that cannot be read becomes
// an entry in its place with error "cannot read folder X: <reason>", and the walk goes on.
std::vector<input_entry> expand_inputs(const std::vector<std::string> &args);

// Pieces of the walk, exposed for tests.
bool has_pdf_suffix(const std::string &name);  // ".pdf" in any case
std::string join_path(const std::string &folder, const std::string &name);
std::string base_name(const std::string &path);

// How the tool writes files so that no failure can cost the user an input: a copy is written
// beside its target and renamed over it only once complete, every temporary is known to the
// signal clean-up, and every failure carries the system's reason. Messages name the path as the
// user gave it; the caller adds the "leafsift: " prefix.
#pragma once

#include <cstddef>
#include <string>

// The file a write to path would replace: path itself or, when path is a symbolic link (a
// chain of at most 40), the file it finally names, relative link texts taken against the
// link's folder. A dangling link yields its final target name. false with *why ("cannot write
// X: Too many levels of symbolic links") on a loop.
bool output_target(const std::string &path, std::string *target, std::string *why);

// Whether both names exist and are the same file (device and inode, links followed).
bool same_file(const std::string &a, const std::string &b);

// A file being written: a temporary ".NAME.XXXXXX" in the target's folder, registered for
// signal clean-up, renamed over the target by commit. A target that is a symbolic link is
// written through to the file it names, and the link stays. An existing target keeps its
// permission bits (and, where the system allows, its owner); a new one gets 0666 & ~umask.
// Destroying an uncommitted file removes the temporary. Renaming breaks hard links: other
// names of the target keep the old content.
class atomic_file {
 public:
  atomic_file() = default;
  ~atomic_file();
  atomic_file(const atomic_file &) = delete;
  atomic_file &operator=(const atomic_file &) = delete;

  // display names the file in messages ("cannot write DISPLAY: reason"); empty means target.
  // Refuses a target that exists and is not a regular file (a folder, a device, a FIFO).
  bool open(const std::string &target, std::string *why, const std::string &display = "");
  // Writes all n bytes, resuming after interruptions.
  bool write(const void *data, size_t n, std::string *why);
  // Flushes to the disk and closes; when backup_suffix is not empty, keeps the file now at the
  // target as target+suffix (replacing an older backup of that name; a hard link, or a copy
  // where the file system has none); then renames the temporary over the target. Nothing of
  // the temporary is left on failure.
  bool commit(std::string *why, const std::string &backup_suffix = "");

  // The file the commit replaces, with links resolved.
  const std::string &target() const { return target_; }

 private:
  bool fail(std::string *why, int err);
  void discard();

  std::string target_;
  std::string display_;
  std::string temp_;
  int fd_ = -1;
  int slot_ = -1;
};

// Writes all of data to standard output ("-" as OUT). *why carries the reason, e.g. "cannot
// write standard output: Broken pipe", and errno is left as the failed write set it.
bool write_stdout(const void *data, size_t n, std::string *why);

// Standard input spooled into a private temporary file in $TMPDIR (or /tmp), registered for
// clean-up and removed with the spool, so a PDF can come from a pipe ("-" as input).
class stdin_spool {
 public:
  stdin_spool() = default;
  ~stdin_spool();
  stdin_spool(const stdin_spool &) = delete;
  stdin_spool &operator=(const stdin_spool &) = delete;

  // Reads standard input to its end; "cannot read standard input: reason" or "cannot write
  // PATH: reason" on failure, and then nothing is left behind.
  bool open(std::string *why);
  const std::string &path() const { return path_; }

 private:
  void discard();

  std::string path_;
  int slot_ = -1;
};

// mkdir -p for --out-dir and the folders under it: every missing folder of dir made with
// 0777 & ~umask. "cannot create folder DIR: reason".
bool make_folders(const std::string &dir, std::string *why);

// Whether path names a readable regular file, checked without reading it, so a FIFO or a folder
// named *.pdf never blocks or confuses the loader: "cannot open X: <reason>", the reason being
// the system's, "Is a directory", or "not a regular file".
bool check_readable_file(const std::string &path, std::string *why);

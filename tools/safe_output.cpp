// Writing outputs beside their targets and renaming them into place, keeping backups, spooling
// standard input, and checking inputs before the loader opens them. What to write is the
// engine's; which names to write is the tool's.
#include "safe_output.h"

#include "signal_cleanup.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace {

// Process-wide state: a counter that makes temporary names made in the same nanosecond differ.
std::atomic<uint64_t> g_name_counter{0};

// Linux's own limit on following links, so a chain we accept is one the system would follow.
constexpr int k_max_link_chain = 40;
// ".NAME." plus six characters must fit one file name (NAME_MAX, 255 bytes).
constexpr size_t k_max_temp_base = NAME_MAX - 8;
constexpr int k_name_attempts = 100;

std::string reason(int err) { return strerror(err); }

// Everything up to and including the last '/', or "" for a name in the working folder.
std::string folder_prefix(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string base_name(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string random_tail() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  uint64_t x = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 30) ^
               (static_cast<uint64_t>(getpid()) << 40) ^
               (g_name_counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
  // splitmix64's finaliser: neighbouring counters give unrelated names.
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  x ^= x >> 31;
  static const char k_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string tail(6, 'X');
  for (char &c : tail) {
    c = k_alphabet[x % 62];
    x /= 62;
  }
  return tail;
}

// A file made under a fresh name starting with prefix, by make(name) returning 0 or an errno
// (an exclusive open, or a hard link). Creation and registration happen with the clean-up
// signals held back, so a signal finds the file either absent or registered.
template <class Make>
int make_unique(const std::string &prefix, Make make, std::string *path, int *slot) {
  for (int attempt = 0; attempt < k_name_attempts; ++attempt) {
    std::string name = prefix + random_tail();
    cleanup_signals_blocked hold;
    int err = make(name.c_str());
    if (err == EEXIST) continue;
    if (err != 0) return err;
    *path = name;
    *slot = register_temp(name);
    return 0;
  }
  return EEXIST;
}

std::string temp_prefix_beside(const std::string &target) {
  return folder_prefix(target) + "." + base_name(target).substr(0, k_max_temp_base) + ".";
}

// A temporary file owned by a scope: closed, removed and forgotten unless released.
struct scoped_temp {
  std::string path;
  int fd = -1;
  int slot = -1;

  scoped_temp() = default;
  scoped_temp(const scoped_temp &) = delete;
  scoped_temp &operator=(const scoped_temp &) = delete;
  ~scoped_temp() {
    if (fd >= 0) close(fd);
    if (!path.empty()) unlink(path.c_str());
    unregister_temp(slot);
  }
  void release() {
    unregister_temp(slot);
    slot = -1;
    path.clear();
  }
};

int create_temp(const std::string &prefix, mode_t mode, scoped_temp *temp) {
  int fd = -1;
  int err = make_unique(
      prefix,
      [&](const char *name) {
        fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        return fd < 0 ? errno : 0;
      },
      &temp->path, &temp->slot);
  temp->fd = fd;
  return err;
}

// 0, or the errno of the write that failed.
int write_all(int fd, const void *data, size_t n) {
  const char *p = static_cast<const char *>(data);
  while (n > 0) {
    ssize_t r = ::write(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return errno;
    if (r == 0) return EIO;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return 0;
}

int close_checked(int fd) {
  // After EINTR Linux has closed the descriptor already; only the data's fate is unknown, and
  // the fsync before every close here has settled that.
  return close(fd) == 0 || errno == EINTR ? 0 : errno;
}

int sync_data(int fd) {
  // File systems without fsync (some FUSE and special ones) say EINVAL: nothing to wait for.
  return fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
}

void sync_folder_of(const std::string &path) {
  std::string folder = folder_prefix(path);
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// The backup as a second copy of the original's bytes, for file systems without hard links
// (FAT, exFAT, some network shares). Keeps the original's permission bits and times.
int copy_into_backup(const std::string &original, const std::string &backup) {
  int in = ::open(original.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno;
  struct stat st {};
  if (fstat(in, &st) != 0) {
    int err = errno;
    close(in);
    return err;
  }
  scoped_temp temp;
  int err = create_temp(temp_prefix_beside(backup), 0600, &temp);
  std::vector<char> chunk(1 << 16);
  while (err == 0) {
    ssize_t r = read(in, chunk.data(), chunk.size());
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) err = errno;
    if (r <= 0) break;
    err = write_all(temp.fd, chunk.data(), static_cast<size_t>(r));
  }
  close(in);
  if (err != 0) return err;
  fchmod(temp.fd, st.st_mode & 0777);
  const timespec times[2] = {st.st_atim, st.st_mtim};
  futimens(temp.fd, times);
  if ((err = sync_data(temp.fd)) != 0) return err;
  int fd = temp.fd;
  temp.fd = -1;
  if ((err = close_checked(fd)) != 0) return err;
  if (rename(temp.path.c_str(), backup.c_str()) != 0) return errno;
  temp.release();
  return 0;
}

bool link_unsupported(int err) {
  return err == EPERM || err == ENOTSUP || err == EOPNOTSUPP || err == ENOSYS || err == EXDEV ||
         err == EMLINK;
}

// Keeps the file now at original as backup: a new hard link under a temporary name renamed
// over any older backup, so there is always either the old backup or the new one.
int keep_backup(const std::string &original, const std::string &backup) {
  struct stat st {};
  if (lstat(original.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
  scoped_temp linked;
  int err = make_unique(
      temp_prefix_beside(backup),
      [&](const char *name) { return link(original.c_str(), name) == 0 ? 0 : errno; },
      &linked.path, &linked.slot);
  if (link_unsupported(err)) return copy_into_backup(original, backup);
  if (err != 0) return err;
  if (rename(linked.path.c_str(), backup.c_str()) != 0) return errno;
  linked.release();
  return 0;
}

}  // namespace

bool output_target(const std::string &path, std::string *target, std::string *why) {
  std::string current = path;
  for (int hop = 0; hop <= k_max_link_chain; ++hop) {
    struct stat st {};
    // A name that cannot be looked at is handed on as it is: the open that follows says why.
    if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      *target = current;
      return true;
    }
    std::vector<char> text(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    ssize_t n = readlink(current.c_str(), text.data(), text.size());
    if (n < 0 || static_cast<size_t>(n) >= text.size()) {
      *target = current;
      return true;
    }
    std::string link_text(text.data(), static_cast<size_t>(n));
    current = link_text[0] == '/' ? link_text : folder_prefix(current) + link_text;
  }
  if (why) *why = "cannot write " + path + ": " + reason(ELOOP);
  return false;
}

bool same_file(const std::string &a, const std::string &b) {
  struct stat sa {}, sb {};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

atomic_file::~atomic_file() { discard(); }

void atomic_file::discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temp_.empty()) unlink(temp_.c_str());
  temp_.clear();
  unregister_temp(slot_);
  slot_ = -1;
}

bool atomic_file::fail(std::string *why, int err) {
  discard();
  if (why) *why = "cannot write " + display_ + ": " + reason(err);
  return false;
}

bool atomic_file::open(const std::string &target, std::string *why, const std::string &display) {
  discard();
  display_ = display.empty() ? target : display;
  if (!output_target(target, &target_, why)) return fail(why, ELOOP);
  if (base_name(target_).empty()) return fail(why, EISDIR);
  struct stat st {};
  bool existing = stat(target_.c_str(), &st) == 0;
  if (!existing && errno != ENOENT) return fail(why, errno);
  if (existing && S_ISDIR(st.st_mode)) return fail(why, EISDIR);
  if (existing && !S_ISREG(st.st_mode)) {
    // Renaming over a device or a FIFO would replace it with a plain file.
    discard();
    if (why) *why = "cannot write " + display_ + ": not a regular file";
    return false;
  }
  scoped_temp temp;
  int err = create_temp(temp_prefix_beside(target_), existing ? 0600 : 0666, &temp);
  if (err != 0) return fail(why, err);
  if (existing) {
    // Only root, or the owner to one of their groups, may hand the file over; anyone else
    // ends up owning the copy, which is still theirs to write.
    [[maybe_unused]] int handed_over = fchown(temp.fd, st.st_uid, st.st_gid);
    if (fchmod(temp.fd, st.st_mode & 0777) != 0) return fail(why, errno);
  }
  fd_ = temp.fd;
  temp_ = temp.path;
  slot_ = temp.slot;
  temp.fd = -1;
  temp.slot = -1;
  temp.path.clear();
  return true;
}

bool atomic_file::write(const void *data, size_t n, std::string *why) {
  if (fd_ < 0) return fail(why, EBADF);
  int err = write_all(fd_, data, n);
  return err == 0 || fail(why, err);
}

bool atomic_file::commit(std::string *why, const std::string &backup_suffix) {
  if (fd_ < 0) return fail(why, EBADF);
  int err = sync_data(fd_);
  if (err != 0) return fail(why, err);
  int fd = fd_;
  fd_ = -1;
  if ((err = close_checked(fd)) != 0) return fail(why, err);
  if (!backup_suffix.empty()) {
    err = keep_backup(target_, target_ + backup_suffix);
    if (err != 0) {
      discard();
      if (why) *why = "cannot write " + display_ + backup_suffix + ": " + reason(err);
      return false;
    }
  }
  if (rename(temp_.c_str(), target_.c_str()) != 0) return fail(why, errno);
  temp_.clear();
  unregister_temp(slot_);
  slot_ = -1;
  sync_folder_of(target_);
  return true;
}

bool write_stdout(const void *data, size_t n, std::string *why) {
  int err = write_all(STDOUT_FILENO, data, n);
  if (err != 0 && why) *why = "cannot write standard output: " + reason(err);
  if (err != 0) errno = err;
  return err == 0;
}

stdin_spool::~stdin_spool() { discard(); }

void stdin_spool::discard() {
  if (!path_.empty()) unlink(path_.c_str());
  path_.clear();
  unregister_temp(slot_);
  slot_ = -1;
}

bool stdin_spool::open(std::string *why) {
  discard();
  const char *tmpdir = getenv("TMPDIR");
  std::string folder = tmpdir && *tmpdir ? tmpdir : "/tmp";
  if (folder.back() != '/') folder += '/';
  scoped_temp temp;
  int err = create_temp(folder + "leafsift-stdin.", 0600, &temp);
  if (err != 0) {
    if (why) *why = "cannot write a temporary file in " + folder + ": " + reason(err);
    return false;
  }
  std::vector<char> chunk(1 << 16);
  for (;;) {
    ssize_t r = read(STDIN_FILENO, chunk.data(), chunk.size());
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      if (why) *why = "cannot read standard input: " + reason(errno);
      return false;
    }
    if (r == 0) break;
    if ((err = write_all(temp.fd, chunk.data(), static_cast<size_t>(r))) != 0) {
      if (why) *why = "cannot write " + temp.path + ": " + reason(err);
      return false;
    }
  }
  int fd = temp.fd;
  temp.fd = -1;
  if ((err = close_checked(fd)) != 0) {
    if (why) *why = "cannot write " + temp.path + ": " + reason(err);
    return false;
  }
  path_ = temp.path;
  slot_ = temp.slot;
  temp.slot = -1;
  temp.path.clear();
  return true;
}

bool make_folders(const std::string &dir, std::string *why) {
  auto failed = [&](int err) {
    if (why) *why = "cannot create folder " + dir + ": " + reason(err);
    return false;
  };
  if (dir.empty()) return failed(ENOENT);
  size_t end = 0;
  while (end < dir.size()) {
    end = dir.find('/', end + 1);
    if (end == std::string::npos) end = dir.size();
    std::string prefix = dir.substr(0, end);
    if (prefix.empty() || prefix.back() == '/') continue;
    struct stat st {};
    if (stat(prefix.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return failed(ENOTDIR);
      continue;
    }
    if (errno != ENOENT) return failed(errno);
    // Another worker may make the same folder at the same moment; that is success too.
    if (mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return failed(errno);
    if (stat(prefix.c_str(), &st) != 0) return failed(errno);
    if (!S_ISDIR(st.st_mode)) return failed(ENOTDIR);
  }
  return true;
}

bool check_readable_file(const std::string &path, std::string *why) {
  auto failed = [&](const std::string &what) {
    if (why) *why = "cannot open " + path + ": " + what;
    return false;
  };
  auto kind_fault = [&](const struct stat &st) {
    return S_ISDIR(st.st_mode) ? failed(reason(EISDIR)) : failed("not a regular file");
  };
  // Looked at before it is opened, so a device is never opened at all.
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return failed(reason(errno));
  if (!S_ISREG(st.st_mode)) return kind_fault(st);
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return failed(reason(errno));
  bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  close(fd);
  return regular || kind_fault(st);
}

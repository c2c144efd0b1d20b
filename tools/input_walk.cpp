// Expands the command line's inputs into documents: folders are walked without recursion (an
// explicit list of folders still to read), so a tree of any depth is safe, and each folder's
// findings are sorted once at the end rather than kept ordered as they come.
#include "input_walk.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct dir_closer {
  void operator()(DIR *d) const { closedir(d); }
};
using dir_ptr = std::unique_ptr<DIR, dir_closer>;

enum class entry_kind { skip, pdf_file, folder };

// What one name inside a folder is to the walk. A symbolic link counts as what it points to
// when that is a regular file, and is never entered when it points to a folder: following
// them could walk the same tree twice or forever.
entry_kind classify(int dir_fd, const dirent &e) {
  unsigned char type = e.d_type;
  if (type == DT_UNKNOWN) {
    struct stat st;
    if (fstatat(dir_fd, e.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return entry_kind::skip;
    type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK
                                        : S_ISREG(st.st_mode) ? DT_REG
                                                              : DT_FIFO;
  }
  if (type == DT_DIR) return entry_kind::folder;
  if (!has_pdf_suffix(e.d_name)) return entry_kind::skip;
  if (type == DT_REG) return entry_kind::pdf_file;
  if (type == DT_LNK) {
    // A link that leads nowhere is still a file the user has: it is listed, and opening it
    // says why it cannot be read, rather than the file silently missing from the answers.
    struct stat st;
    if (fstatat(dir_fd, e.d_name, &st, 0) != 0 || S_ISREG(st.st_mode)) return entry_kind::pdf_file;
  }
  // FIFOs, sockets and devices named *.pdf would block or never end.
  return entry_kind::skip;
}

// A found file, or a folder that could not be read, under the root being walked. An unread
// folder sorts as "sub/" so that its message stands where its files would have been.
struct found {
  std::string key;
  input_entry entry;
};

std::string error_key(const std::string &rel) { return rel.empty() ? rel : rel + "/"; }

input_entry folder_error(const std::string &path, const std::string &relative, int err) {
  return {path, relative, "cannot read folder " + path + ": " + std::strerror(err)};
}

void walk_folder(const std::string &root, std::vector<input_entry> &out) {
  std::vector<found> hits;
  std::vector<std::string> pending{""};  // folders still to read, by their path under root
  while (!pending.empty()) {
    std::string rel = std::move(pending.back());
    pending.pop_back();
    std::string path = rel.empty() ? root : join_path(root, rel);
    // O_NOFOLLOW: a folder swapped for a link between listing and opening is still not followed.
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (rel.empty() ? 0 : O_NOFOLLOW));
    dir_ptr dir(fd >= 0 ? fdopendir(fd) : nullptr);
    if (!dir) {
      int err = errno;
      if (fd >= 0) close(fd);
      hits.push_back({error_key(rel), folder_error(path, rel, err)});
      continue;
    }
    for (;;) {
      errno = 0;
      const dirent *e = readdir(dir.get());
      if (!e) {
        if (errno != 0) hits.push_back({error_key(rel), folder_error(path, rel, errno)});
        break;
      }
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      entry_kind kind = classify(dirfd(dir.get()), *e);
      if (kind == entry_kind::skip) continue;
      std::string child = rel.empty() ? std::string(e->d_name) : rel + "/" + e->d_name;
      if (kind == entry_kind::folder)
        pending.push_back(std::move(child));
      else
        hits.push_back({child, {join_path(root, child), child, ""}});
    }
  }
  std::sort(hits.begin(), hits.end(), [](const found &a, const found &b) { return a.key < b.key; });
  for (found &h : hits) out.push_back(std::move(h.entry));
}

}  // namespace

bool has_pdf_suffix(const std::string &name) {
  if (name.size() < 4) return false;
  const char *tail = name.c_str() + name.size() - 4;
  return tail[0] == '.' && (tail[1] | 0x20) == 'p' && (tail[2] | 0x20) == 'd' &&
         (tail[3] | 0x20) == 'f';
}

std::string join_path(const std::string &folder, const std::string &name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string base_name(const std::string &path) {
  size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return path;
  size_t start = path.find_last_of('/', end);
  return path.substr(start == std::string::npos ? 0 : start + 1,
                     end - (start == std::string::npos ? 0 : start + 1) + 1);
}

std::vector<input_entry> expand_inputs(const std::vector<std::string> &args) {
  std::vector<input_entry> out;
  for (const std::string &arg : args) {
    struct stat st;
    // A folder named on the command line is walked even through a link: the user chose it.
    if (arg != "-" && stat(arg.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      walk_folder(arg, out);
    else
      out.push_back({arg, arg == "-" ? arg : base_name(arg), ""});
  }
  return out;
}

// The walk over the command line's folders: which files it takes, in which order, what it does
// with links, special files, missing names and folders it cannot read, and that large and deep
// trees are walked whole.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "input_walk.h"
#include "support/pdf_builder.h"
#include "support/test_paths.h"

namespace {

void make_file(const std::string &path) { write_file(path, "%PDF-1.4\n"); }

void make_dir(const std::string &path) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path; }

std::vector<std::string> relatives(const std::vector<input_entry> &entries) {
  std::vector<std::string> out;
  for (const input_entry &e : entries) out.push_back(e.error.empty() ? e.relative : "!" + e.relative);
  return out;
}

// A tree with everything the walk must take or leave: case, order that differs between
// "sorted per folder" and "sorted by whole path" (a/x.pdf against a-b.pdf and a.pdf), links to
// files and to folders (one a loop), a dangling link, a FIFO and files of other kinds.
std::string mixed_tree() {
  std::string root = scratch_dir() + "/in";
  make_dir(root);
  for (const char *name : {"b.pdf", "A.PDF", "a-b.pdf", "a.pdf", "notes.txt", "c.pdfx", "pdf"})
    make_file(root + "/" + name);
  make_dir(root + "/a");
  make_file(root + "/a/x.pdf");
  make_dir(root + "/sub");
  make_dir(root + "/sub/deep");
  make_file(root + "/sub/deep/y.Pdf");
  make_dir(root + "/folder.pdf");
  EXPECT_EQ(symlink(root.c_str(), (root + "/loop").c_str()), 0);
  EXPECT_EQ(symlink("..", (root + "/sub/up.pdf").c_str()), 0);
  EXPECT_EQ(symlink("a.pdf", (root + "/link.pdf").c_str()), 0);
  EXPECT_EQ(symlink("nowhere.pdf", (root + "/broken.pdf").c_str()), 0);
  EXPECT_EQ(mkfifo((root + "/fifo.pdf").c_str(), 0644), 0);
  return root;
}

// The dangling link is listed, so that opening it tells the user why it cannot be read.
const std::vector<std::string> k_mixed_expected = {"A.PDF",    "a-b.pdf", "a.pdf",
                                                   "a/x.pdf",  "b.pdf",   "broken.pdf",
                                                   "link.pdf", "sub/deep/y.Pdf"};

}  // namespace

TEST(InputWalk, FolderGivesItsPdfFilesInByteOrderOfTheirPaths) {
  std::string root = mixed_tree();
  std::vector<input_entry> got = expand_inputs({root});
  EXPECT_EQ(relatives(got), k_mixed_expected);
  for (const input_entry &e : got) {
    EXPECT_EQ(e.path, root + "/" + e.relative);
    EXPECT_TRUE(e.error.empty()) << e.error;
  }
}

TEST(InputWalk, TrailingSlashOfTheFolderIsNotDoubled) {
  std::string root = mixed_tree();
  std::vector<input_entry> got = expand_inputs({root + "/"});
  ASSERT_EQ(relatives(got), k_mixed_expected);
  EXPECT_EQ(got[0].path, root + "/A.PDF");
}

TEST(InputWalk, NamesOnTheCommandLineAreKeptInOrderWhateverTheyAre) {
  std::string root = mixed_tree();
  std::vector<input_entry> got =
      expand_inputs({root + "/notes.txt", "-", root + "/missing.pdf", root + "/a", root + "/fifo.pdf"});
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0].path, root + "/notes.txt");
  EXPECT_EQ(got[0].relative, "notes.txt");
  EXPECT_EQ(got[1].path, "-");
  EXPECT_EQ(got[1].relative, "-");
  EXPECT_EQ(got[2].path, root + "/missing.pdf");  // opening it is the command's to report
  EXPECT_EQ(got[2].relative, "missing.pdf");
  EXPECT_EQ(got[3].path, root + "/a/x.pdf");
  EXPECT_EQ(got[3].relative, "x.pdf");
  EXPECT_EQ(got[4].relative, "fifo.pdf");  // named, so taken: the user may mean to pipe into it
  for (const input_entry &e : got) EXPECT_TRUE(e.error.empty()) << e.error;
}

TEST(InputWalk, LinkToAFolderOnTheCommandLineIsWalked) {
  std::string root = mixed_tree();
  std::string link = scratch_dir() + "/via";
  ASSERT_EQ(symlink(root.c_str(), link.c_str()), 0);
  std::vector<input_entry> got = expand_inputs({link});
  ASSERT_EQ(relatives(got), k_mixed_expected);
  EXPECT_EQ(got[0].path, link + "/A.PDF");
}

TEST(InputWalk, PathPieces) {
  struct {
    const char *path, *base;
  } cases[] = {{"a.pdf", "a.pdf"}, {"x/y/a.pdf", "a.pdf"}, {"/a.pdf", "a.pdf"},
               {"x/y/", "y"},      {"/", "/"},           {"./a.pdf", "a.pdf"}};
  for (const auto &c : cases) EXPECT_EQ(base_name(c.path), c.base) << c.path;
  EXPECT_EQ(join_path("d", "a.pdf"), "d/a.pdf");
  EXPECT_EQ(join_path("d/", "a.pdf"), "d/a.pdf");
  EXPECT_EQ(join_path("/", "a.pdf"), "/a.pdf");
  for (const char *yes : {"a.pdf", "a.PDF", "a.pDf", ".pdf"}) EXPECT_TRUE(has_pdf_suffix(yes)) << yes;
  for (const char *no : {"a.pd", "apdf", "a.pdf.txt", "pdf", "a_pdf"}) EXPECT_FALSE(has_pdf_suffix(no)) << no;
}

// Permissions do not stop root, so this case runs only for other users; the next test makes
// a folder unreadable for anyone.
TEST(InputWalk, UnreadableFolderIsAnErrorInItsPlace) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads folders whatever their permissions";
  std::string root = scratch_dir() + "/in";
  make_dir(root);
  make_file(root + "/a.pdf");
  make_file(root + "/z.pdf");
  make_dir(root + "/locked");
  make_file(root + "/locked/inside.pdf");
  ASSERT_EQ(chmod((root + "/locked").c_str(), 0), 0);
  std::vector<input_entry> got = expand_inputs({root});
  chmod((root + "/locked").c_str(), 0755);
  ASSERT_EQ(relatives(got), (std::vector<std::string>{"a.pdf", "!locked", "z.pdf"}));
  EXPECT_EQ(got[1].path, root + "/locked");
  EXPECT_EQ(got[1].error, "cannot read folder " + root + "/locked: " + std::strerror(EACCES));
}

// A subfolder whose path is longer than the system takes cannot be opened by anyone: it
// becomes an error entry sorted where its files would have stood, and the walk goes on.
TEST(InputWalk, FolderPastThePathLimitIsAnErrorAndTheWalkGoesOn) {
  std::string root = scratch_dir() + "/in";
  make_dir(root);
  make_file(root + "/a.pdf");
  make_file(root + "/z.pdf");
  const std::string part(200, 'd');
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  std::string rel;
  for (int level = 0; level < 24; ++level) {
    ASSERT_EQ(mkdirat(fd, part.c_str(), 0755), 0);
    int inner = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = inner;
    ASSERT_GE(fd, 0);
    rel += (rel.empty() ? "" : "/") + part;
  }
  close(fd);
  std::vector<input_entry> got = expand_inputs({root});
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(got.front().relative, "a.pdf");
  EXPECT_EQ(got.back().relative, "z.pdf");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1].error.rfind("cannot read folder " + root + "/" + part, 0), 0u) << got[1].error;
  EXPECT_NE(got[1].error.find(std::strerror(ENAMETOOLONG)), std::string::npos) << got[1].error;
  // Removed from the inside out, by descriptors, as no path reaches the deepest folders.
  std::vector<int> fds{open(root.c_str(), O_RDONLY | O_DIRECTORY)};
  for (int level = 0; level < 23; ++level) fds.push_back(openat(fds.back(), part.c_str(), O_RDONLY | O_DIRECTORY));
  for (auto it = fds.rbegin(); it != fds.rend(); ++it) {
    unlinkat(*it, part.c_str(), AT_REMOVEDIR);
    close(*it);
  }
}

TEST(InputWalk, ThousandsOfFilesAndADeepTree) {
  std::string root = scratch_dir() + "/many";
  make_dir(root);
  for (int i = 0; i < 3000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/f%05d.pdf", 2999 - i);
    make_file(root + name);
  }
  std::string deep = root + "/t";
  for (int level = 0; level < 1000; ++level) {
    make_dir(deep);
    deep += "/t";
  }
  make_file(deep + ".pdf");
  std::vector<input_entry> got = expand_inputs({root});
  ASSERT_EQ(got.size(), 3001u);
  EXPECT_EQ(got[0].relative, "f00000.pdf");
  EXPECT_EQ(got[2999].relative, "f02999.pdf");
  EXPECT_EQ(got[3000].path, deep + ".pdf");
  for (size_t i = 1; i < got.size(); ++i) ASSERT_LT(got[i - 1].relative, got[i].relative);
}

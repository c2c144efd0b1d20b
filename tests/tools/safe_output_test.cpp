// The tool's file writing: a target replaced only by a finished copy, links written through,
// backups kept, and every failure (a full disk, a broken pipe, a folder where a file should be)
// reported with the system's reason and nothing left behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "safe_output.h"
#include "signal_cleanup.h"
#include "support/pdf_builder.h"
#include "support/test_paths.h"

namespace {

namespace fs = std::filesystem;

// Lists the bare entry names of dir, hidden ones included, sorted so each test can compare with a
// fixed vector whatever order the directory iterator yields.
std::vector<std::string> names_in(const std::string &dir) {
  std::vector<std::string> names;
  for (const fs::directory_entry &entry : fs::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Keeps only the permission bits (mask 07777: set-id, sticky and rwx), so the result compares
// directly with values such as 0640; a path stat cannot reach gives 0, which no case here expects.
mode_t mode_of(const std::string &path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// lstat looks at the link itself rather than what it points to, so a dangling link still counts; a
// missing path gives false.
bool is_link(const std::string &path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Runs body in a forked child (for what must not touch this process: resource limits, its
// standard streams, its signal dispositions) and returns what body returned. in_parent runs
// here meanwhile, e.g. to feed the child's standard input.
std::string in_child(const std::function<std::string()> &body,
                     const std::function<void()> &in_parent = [] {}) {
  // The pipe carries the child's answer back; if it cannot be made, "pipe failed" becomes the
  // answer and the caller's comparison shows it.
  int channel[2];
  if (pipe(channel) != 0) return "pipe failed";
  pid_t pid = fork();
  if (pid == 0) {
    close(channel[0]);
    std::string said = body();
    ssize_t ignored = write(channel[1], said.data(), said.size());
    (void)ignored;
    _exit(0);  // no exit handlers: they belong to the test process
  }
  // The parent must drop its copy of the write end, or the read loop below would never see end of
  // file and would hang after the child exits.
  close(channel[1]);
  // in_parent runs before the parent starts reading, so a child that blocks reading standard input
  // (the spool test) is fed while it works.
  in_parent();
  std::string said;
  char chunk[512];
  ssize_t n;
  while ((n = read(channel[0], chunk, sizeof chunk)) > 0) said.append(chunk, static_cast<size_t>(n));
  close(channel[0]);
  int status = 0;
  // The child is reaped only after its answer is read to the end; one killed by a signal, such as
  // SIGXFSZ or SIGPIPE left at its default action, yields the signal number instead of an answer.
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status)) return "child died with signal " + std::to_string(WTERMSIG(status));
  return said;
}

// Stops at the first step that fails, so why holds that step's reason; an empty backup_suffix is
// what commit gets when no backup is wanted.
bool write_whole(atomic_file &f, const std::string &target, const std::string &bytes,
                 std::string *why, const std::string &backup_suffix = "") {
  return f.open(target, why) && f.write(bytes.data(), bytes.size(), why) &&
         f.commit(why, backup_suffix);
}

TEST(AtomicFile, ReplacesTheTargetOnlyOnCommit) {
  std::string dir = scratch_dir(), target = dir + "/out.pdf", why;
  ASSERT_TRUE(write_file(target, "old"));
  atomic_file f;
  ASSERT_TRUE(f.open(target, &why)) << why;
  ASSERT_TRUE(f.write("new copy", 8, &why)) << why;
  EXPECT_EQ(read_file(target), "old");
  std::vector<std::string> during = names_in(dir);
  ASSERT_EQ(during.size(), 2u);
  // The temporary copy sorts first because '.' comes before 'o' in byte order, so during[0] is the
  // copy and during[1] is the untouched out.pdf.
  EXPECT_EQ(during[0].rfind(".out.pdf.", 0), 0u) << during[0];
  ASSERT_TRUE(f.commit(&why)) << why;
  EXPECT_EQ(read_file(target), "new copy");
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"out.pdf"});
}

TEST(AtomicFile, AnUncommittedCopyLeavesNoTrace) {
  for (bool existing : {false, true}) {
    std::string dir = scratch_dir(), target = dir + "/out.pdf", why;
    if (existing) {
      ASSERT_TRUE(write_file(target, "old"));
    }
    {
      atomic_file f;
      ASSERT_TRUE(f.open(target, &why)) << why;
      ASSERT_TRUE(f.write("half", 4, &why)) << why;
    }
    EXPECT_EQ(names_in(dir), existing ? std::vector<std::string>{"out.pdf"} : std::vector<std::string>{});
    if (existing) {
      EXPECT_EQ(read_file(target), "old");
    }
  }
}

// A new file's mode is 0666 with the umask bits removed: 0666 & ~022 = 0644 and 0666 & ~077 =
// 0600; an existing file keeps its own bits whatever the umask.
TEST(AtomicFile, AnExistingTargetKeepsItsBitsANewOneFollowsTheUmask) {
  struct bits_case {
    mode_t existing;  // 0: no file before
    mode_t umask_value;
    mode_t expected;
  };
  const bits_case cases[] = {
      {0640, 022, 0640}, {0604, 077, 0604}, {0755, 022, 0755}, {0, 022, 0644}, {0, 077, 0600}};
  for (const bits_case &c : cases) {
    std::string dir = scratch_dir(), target = dir + "/out.pdf", why;
    if (c.existing) {
      ASSERT_TRUE(write_file(target, "old"));
      ASSERT_EQ(chmod(target.c_str(), c.existing), 0);
    }
    // The umask belongs to the whole process, so it is restored before the ASSERT below can return
    // early and leave it changed for later tests.
    mode_t saved = umask(c.umask_value);
    atomic_file f;
    bool written = write_whole(f, target, "new", &why);
    umask(saved);
    ASSERT_TRUE(written) << why;
    EXPECT_EQ(mode_of(target), c.expected) << std::oct << c.existing << " " << c.umask_value;
  }
}

TEST(AtomicFile, WritesThroughAChainOfLinksAndTheLinksStay) {
  std::string dir = scratch_dir(), why, target;
  fs::create_directories(dir + "/real");
  fs::create_directories(dir + "/links");
  ASSERT_TRUE(write_file(dir + "/real/doc.pdf", "old"));
  ASSERT_EQ(symlink("../real/doc.pdf", (dir + "/links/second").c_str()), 0);
  ASSERT_EQ(symlink("links/second", (dir + "/first").c_str()), 0);

  ASSERT_TRUE(output_target(dir + "/first", &target, &why)) << why;
  // second holds "../real/doc.pdf", read relative to dir/links, so the resolved name keeps
  // "links/.." without normalising; same_file confirms it is still the real file.
  EXPECT_EQ(target, dir + "/links/../real/doc.pdf");
  EXPECT_TRUE(same_file(target, dir + "/real/doc.pdf"));

  atomic_file f;
  ASSERT_TRUE(write_whole(f, dir + "/first", "new", &why)) << why;
  EXPECT_TRUE(is_link(dir + "/first"));
  EXPECT_TRUE(is_link(dir + "/links/second"));
  EXPECT_EQ(read_file(dir + "/real/doc.pdf"), "new");
  // Neither a temporary nor a backup remains in any of the three folders, and both links are still
  // links after the write went through them.
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"first", "links", "real"}));
  EXPECT_EQ(names_in(dir + "/links"), std::vector<std::string>{"second"});
  EXPECT_EQ(names_in(dir + "/real"), std::vector<std::string>{"doc.pdf"});
}

TEST(AtomicFile, ADanglingLinkGetsItsTargetMade) {
  std::string dir = scratch_dir(), why, target;
  // out.pdf points at made.pdf, which does not exist yet; the write creates made.pdf and leaves
  // out.pdf a link.
  ASSERT_EQ(symlink("made.pdf", (dir + "/out.pdf").c_str()), 0);
  ASSERT_TRUE(output_target(dir + "/out.pdf", &target, &why)) << why;
  EXPECT_EQ(target, dir + "/made.pdf");
  atomic_file f;
  ASSERT_TRUE(write_whole(f, dir + "/out.pdf", "new", &why)) << why;
  EXPECT_TRUE(is_link(dir + "/out.pdf"));
  EXPECT_EQ(read_file(dir + "/made.pdf"), "new");
}

TEST(AtomicFile, ALinkLoopIsRefused) {
  std::string dir = scratch_dir(), why, target;
  ASSERT_EQ(symlink("b.pdf", (dir + "/a.pdf").c_str()), 0);
  ASSERT_EQ(symlink("a.pdf", (dir + "/b.pdf").c_str()), 0);
  EXPECT_FALSE(output_target(dir + "/a.pdf", &target, &why));
  EXPECT_EQ(why, "cannot write " + dir + "/a.pdf: Too many levels of symbolic links");
  atomic_file f;
  // The third argument replaces the full path in the message, which is why 678 says "a.pdf" while
  // 675 names the whole path.
  EXPECT_FALSE(f.open(dir + "/a.pdf", &why, "a.pdf"));
  EXPECT_EQ(why, "cannot write a.pdf: Too many levels of symbolic links");
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"a.pdf", "b.pdf"}));
}

TEST(AtomicFile, ATargetThatCannotBeAFileIsRefusedWithTheReason) {
  std::string dir = scratch_dir();
  ASSERT_TRUE(write_file(dir + "/plain", "x"));
  struct refusal {
    std::string target;
    std::string reason;
  };
  // A folder, a character device, a missing parent folder and a plain file used as a folder; the
  // device's reason is the tool's own wording rather than a system message.
  const refusal cases[] = {
      {dir, "Is a directory"},
      {"/dev/null", "not a regular file"},
      {dir + "/missing/out.pdf", "No such file or directory"},
      {dir + "/plain/out.pdf", "Not a directory"},
  };
  for (const refusal &c : cases) {
    atomic_file f;
    std::string why;
    EXPECT_FALSE(f.open(c.target, &why));
    EXPECT_EQ(why, "cannot write " + c.target + ": " + c.reason);
  }
  // Confirms /dev/null really is a character device here, so the second case tests what it claims.
  struct stat st {};
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"plain"});
}

TEST(AtomicFile, AFolderWithoutWritePermissionGivesTheReason) {
  // Root ignores folder permissions, so the refusal could not happen; 0555 takes away write
  // permission, and 714 gives it back so the folder is writable again afterwards.
  if (geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
  std::string dir = scratch_dir(), why;
  ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
  atomic_file f;
  EXPECT_FALSE(f.open(dir + "/out.pdf", &why, "out.pdf"));
  EXPECT_EQ(why, "cannot write out.pdf: Permission denied");
  chmod(dir.c_str(), 0755);
}

TEST(SameFile, NamesOfOneFileHoweverSpelled) {
  std::string dir = scratch_dir();
  ASSERT_TRUE(write_file(dir + "/a.pdf", "a"));
  ASSERT_TRUE(write_file(dir + "/other.pdf", "a"));
  ASSERT_EQ(link((dir + "/a.pdf").c_str(), (dir + "/hard.pdf").c_str()), 0);
  ASSERT_EQ(symlink("a.pdf", (dir + "/soft.pdf").c_str()), 0);
  struct pair_case {
    std::string other;
    bool same;
  };
  // The same file spelled with ".", with "..", through a hard link and through a symbolic link all
  // match; a different file with equal contents and a missing file do not.
  const pair_case cases[] = {
      {dir + "/a.pdf", true},       {dir + "/./a.pdf", true},     {dir + "/../" + fs::path(dir).filename().string() + "/a.pdf", true},
      {dir + "/hard.pdf", true},    {dir + "/soft.pdf", true},    {dir + "/other.pdf", false},
      {dir + "/missing.pdf", false},
  };
  for (const pair_case &c : cases) EXPECT_EQ(same_file(dir + "/a.pdf", c.other), c.same) << c.other;
  // A missing file does not match even itself.
  EXPECT_FALSE(same_file(dir + "/missing.pdf", dir + "/missing.pdf"));
}

TEST(AtomicFile, ABackupKeepsTheOriginalAndReplacesAnOlderOne) {
  std::string dir = scratch_dir(), target = dir + "/out.pdf", why;
  ASSERT_TRUE(write_file(target, "first"));
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  {
    atomic_file f;
    // The first backup takes the old contents "first" with the original's mode 0640, as 745 and
    // 746 check.
    ASSERT_TRUE(write_whole(f, target, "second", &why, ".bak")) << why;
  }
  EXPECT_EQ(read_file(target), "second");
  EXPECT_EQ(read_file(target + ".bak"), "first");
  EXPECT_EQ(mode_of(target + ".bak"), 0640u);
  {
    atomic_file f;
    // A second backup write replaces the older backup, so out.pdf.bak then holds "second" and only
    // two files remain.
    ASSERT_TRUE(write_whole(f, target, "third", &why, ".bak")) << why;
  }
  EXPECT_EQ(read_file(target), "third");
  EXPECT_EQ(read_file(target + ".bak"), "second");
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"out.pdf", "out.pdf.bak"}));

  std::string fresh = dir + "/new.pdf";
  atomic_file f;
  // With no earlier file there is nothing to back up, so no .bak appears.
  ASSERT_TRUE(write_whole(f, fresh, "only", &why, ".bak")) << why;
  EXPECT_FALSE(fs::exists(fresh + ".bak"));
}

// RLIMIT_FSIZE stands in for a full disk: the write that crosses it fails with EFBIG (SIGXFSZ
// being ignored, as the tool's handlers set it).
TEST(AtomicFile, AFullDiskGivesTheSystemsReasonAndLeavesNothing) {
  for (bool existing : {false, true}) {
    std::string dir = scratch_dir(), target = dir + "/out.pdf";
    if (existing) {
      ASSERT_TRUE(write_file(target, "old"));
    }
    std::string said = in_child([&] {
      install_cleanup_handlers();
      // 4096 bytes is far below the 64 KiB written next, so that write must cross the limit.
      rlimit limit{4096, 4096};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("setrlimit failed");
      std::string big(64 * 1024, 'x'), why;
      atomic_file f;
      // The short name makes the expected message independent of the scratch folder's path.
      if (!f.open(target, &why, "out.pdf")) return "open: " + why;
      if (f.write(big.data(), big.size(), &why)) return std::string("the write went through");
      return why;
    });
    EXPECT_EQ(said, "cannot write out.pdf: File too large");
    // After the failed write, the temporary copy is gone and an existing target is unchanged.
    EXPECT_EQ(names_in(dir), existing ? std::vector<std::string>{"out.pdf"} : std::vector<std::string>{});
    if (existing) {
      EXPECT_EQ(read_file(target), "old");
    }
  }
}

TEST(WriteStdout, AFailedWriteGivesTheSystemsReason) {
  struct sink_case {
    std::function<int()> open_sink;  // a descriptor to stand as standard output
    std::string reason;
  };
  // /dev/full fails every write with ENOSPC; the second sink is a pipe whose only read end is
  // closed, so writing to it gives EPIPE.
  const sink_case cases[] = {
      {[] { return open("/dev/full", O_WRONLY); }, "No space left on device"},
      {[] {
         int ends[2];
         if (pipe(ends) != 0) return -1;
         close(ends[0]);
         return ends[1];
       },
       "Broken pipe"},
  };
  for (const sink_case &c : cases) {
    std::string said = in_child([&] {
      // The expected "Broken pipe" holds only if the child survives the write, which the test
      // expects once these handlers are installed.
      install_cleanup_handlers();
      int fd = c.open_sink();
      // dup2 replaces descriptor 1 in the child only; the test process's standard output is
      // untouched.
      if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) return std::string("no sink");
      std::string why;
      return write_stdout("%PDF-1.7\n", 9, &why) ? std::string("the write went through") : why;
    });
    EXPECT_EQ(said, "cannot write standard output: " + c.reason);
  }
}

TEST(MakeFolders, MakesEveryMissingFolderOrSaysWhyNot) {
  std::string dir = scratch_dir(), why;
  // The doubled slash and, at 818, a trailing slash on a folder that already exists are both
  // accepted.
  EXPECT_TRUE(make_folders(dir + "/a/b//c", &why)) << why;
  EXPECT_TRUE(fs::is_directory(dir + "/a/b/c"));
  EXPECT_TRUE(make_folders(dir + "/a/b/c/", &why)) << why;

  ASSERT_TRUE(write_file(dir + "/plain", "x"));
  EXPECT_FALSE(make_folders(dir + "/plain/sub", &why));
  EXPECT_EQ(why, "cannot create folder " + dir + "/plain/sub: Not a directory");
  EXPECT_FALSE(make_folders(dir + "/plain", &why));
  EXPECT_EQ(why, "cannot create folder " + dir + "/plain: Not a directory");

  if (geteuid() != 0) {
    ASSERT_EQ(chmod((dir + "/a").c_str(), 0555), 0);
    EXPECT_FALSE(make_folders(dir + "/a/other/deeper", &why));
    // The reason names the whole requested path, although the failure happens at dir/a/other.
    EXPECT_EQ(why, "cannot create folder " + dir + "/a/other/deeper: Permission denied");
    chmod((dir + "/a").c_str(), 0755);
  }
}

TEST(StdinSpool, APipeBecomesAFileThatGoesWithTheSpool) {
  std::string dir = scratch_dir();
  std::string data;
  // 300000 bytes of varied values, more than one pipe buffer holds, so the child must read while
  // the parent writes.
  for (uint32_t i = 0; i < 300000; ++i) data += static_cast<char>((i * 7919u) >> 3);
  int feed[2];
  ASSERT_EQ(pipe(feed), 0);
  std::string said = in_child(
      [&] {
        // The child drops its inherited write end; otherwise its standard input would never reach
        // end of file after the parent closes its end.
        close(feed[1]);
        dup2(feed[0], STDIN_FILENO);
        close(feed[0]);
        // Points the spool at the scratch folder, so 851 and 864 can check where it was made and
        // that it is gone.
        setenv("TMPDIR", dir.c_str(), 1);
        std::string why, path;
        {
          stdin_spool spool;
          if (!spool.open(&why)) return why;
          path = spool.path();
          if (path.rfind(dir + "/", 0) != 0) return "spooled outside TMPDIR: " + path;
          if (read_file(path) != data) return std::string("the spool differs from the input");
          if (mode_of(path) != 0600) return std::string("the spool is not private");
        }
        // Once the spool's block ends, its file must no longer exist; the parent then also finds
        // the folder empty.
        return access(path.c_str(), F_OK) == 0 ? std::string("the spool stayed") : std::string("ok");
      },
      [&] {
        close(feed[0]);
        ssize_t ignored = write(feed[1], data.data(), data.size());
        (void)ignored;
        // Closing the write end gives the child end of file on its standard input.
        close(feed[1]);
      });
  EXPECT_EQ(said, "ok");
  EXPECT_EQ(names_in(dir), std::vector<std::string>{});
}

TEST(CheckReadableFile, OnlyAReadableRegularFilePasses) {
  std::string dir = scratch_dir(), why;
  ASSERT_TRUE(write_file(dir + "/doc.pdf", "%PDF-1.7"));
  ASSERT_EQ(mkfifo((dir + "/fifo.pdf").c_str(), 0644), 0);
  fs::create_directories(dir + "/folder.pdf");
  EXPECT_TRUE(check_readable_file(dir + "/doc.pdf", &why)) << why;
  struct refusal {
    std::string path;
    std::string reason;
  };
  std::vector<refusal> cases = {
      {dir + "/fifo.pdf", "not a regular file"},
      {dir + "/folder.pdf", "Is a directory"},
      {dir + "/missing.pdf", "No such file or directory"},
      {"/dev/null", "not a regular file"},
  };
  // Root can open a file of mode 0, so the permission case is added only for other users.
  if (geteuid() != 0) {
    ASSERT_TRUE(write_file(dir + "/locked.pdf", "%PDF-1.7"));
    ASSERT_EQ(chmod((dir + "/locked.pdf").c_str(), 0), 0);
    cases.push_back({dir + "/locked.pdf", "Permission denied"});
  }
  for (const refusal &c : cases) {
    EXPECT_FALSE(check_readable_file(c.path, &why));
    // The prefix here is "cannot open", unlike the "cannot write" of the output checks.
    EXPECT_EQ(why, "cannot open " + c.path + ": " + c.reason);
  }
}

}  // namespace

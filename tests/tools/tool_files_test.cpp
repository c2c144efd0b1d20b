// The tool over real folders and awkward names: outputs that may not destroy inputs, folders
// walked in order, worker processes, standard input and output, names that are not UTF-8,
// failing writes, and the messages and exit statuses a script relies on.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/pdf_builder.h"
#include "support/test_paths.h"

namespace {

// A word for the shell, whatever bytes it holds.
std::string sh(const std::string &word) {
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct outcome {
  int status = 0;
  std::string out, err;
};

// Runs the tool through the shell with stdin/stdout redirections as written in extra.
outcome tool(const std::string &args, const std::string &dir, const std::string &extra = "") {
  outcome o;
  const std::string err_file = dir + "/.stderr";
  o.status = run_command(sh(tool_path()) + " " + args + " 2>" + sh(err_file) + " " + extra, &o.out);
  o.err = read_file(err_file);
  ::unlink(err_file.c_str());
  return o;
}

std::vector<std::string> names_in(const std::string &dir) {
  std::vector<std::string> names;
  if (DIR *d = ::opendir(dir.c_str())) {
    while (dirent *e = ::readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool is_symlink(const std::string &path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

class ToolFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = scratch_dir();
    // Page 1 text, page 2 blank: [2] under either rule.
    doc = simple_pdf({"BT /F1 12 Tf 72 700 Td (Hi) Tj ET", ""});
    plain = simple_pdf({"BT /F1 12 Tf 72 700 Td (Hi) Tj ET"});
    ASSERT_TRUE(write_file(dir + "/a.pdf", doc));
  }
  std::string dir, doc, plain;
};

// However the output names the input, remove refuses to write over it, and the input is
// untouched; report refuses a PDF name or an input as its output.
TEST_F(ToolFiles, OutputsNeverReplaceInputs) {
  const std::string a = dir + "/a.pdf";
  ASSERT_EQ(::link(a.c_str(), (dir + "/hard.pdf").c_str()), 0);
  ASSERT_EQ(::symlink("a.pdf", (dir + "/link.pdf").c_str()), 0);
  ASSERT_EQ(::symlink("link.pdf", (dir + "/chain.pdf").c_str()), 0);
  const std::string cases[] = {
      "remove " + sh(a) + " " + sh(a),
      "remove " + sh(a) + " " + sh(dir + "/./a.pdf"),
      "remove " + sh(a) + " " + sh(dir + "/hard.pdf"),
      "remove " + sh(a) + " " + sh(dir + "/chain.pdf"),
      "remove " + sh(dir + "/link.pdf") + " " + sh(a),
      "report -o " + sh(dir + "/out.PDF") + " " + sh(a),
      "report -o " + sh(dir + "/hard.pdf") + " " + sh(a),
  };
  for (const std::string &c : cases) {
    const outcome o = tool(c, dir);
    EXPECT_EQ(o.status, 2) << c;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 2) << c << "\n" << o.err;
    EXPECT_NE(o.err.find("try 'leafsift help "), std::string::npos) << o.err;
  }
  EXPECT_EQ(read_file(a), doc);
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"a.pdf", "chain.pdf", "hard.pdf", "link.pdf"}));

  // A report whose input happens to be called .html is still an input.
  ASSERT_TRUE(write_file(dir + "/in.html", doc));
  EXPECT_EQ(tool("report -o " + sh(dir + "/in.html") + " " + sh(dir + "/in.html"), dir).status, 2);
  EXPECT_EQ(read_file(dir + "/in.html"), doc);
}

// An OUT that is a symbolic link is written through: the link stays, its target gets the copy.
TEST_F(ToolFiles, SymlinkOutputIsWrittenThrough) {
  ASSERT_TRUE(write_file(dir + "/target.pdf", "old"));
  ASSERT_EQ(::symlink("target.pdf", (dir + "/out.pdf").c_str()), 0);
  const outcome o = tool("remove " + sh(dir + "/a.pdf") + " " + sh(dir + "/out.pdf"), dir);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(is_symlink(dir + "/out.pdf"));
  EXPECT_EQ(tool("detect " + sh(dir + "/target.pdf"), dir).out, dir + "/target.pdf\t[]\n");
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"a.pdf", "out.pdf", "target.pdf"}));
}

// --in-place replaces each file by its copy, keeps the original under --backup, and leaves a
// file with nothing to remove exactly as it was.
TEST_F(ToolFiles, InPlaceWithBackup) {
  ASSERT_TRUE(write_file(dir + "/b.pdf", plain));
  ASSERT_TRUE(write_file(dir + "/a.pdf.orig", "an older backup"));
  const outcome o = tool("remove --in-place --backup .orig " + sh(dir), dir);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "{\"file\":" + std::string("\"") + dir + "/a.pdf\",\"output\":\"" + dir +
                       "/a.pdf\",\"before\":2,\"after\":1,\"removed\":[2]}\n"
                       "{\"file\":\"" + dir + "/b.pdf\",\"output\":\"" + dir +
                       "/b.pdf\",\"before\":1,\"after\":1,\"removed\":[]}\n");
  EXPECT_EQ(read_file(dir + "/a.pdf.orig"), doc);
  EXPECT_EQ(read_file(dir + "/b.pdf"), plain);
  EXPECT_EQ(tool("detect " + sh(dir + "/a.pdf"), dir).out, dir + "/a.pdf\t[]\n");
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"a.pdf", "a.pdf.orig", "b.pdf"}));
}

// Folders are walked recursively for *.pdf in any case, in sorted order; the answers come in
// that order whatever the number of workers; --out-dir mirrors the folder.
TEST_F(ToolFiles, FoldersAndJobs) {
  const std::string in = dir + "/in";
  ASSERT_EQ(::mkdir(in.c_str(), 0777), 0);
  ASSERT_EQ(::mkdir((in + "/sub").c_str(), 0777), 0);
  ASSERT_TRUE(write_file(in + "/b.pdf", doc));
  ASSERT_TRUE(write_file(in + "/A.PDF", plain));
  ASSERT_TRUE(write_file(in + "/sub/c.pdf", doc));
  ASSERT_TRUE(write_file(in + "/notes.txt", "not a pdf"));
  const std::string want = in + "/A.PDF\t[]\n" + in + "/b.pdf\t[2]\n" + in + "/sub/c.pdf\t[2]\n";
  for (const char *jobs : {"-j 1", "-j 3", ""}) {
    const outcome o = tool(std::string("detect ") + jobs + " " + sh(in), dir);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, want) << jobs;
    EXPECT_EQ(o.err, "") << "no progress off a terminal";
  }
  const outcome o = tool("remove -q --out-dir " + sh(dir + "/out") + " " + sh(in) + " " +
                             sh(dir + "/a.pdf"), dir);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(names_in(dir + "/out"), (std::vector<std::string>{"A.PDF", "a.pdf", "b.pdf", "sub"}));
  EXPECT_EQ(tool("detect " + sh(dir + "/out/sub/c.pdf"), dir).out, dir + "/out/sub/c.pdf\t[]\n");
  EXPECT_EQ(names_in(in), (std::vector<std::string>{"A.PDF", "b.pdf", "notes.txt", "sub"}));

  // Two inputs that would land on one output: the second is refused, not overwritten.
  ASSERT_EQ(::mkdir((dir + "/other").c_str(), 0777), 0);
  ASSERT_TRUE(write_file(dir + "/other/b.pdf", plain));
  const outcome twice = tool("remove --out-dir " + sh(dir + "/o2") + " " + sh(in + "/b.pdf") +
                                 " " + sh(dir + "/other/b.pdf"), dir);
  EXPECT_EQ(twice.status, 1);
  EXPECT_NE(twice.err.find("would overwrite"), std::string::npos) << twice.err;
  EXPECT_EQ(tool("detect " + sh(dir + "/o2/b.pdf"), dir).out, dir + "/o2/b.pdf\t[]\n");
}

// A folder of many files with entries that cannot be read: each bad entry is told, the rest
// answered in order, exit 1.
TEST_F(ToolFiles, ManyFilesAndBadEntries) {
  const std::string in = dir + "/many";
  ASSERT_EQ(::mkdir(in.c_str(), 0777), 0);
  const int n = 2000;
  for (int i = 0; i < n; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/f%04d.pdf", i);
    ASSERT_TRUE(write_file(in + name, i % 2 ? doc : plain));
  }
  ASSERT_EQ(::symlink("nowhere.pdf", (in + "/f0005x.pdf").c_str()), 0);  // dangling
  ASSERT_EQ(::mkfifo((dir + "/fifo.pdf").c_str(), 0666), 0);
  const outcome o = tool("detect -j 2 --json " + sh(in) + " " + sh(dir + "/fifo.pdf"), dir);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(std::count(o.out.begin(), o.out.end(), '\n'), n + 2);
  EXPECT_NE(o.out.find("{\"file\":\"" + in + "/f0005x.pdf\",\"error\":\"cannot open " + in +
                       "/f0005x.pdf: No such file or directory\"}\n{\"file\":\"" + in +
                       "/f0006.pdf\",\"blank\":[]}\n"),
            std::string::npos)
      << o.out.substr(0, 600);
  EXPECT_NE(o.out.find("\"error\":\"cannot open " + dir + "/fifo.pdf: not a regular file\"}\n"),
            std::string::npos);
  EXPECT_EQ(o.out.rfind("{\"file\":\"" + in + "/f0000.pdf\",\"blank\":[]}\n", 0), 0u);
}

// Names with spaces, newlines, a leading dash and bytes that are not UTF-8: the JSON is valid
// UTF-8 and gives the bytes back as Python's surrogateescape reads them.
TEST_F(ToolFiles, AwkwardNames) {
  const std::string names[] = {"with space.pdf", "new\nline.pdf", "-dash.pdf",
                               "caf\xc3\xa9.pdf", "bad\xff\xfe.pdf"};
  std::string args = "detect --json --";
  for (const std::string &n : names) {
    ASSERT_TRUE(write_file(dir + "/" + n, doc));
    args += " " + sh(n);
  }
  // Run from the folder, so that the names stand as given, a leading dash among them.
  outcome in_dir;
  in_dir.status = run_command("cd " + sh(dir) + " && " + sh(tool_path()) + " " + args, &in_dir.out);
  EXPECT_EQ(in_dir.status, 0);
  EXPECT_EQ(in_dir.out,
            "{\"file\":\"with space.pdf\",\"blank\":[2]}\n"
            "{\"file\":\"new\\nline.pdf\",\"blank\":[2]}\n"
            "{\"file\":\"-dash.pdf\",\"blank\":[2]}\n"
            "{\"file\":\"caf\xc3\xa9.pdf\",\"blank\":[2]}\n"
            "{\"file\":\"bad\\udcff\\udcfe.pdf\",\"blank\":[2]}\n");
}

// "-" reads the PDF from standard input and writes the copy to standard output; the counts
// then go to standard error.
TEST_F(ToolFiles, StandardInputAndOutput) {
  const std::string a = dir + "/a.pdf";
  EXPECT_EQ(tool("detect -", dir, "< " + sh(a)).out, "-\t[2]\n");
  const outcome o = tool("remove - -", dir, "< " + sh(a) + " > " + sh(dir + "/copy.pdf"));
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "{\"before\":2,\"after\":1,\"removed\":[2]}\n");
  EXPECT_EQ(tool("detect " + sh(dir + "/copy.pdf"), dir).out, dir + "/copy.pdf\t[]\n");
  const outcome bad = tool("detect --json -", dir, "< /dev/null");
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out.rfind("{\"file\":\"-\",\"error\":", 0), 0u) << bad.out;
  EXPECT_EQ(bad.out.find("/tmp"), std::string::npos) << "the spool's name is not shown";
  EXPECT_EQ(tool("detect - -", dir, "< " + sh(a)).status, 2);
}

// Writes that fail give the system's reason, exit 1, and leave nothing behind: a file larger
// than the process may write (as on a full disk), standard output on a full device, and an
// output folder that cannot be made.
TEST_F(ToolFiles, FailingWrites) {
  // Twenty pages of text make a copy far larger than the one 512-byte block allowed below.
  const std::string a = dir + "/a.pdf";
  ASSERT_TRUE(write_file(dir + "/twenty.pdf",
                         simple_pdf(std::vector<std::string>(20, "BT /F1 12 Tf 72 700 Td (Hi) Tj ET"))));
  const std::string out = dir + "/out";
  ASSERT_EQ(::mkdir(out.c_str(), 0777), 0);
  outcome o;
  o.status = run_command("ulimit -f 1; " + sh(tool_path()) + " remove " + sh(dir + "/twenty.pdf") + " " +
                             sh(out + "/big.pdf") + " 2>" + sh(dir + "/err"),
                         &o.out);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(read_file(dir + "/err"), "leafsift: cannot write " + out + "/big.pdf: File too large\n");
  EXPECT_TRUE(names_in(out).empty());

  o = tool("remove " + sh(a) + " -", dir, "> /dev/full");
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("cannot write standard output: No space left on device"), std::string::npos)
      << o.err;

  ASSERT_TRUE(write_file(dir + "/file", "x"));
  o = tool("remove " + sh(a) + " " + sh(dir + "/file/copy.pdf"), dir);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "leafsift: cannot write " + dir + "/file/copy.pdf: Not a directory\n");
  o = tool("remove --out-dir " + sh(dir + "/file/sub") + " " + sh(a), dir);
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("cannot create folder " + dir + "/file/sub: Not a directory"),
            std::string::npos)
      << o.err;
  EXPECT_EQ(read_file(a), doc);
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"a.pdf", "err", "file", "out", "twenty.pdf"}));
}

// On a terminal a progress line shows files done of files and the current file, cut to the
// terminal's width so that a long name never wraps into lines that stay behind; -q and a
// standard error that is not a terminal show none (ToolFiles.FoldersAndJobs).
TEST_F(ToolFiles, ProgressOnlyOnATerminal) {
  if (run_command("command -v script >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "script (util-linux) is not installed: no terminal to show progress on";
  const std::string long_name = dir + "/" + std::string(150, 'n') + ".pdf";
  ASSERT_TRUE(write_file(long_name, doc));
  const std::string args = "detect " + sh(long_name) + " " + sh(dir + "/a.pdf");
  std::string screen;
  // script gives the tool a terminal (80 columns when it cannot tell) and records what it
  // writes there, standard output and error alike.
  ASSERT_EQ(run_command("script -qec " + sh(sh(tool_path()) + " " + args) + " /dev/null", &screen),
            0);
  EXPECT_NE(screen.find("\r0/2 files, " + dir), std::string::npos) << screen;
  // Each drawing of the line is "\r", the text, then an erase to the line's end.
  for (size_t at = screen.find('\r'); at != std::string::npos; at = screen.find('\r', at + 1)) {
    const size_t end = screen.find("\033[K", at);
    if (end == std::string::npos || screen.find_first_of("\r\n", at + 1) < end) continue;
    EXPECT_LE(end - at - 1, 80u) << screen.substr(at + 1, end - at - 1);
  }
  EXPECT_NE(screen.find(long_name + "\t[2]\r\n"), std::string::npos) << "the answer after a clean line";
  std::string quiet;
  ASSERT_EQ(run_command("script -qec " + sh(sh(tool_path()) + " " + args + " -q") + " /dev/null",
                        &quiet),
            0);
  EXPECT_EQ(quiet.find("\033[K"), std::string::npos) << quiet;
}

// A run stopped by a signal stops its workers, leaves no temporary file behind and ends by
// that signal, as a shell expects; every copy it did write is complete.
TEST_F(ToolFiles, StoppedRunLeavesNoTemporaries) {
  const std::string in = dir + "/in", out = dir + "/out";
  ASSERT_EQ(::mkdir(in.c_str(), 0777), 0);
  const std::string big = simple_pdf(std::vector<std::string>(60, "0 g 100 100 300 300 re f"));
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(write_file(in + "/f" + std::to_string(i) + ".pdf", big));
  std::string status;
  run_command(sh(tool_path()) + " remove -j 2 --out-dir " + sh(out) + " " + sh(in) +
                  " >/dev/null 2>&1 & pid=$!; sleep 0.5; kill -TERM $pid; wait $pid; echo $?",
              &status);
  EXPECT_EQ(status, "143\n") << "killed by SIGTERM";
  for (const std::string &name : names_in(out)) {
    EXPECT_NE(name[0], '.') << "a temporary file was left: " << name;
    EXPECT_EQ(tool("detect -q " + sh(out + "/" + name), dir).status, 0) << name;
  }
  EXPECT_EQ(names_in(in).size(), 40u);
}

// remove --pages LIST removes exactly those pages, whatever the verdicts.
TEST_F(ToolFiles, RemoveNamedPages) {
  const std::string four = dir + "/four.pdf";
  ASSERT_TRUE(write_file(four, simple_pdf({"BT /F1 12 Tf 72 700 Td (1) Tj ET", "",
                                           "BT /F1 12 Tf 72 700 Td (3) Tj ET", ""})));
  outcome o = tool("remove --pages 1,3- " + sh(four) + " " + sh(dir + "/k.pdf"), dir);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "{\"before\":4,\"after\":1,\"removed\":[1,3,4]}\n");
  EXPECT_EQ(tool("detect " + sh(dir + "/k.pdf"), dir).out, dir + "/k.pdf\t[1]\n");
  o = tool("remove --pages 7 " + sh(four) + " " + sh(dir + "/k2.pdf"), dir);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "leafsift: --pages names page 7, past the last page (4) of " + four + "\n");
  o = tool("remove --pages 1-4 " + sh(four) + " " + sh(dir + "/k2.pdf"), dir);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"a.pdf", "four.pdf", "k.pdf"}));
}

// Usage errors are one line naming the option or value, then where help is; help itself is no
// error; exit statuses tell usage, failure and a needed password apart.
TEST_F(ToolFiles, MessagesAndExitStatuses) {
  const std::string a = sh(dir + "/a.pdf");
  struct row {
    std::string args;
    std::string first_line;
  } rows[] = {
      {"detect --bogus " + a, "leafsift: unknown option '--bogus' for detect"},
      {"detect --margin 99 " + a + " " + a, "leafsift: --margin must be from 0 to 50"},
      {"detect -t 0 " + a, "leafsift: -t needs a whole number from 1 to 100, not '0'"},
      {"detect --rule scan -t 95 " + a, "leafsift: -t belongs to the light rule; it cannot go "
                                        "with --rule scan"},
      {"detect -t 95 --speck 2 " + a, "leafsift: --speck belongs to the scan rule; it cannot go "
                                      "with -t"},
      {"detect --rule light --max-ink 2 " + a, "leafsift: --max-ink belongs to the scan rule; it "
                                               "cannot go with --rule light"},
      {"remove --pages 2 -t 90 " + a + " x.pdf", "leafsift: --pages names the pages to remove, "
                                                 "so -t has nothing to judge; give one or the other"},
      {"detect -j 0 " + a, "leafsift: -j needs a number of jobs from 1 to 256, not '0'"},
      {"remove --backup .b " + a + " x.pdf", "leafsift: --backup keeps the original of a file "
                                             "replaced by --in-place; add --in-place"},
      {"report " + a, "leafsift: report needs -o REPORT.html"},
      {"frobnicate", "leafsift: unknown command 'frobnicate'"},
      {"help frobnicate", "leafsift: no help on 'frobnicate'"},
  };
  for (const row &r : rows) {
    const outcome o = tool(r.args, dir);
    EXPECT_EQ(o.status, 2) << r.args;
    EXPECT_EQ(o.err.substr(0, o.err.find('\n')), r.first_line) << r.args;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 2) << o.err;
  }
  for (const char *h : {"help", "--help", "help detect", "detect --help", "remove -h",
                        "help rules"}) {
    const outcome o = tool(h, dir);
    EXPECT_EQ(o.status, 0) << h;
    EXPECT_GT(o.out.size(), 200u) << h;
  }
  EXPECT_NE(tool("detect --help", dir).out.find("usage: leafsift detect"), std::string::npos);

  const outcome missing = tool("detect " + sh(dir + "/none.pdf"), dir);
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "leafsift: cannot open " + dir + "/none.pdf: No such file or directory\n");
}

}  // namespace

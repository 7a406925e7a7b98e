// A central folder copied into a mirror less some of its paths, as the
// wizard replicates a folder with files left out: a real broker and its
// local server beside a central qxd with a classic depot. The copy is one
// command and one change, the paths left out reach neither the mirror nor
// the local stream nor the workspace, and later pulls keep them out.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/sandbox/harness/sandboxtest.h"

namespace {

class ExcludeEndToEnd : public SandboxTest {
 protected:
  // The classic central depot "classic", its workspace cls, and the files.
  void CentralClassic(const Files& files) {
    CentralOk({"depot", "-i"}, "Depot: classic\nType: local\nMap: classic/...\n");
    mkdir(Path("cls").c_str(), 0700);
    CentralOk({"client", "-i"},
              "Client: cls\nOwner: alice\nRoot: " + Path("cls") + "\nView:\n\t//classic/... //cls/...\n", "cls");
    CentralSubmit(files, true, "cls");
  }
  std::string Said(const QxResult& r) { return r.out + r.err; }
  std::string Print(const std::string& file) { return Sandboxed({"print", "-q", file}).out; }
  size_t Lines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }
  size_t SubmittedChanges() { return Lines(Sandboxed({"changes", "-s", "submitted"}).out); }
  // The files of a depot path the sandbox holds at their heads, one a line.
  std::string Held(const std::string& path) { return Sandboxed({"files", "-e", path}).out; }
  std::string BranchView() { return Sandboxed({"branch", "-o", "streams_mirror"}).out; }
  bool InWorkspace(const std::string& rel) {
    struct stat st;
    return stat((ws + "/" + rel).c_str(), &st) == 0;
  }
};

const std::vector<std::pair<std::string, std::string>> kBig = {{"big/f1.txt", "one\n"},       {"big/f2.txt", "two\n"},
                                 {"big/f3.txt", "three\n"},     {"big/skip/s.txt", "skipped\n"},
                                 {"big/keep/k.txt", "kept\n"},  {"other/o.txt", "other\n"},
                                 {"other/x/x.txt", "left out\n"}};

// A new mirror and then an existing one each take a folder less some of its
// paths in one copy and one change; the local stream and the workspace made
// from the mirror lack them too, and a central edit of a path left out does
// not come down with the pull.
TEST_F(ExcludeEndToEnd, AFolderLessSomePathsIsCopiedInOneChangeAndStaysWithoutThem) {
  ASSERT_NO_FATAL_FAILURE(CentralClassic(kBig));
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  ASSERT_EQ(Sandboxed({"remote", "-p", port}).status, 0);
  const size_t before = SubmittedChanges();

  QxResult r = Sandboxed({"copy", "//remote/classic/big/...", "//streams/mirror/classic/big/...",
                          "-//remote/classic/big/f1.txt", "-//remote/classic/big/skip/..."});
  ASSERT_EQ(r.status, 0) << Said(r);
  EXPECT_TRUE(Contains(r.out, "Copying 3 files from '//remote/classic/big/...' to '//streams/mirror'.")) << Said(r);
  EXPECT_EQ(SubmittedChanges(), before + 1) << Sandboxed({"changes"}).out;
  const std::string held = Held("//streams/mirror/...");
  EXPECT_EQ(Lines(held), 3u) << held << Said(r);
  for (const char* rel : {"big/f2.txt#1 ", "big/f3.txt#1 ", "big/keep/k.txt#1 "})
    EXPECT_TRUE(Contains(held, std::string("//streams/mirror/classic/") + rel)) << rel << ": " << held;

  // The existing mirror takes a second folder the same way.
  r = Sandboxed({"copy", "//remote/classic/other/...", "//streams/mirror/classic/other/...",
                 "-//remote/classic/other/x/..."});
  ASSERT_EQ(r.status, 0) << Said(r);
  EXPECT_EQ(SubmittedChanges(), before + 2) << Sandboxed({"changes"}).out;
  EXPECT_EQ(Print("//streams/mirror/classic/other/o.txt"), "other\n");
  EXPECT_EQ(Held("//streams/mirror/classic/other/x/..."), "");

  r = Sandboxed({"copy", "//streams/mirror/...", "//streams/local/..."});
  ASSERT_EQ(r.status, 0) << Said(r);
  EXPECT_EQ(SubmittedChanges(), before + 3) << Sandboxed({"changes"}).out;
  for (const char* rel : {"classic/big/f2.txt", "classic/big/f3.txt", "classic/big/keep/k.txt",
                          "classic/other/o.txt"}) {
    EXPECT_EQ(Print(std::string("//streams/local/") + rel), Print(std::string("//streams/mirror/") + rel)) << rel;
    EXPECT_TRUE(InWorkspace(rel)) << rel;
  }
  for (const char* rel : {"classic/big/f1.txt", "classic/big/skip/s.txt", "classic/other/x/x.txt"}) {
    EXPECT_EQ(Held(std::string("//streams/local/") + rel), "") << rel;
    EXPECT_FALSE(InWorkspace(rel)) << rel;
  }

  // Central edits: the one left out stays out of the mirror.
  ASSERT_NO_FATAL_FAILURE(CentralSubmit({{"big/f1.txt", "one more\n"}, {"big/f2.txt", "two more\n"}}, false, "cls"));
  r = Sandboxed({"pull", "//streams/mirror"});
  ASSERT_EQ(r.status, 0) << Said(r);
  EXPECT_EQ(Print("//streams/mirror/classic/big/f2.txt"), "two more\n");
  EXPECT_EQ(Held("//streams/mirror/classic/big/f1.txt"), "");
}

// What cannot be left out is refused before anything changes.
TEST_F(ExcludeEndToEnd, PathsThatCannotBeLeftOutAreRefused) {
  ASSERT_NO_FATAL_FAILURE(CentralClassic(kBig));
  ASSERT_NO_FATAL_FAILURE(CentralStream());
  ASSERT_NO_FATAL_FAILURE(CentralSubmit({{"a.txt", "alpha\n"}}, true));
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  ASSERT_EQ(Sandboxed({"remote", "-p", port}).status, 0);
  QxResult r = Sandboxed({"copy", "//remote/classic/big/...", "//streams/mirror/classic/big/..."});
  ASSERT_EQ(r.status, 0) << Said(r);
  const size_t before = SubmittedChanges();

  const struct {
    std::vector<std::string> args;
    const char* error;
  } refused[] = {
      // Not under the source, new mirror and existing one.
      {{"//remote/classic/other/...", "//streams/other/classic/other/...", "-//remote/classic/big/f1.txt"},
       "Path to leave out '//remote/classic/big/f1.txt' is not under '//remote/classic/other/...'."},
      {{"//remote/classic/other/...", "//streams/mirror/classic/other/...", "-//remote/classic/big/f1.txt"},
       "Path to leave out '//remote/classic/big/f1.txt' is not under '//remote/classic/other/...'."},
      // The mirror holds it already: a line left out would strand it.
      {{"//remote/classic/big/...", "//streams/mirror/classic/big/...", "-//remote/classic/big/f2.txt"},
       "Mirror stream '//streams/mirror' already holds files under '//streams/mirror/classic/big/f2.txt'; "
       "they cannot be left out."},
      // A mirror of a central stream takes the whole stream.
      {{"//remote/depot/main/...", "//streams/main/...", "-//remote/depot/main/a.txt"},
       "A mirror of a central stream takes every path of the stream; it cannot leave out "
       "'//remote/depot/main/a.txt'."},
      // Only a copy from the central server leaves paths out.
      {{"//streams/mirror/...", "//streams/dev/...", "-//streams/mirror/classic/big/f2.txt"},
       "Paths to leave out ('-' arguments after the source and the target) are allowed only in a copy from a "
       "central server into a mirror stream."},
  };
  for (const auto& c : refused) {
    std::vector<std::string> command = {"copy"};
    command.insert(command.end(), c.args.begin(), c.args.end());
    r = Sandboxed(command);
    EXPECT_NE(r.status, 0) << c.args[1];
    EXPECT_TRUE(Contains(r.err, c.error)) << c.args[1] << ": " << Said(r);
  }
  EXPECT_EQ(SubmittedChanges(), before) << Sandboxed({"changes"}).out;
  EXPECT_EQ(Sandboxed({"streams"}).out.find("//streams/other "), std::string::npos) << Sandboxed({"streams"}).out;
  EXPECT_EQ(Sandboxed({"streams"}).out.find("//streams/main "), std::string::npos) << Sandboxed({"streams"}).out;
  EXPECT_EQ(Print("//streams/mirror/classic/big/f2.txt"), "two\n");
}

}  // namespace

// A first mirror less a path, cut at its end by a central server stopped:
// the broker names the same copy, paths left out and all, and that copy
// finishes the mirror without them.
TEST_F(ExcludeEndToEnd, AFirstMirrorLessAPathCutShortIsFinishedByTheSameCopy) {
  ASSERT_NO_FATAL_FAILURE(CentralClassic(kBig));
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  ASSERT_EQ(Sandboxed({"remote", "-p", port}).status, 0);
  CentralOk({"triggers", "-i"}, "Triggers:\n\tcut form-commit client \"" + WriteCentralStopAtSecondRun("cut.sh") + "\"\n");
  const std::vector<std::string> copy = {"copy", "//remote/classic/big/...", "//streams/mirror/classic/big/...",
                                         "-//remote/classic/big/f1.txt"};
  QxResult r = Sandboxed(copy);
  EXPECT_NE(r.status, 0) << Said(r);
  EXPECT_EQ(WaitServerExit(), 0);
  EXPECT_TRUE(Contains(Said(r), "'qx integ //remote/classic/big/... //streams/mirror/classic/big/... "
                                "-//remote/classic/big/f1.txt' again finishes it."))
      << Said(r);
  std::error_code ignored;
  for (const auto& left : std::filesystem::directory_iterator(TempOf("qxd"), ignored))
    std::filesystem::remove_all(left.path(), ignored);
  ASSERT_NO_FATAL_FAILURE(RestartServer());
  CentralOk({"triggers", "-i"}, "Triggers:\n");

  r = Sandboxed(copy);
  EXPECT_EQ(r.status, 0) << Said(r);
  EXPECT_EQ(Lines(Held("//streams/mirror/...")), 4u) << Held("//streams/mirror/...");
  EXPECT_EQ(Held("//streams/mirror/classic/big/f1.txt"), "");
  EXPECT_TRUE(Contains(BranchView(), "-//remote/classic/big/f1.txt //streams/mirror/classic/big/f1.txt"))
      << BranchView();
}

// A sandbox in Unicode mode ("init -C utf8"): its broker talks to its own
// local server in the character set it was made with, so files with
// non-ASCII names are added and submitted there and reach a Unicode
// central server; beside a central server that is not Unicode, "remote"
// refuses.

#include <map>
#include <string>
#include <vector>

#include "tests/sandbox/harness/sandboxtest.h"

namespace {

// "Grüße/naïve café.txt" in UTF-8.
const char kName[] = "Gr\xc3\xbc\xc3\x9f" "e/na\xc3\xafve caf\xc3\xa9.txt";

class UnicodeSandbox : public SandboxTest {
 protected:
  // From here on every program of the test, the broker included, speaks
  // UTF-8.
  void SpeakUtf8() { environment.push_back("QXCHARSET=utf8"); }
  void Ok(const std::vector<std::string>& command) {
    const QxResult r = Sandboxed(command);
    ASSERT_EQ(r.status, 0) << command[0] << ": " << r.out << r.err;
  }
  void UnicodeCentral() {
    KillServer();
    const QxResult mode = QxdMode({"-xi"});
    ASSERT_EQ(mode.status, 0) << mode.out << mode.err;
    RestartServer();
  }
};

TEST_F(UnicodeSandbox, TakesNonAsciiNamesAndSubmitsThemToAUnicodeCentral) {
  ASSERT_NO_FATAL_FAILURE(UnicodeCentral());
  SpeakUtf8();
  CentralStream();
  ASSERT_NO_FATAL_FAILURE(CentralSubmit({{"b.txt", "beta\n"}}, true));
  ASSERT_TRUE(InitSandbox({"-C", "utf8"})) << last.out << last.err;
  EXPECT_EQ(TaggedField(Sandboxed({"info"}, "", true).out, "unicode"), "enabled");

  // In the local stream first.
  WriteTree(std::string("ws/") + kName, "local\n");
  ASSERT_NO_FATAL_FAILURE(Ok({"add", kName}));
  ASSERT_NO_FATAL_FAILURE(Ok({"submit", "-d", "non-ASCII name"}));
  EXPECT_EQ(Sandboxed({"print", "-q", std::string("//streams/local/") + kName}).out, "local\n");

  // Then through a mirror up to the central server.
  ASSERT_NO_FATAL_FAILURE(Ok({"remote", "-p", port}));
  ASSERT_NO_FATAL_FAILURE(Ok({"integ", "//remote/depot/main/...", "//streams/main/..."}));
  ASSERT_NO_FATAL_FAILURE(Ok({"populate", "//streams/main/...", "//streams/dev/..."}));
  WriteTree(std::string("ws/") + kName, "up\n");
  ASSERT_NO_FATAL_FAILURE(Ok({"add", kName}));
  ASSERT_NO_FATAL_FAILURE(Ok({"submit", "-d", "non-ASCII name up"}));
  ASSERT_NO_FATAL_FAILURE(Ok({"copy", "//streams/dev/...", "//streams/main/..."}));
  ASSERT_NO_FATAL_FAILURE(Ok({"submit", "-d", "non-ASCII name to central"}));
  EXPECT_EQ(Central({"print", "-q", std::string("//depot/main/") + kName}).out, "up\n");

  // Stopped and started again, it is the same Unicode sandbox.
  QxResult r = Sandbox({"stop", "-r", sbRoot});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_TRUE(WaitRefuses(brokerPort));
  r = Sandbox({"start", "-r", sbRoot});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_TRUE(WaitAccepts(brokerPort));
  EXPECT_EQ(Sandboxed({"print", "-q", std::string("//streams/dev/") + kName}).out, "up\n");
  WriteTree("ws/after.txt", "after\n");
  ASSERT_NO_FATAL_FAILURE(Ok({"add", "after.txt"}));
  ASSERT_NO_FATAL_FAILURE(Ok({"submit", "-d", "after the start"}));
}

// A 16- or 32-bit set is one of content only: the broker's names, forms
// and output stay in UTF-8, as no argument vector or pipe carries them.
TEST_F(UnicodeSandbox, AWideSetTranslatesContentAndLeavesNamesInUtf8) {
  ASSERT_NO_FATAL_FAILURE(UnicodeCentral());
  environment.push_back("QXCHARSET=utf16");
  CentralStream();
  ASSERT_TRUE(InitSandbox({"-C", "utf16"})) << last.out << last.err;
  const QxResult info = Sandboxed({"info"}, "", true);
  ASSERT_EQ(info.status, 0) << info.out << info.err;
  EXPECT_EQ(TaggedField(info.out, "unicode"), "enabled");
  // "ab\n" in UTF-16 with its byte-order mark.
  const std::string wide("\xff\xfe" "a\0b\0\n\0", 8);
  WriteTree(std::string("ws/") + kName, wide);
  ASSERT_NO_FATAL_FAILURE(Ok({"add", "-t", "unicode", kName}));
  ASSERT_NO_FATAL_FAILURE(Ok({"submit", "-d", "a wide file"}));
  EXPECT_TRUE(Contains(Sandboxed({"files", "//streams/local/..."}).out, kName));
  // Stored as text, given back in the set.
  const std::string back = ReadFile(std::string("ws/") + kName);
  ASSERT_EQ(back, wide);
  ASSERT_EQ(Sandboxed({"sync", "-f", kName}).status, 0) << last.out << last.err;
  EXPECT_EQ(ReadFile(std::string("ws/") + kName), wide);
}

// Beside a case-sensitive central server a sandbox that ignores case checks
// each file a command opens for a case twin, with a preview on the user's
// behalf: a name relative to the user's folder is taken there, wherever
// the broker runs, as in a sandbox that is not Unicode.
class UnicodeSandboxCaseChecked : public UnicodeSandbox {
 protected:
  UnicodeSandboxCaseChecked() { serverOptions = {"-C0"}; }
};

TEST_F(UnicodeSandboxCaseChecked, RelativeNamesAreTakenInTheUsersFolder) {
  ASSERT_NO_FATAL_FAILURE(UnicodeCentral());
  SpeakUtf8();
  CentralStream();
  // Started from the folder above the sandbox's, as a user may.
  ASSERT_TRUE(InitSandbox({"-C", "utf8"}, "")) << last.out << last.err;
  ASSERT_EQ(TaggedField(Sandboxed({"info"}, "", true).out, "caseHandling"), "insensitive");
  WriteTree("ws/a.txt", "a\n");
  WriteTree("ws/sub/b.txt", "b\n");
  WriteTree("ws/sub/c.txt", "c\n");
  const struct {
    std::string dir;  // where the user runs it
    std::vector<std::string> command;
    std::string shown;
  } cases[] = {
      {"ws", {"add", "a.txt", "./sub/b.txt"}, "//streams/local/sub/b.txt#1 - opened for add"},
      {"ws/sub", {"add", "c.txt"}, "//streams/local/sub/c.txt#1 - opened for add"},
      {"ws", {"submit", "-d", "three"}, "submitted."},
      {"ws", {"edit", "a.txt"}, "//streams/local/a.txt#1 - opened for edit"},
      {"ws/sub", {"edit", "./b.txt"}, "//streams/local/sub/b.txt#1 - opened for edit"},
      {"ws/sub", {"delete", "c.txt"}, "//streams/local/sub/c.txt#1 - opened for delete"},
  };
  for (const auto& c : cases) {
    QxOptions in;
    in.dir = c.dir;
    const QxResult r = ViaSandbox(c.command, in);
    EXPECT_EQ(r.status, 0) << c.command[0] << ": " << r.out << r.err;
    EXPECT_TRUE(Contains(r.out, c.shown)) << c.command[0] << ": " << r.out << r.err;
  }
  // A file outside the root is refused naming the file and the root.
  WriteTree("out.txt", "out\n");
  const QxResult out = Sandboxed({"edit", Path("out.txt")});
  EXPECT_NE(out.status, 0);
  EXPECT_TRUE(Contains(out.err, "Path '" + Path("out.txt") + "' is not under client's root '" + ws + "'."))
      << out.out << out.err;
}

TEST_F(UnicodeSandbox, BesideACentralThatIsNotUnicodeRemoteRefuses) {
  CentralStream();
  SpeakUtf8();
  ASSERT_TRUE(InitSandbox({"-C", "utf8"})) << last.out << last.err;
  const QxResult r = Sandboxed({"remote", "-p", port});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(Contains(r.out + r.err, "Remote server is not unicode enabled.")) << r.out << r.err;
  EXPECT_EQ(Sandboxed({"depots"}).out.find("remote"), std::string::npos);
}

// A mirror file whose text the sandbox's character set cannot hold is one
// the workspace never gets: a sync writes the rest and names it, and a
// copy up of her own change, which moves the workspace onto the mirror
// and back, names it again and still takes her change to central. A set
// that holds the text writes it and names nothing.
class NarrowSetSandbox : public UnicodeSandbox, public ::testing::WithParamInterface<const char*> {};

TEST_P(NarrowSetSandbox, ACopyUpTakesHerChangePastAFileHerSetCannotWrite) {
  const std::string charset = GetParam();
  const bool holds = charset == "utf8";
  ASSERT_NO_FATAL_FAILURE(UnicodeCentral());
  SpeakUtf8();
  CentralStream();
  // An emoji: in none of the narrow sets, in UTF-8 of course.
  const std::string lacking = "ok\n\xf0\x9f\x98\x80\n";
  WriteTree("cws/lacktext.txt", lacking);
  CentralOk({"add", "-t", "unicode", "lacktext.txt"}, "", "cws");
  ASSERT_NO_FATAL_FAILURE(CentralSubmit({{"mine.txt", "mine\n"}}, true));
  // The broker and her commands in the set, central's in UTF-8.
  environment.back() = "QXCHARSET=" + charset;
  ASSERT_TRUE(InitSandbox({"-C", charset})) << last.out << last.err;
  const auto inUtf8 = [&](const std::vector<std::string>& command) {
    environment.back() = "QXCHARSET=utf8";
    const QxResult r = Central(command);
    environment.back() = "QXCHARSET=" + charset;
    return r;
  };
  ASSERT_NO_FATAL_FAILURE(Ok({"remote", "-p", port}));
  ASSERT_NO_FATAL_FAILURE(Ok({"integ", "//remote/depot/main/...", "//streams/main/..."}));
  const std::string cannot = "can't write " + Path("ws/lacktext.txt");
  // The populate moves the workspace onto the new stream: the file is
  // named once, with a warning, and the populate is done.
  const QxResult populated = Sandboxed({"populate", "//streams/main/...", "//streams/dev/..."});
  EXPECT_EQ(populated.status, 0) << populated.out << populated.err;
  EXPECT_EQ(CountOf(populated.err, cannot), holds ? 0u : 1u) << populated.out << populated.err;
  const QxResult sync = Sandboxed({"sync", "-f"});
  EXPECT_EQ(Contains(sync.err, cannot), !holds) << sync.out << sync.err;
  EXPECT_EQ(ReadFile("ws/mine.txt"), "mine\n");
  if (holds) {
    EXPECT_EQ(sync.status, 0) << sync.out << sync.err;
    EXPECT_EQ(ReadFile("ws/lacktext.txt"), lacking);
  }
  for (int n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    const std::string text = "mine " + std::to_string(n) + "\n";
    ASSERT_NO_FATAL_FAILURE(Ok({"edit", "mine.txt"}));
    WriteTree("ws/mine.txt", text);
    ASSERT_NO_FATAL_FAILURE(Ok({"submit", "-d", "her own change"}));
    const QxResult up = Sandboxed({"copyup"});
    EXPECT_EQ(up.status, 0) << up.out << up.err;
    EXPECT_EQ(Contains(up.err, cannot), !holds) << up.out << up.err;
    ASSERT_NO_FATAL_FAILURE(Ok({"submit", "-d", "her change to central"}));
    EXPECT_EQ(inUtf8({"print", "-q", "//depot/main/mine.txt"}).out, text);
    EXPECT_EQ(inUtf8({"print", "-q", "//depot/main/lacktext.txt"}).out, lacking);
    // Back on her stream, central's change merged down.
    ASSERT_NO_FATAL_FAILURE(Ok({"switch", "dev"}));
    ASSERT_NO_FATAL_FAILURE(Ok({"mergedown"}));
  }
  // Central edits the file and hers: the merge down merges hers, and takes
  // the file it cannot write from the mirror on the server alone, naming
  // it, leaving nothing open.
  environment.back() = "QXCHARSET=utf8";
  CentralOk({"sync"}, "", "cws");
  ASSERT_NO_FATAL_FAILURE(CentralSubmit({{"lacktext.txt", "ok 2\n\xf0\x9f\x98\x80\n"}, {"mine.txt", "central\n"}}, false));
  environment.back() = "QXCHARSET=" + charset;
  ASSERT_NO_FATAL_FAILURE(Ok({"pull"}));
  const QxResult down = Sandboxed({"mergedown"});
  EXPECT_EQ(down.status, 0) << down.out << down.err;
  EXPECT_EQ(Contains(down.err, "//streams/dev/lacktext.txt was merged down on the server alone"), !holds)
      << down.out << down.err;
  EXPECT_FALSE(Contains(down.err, " - not merged down")) << down.out << down.err;
  EXPECT_EQ(Sandboxed({"print", "-q", "//streams/dev/mine.txt"}).out, "central\n");
  EXPECT_EQ(ReadFile("ws/mine.txt"), "central\n");
  EXPECT_EQ(Sandboxed({"opened"}).out, "");
  // Its text cannot be printed in the set: its revision tells.
  EXPECT_EQ(TaggedField(Sandboxed({"fstat", "//streams/dev/lacktext.txt"}).out, "headRev"), "2");
}

// Central's files whose names her set lacks: the mirror, which is
// Unicode, takes every file at each pull, the ones it held brought up to
// central's revision and the new one added, and a pull after it finds
// nothing left to copy.
TEST_P(NarrowSetSandbox, APullCopiesEveryFileIntoTheMirror) {
  const std::string charset = GetParam();
  ASSERT_NO_FATAL_FAILURE(UnicodeCentral());
  SpeakUtf8();
  CentralStream();
  const std::string emoji = "\xf0\x9f\x98\x80.txt", kanji = "\xe6\x97\xa5\xe6\x9c\xac.txt";  // 😀 日本
  ASSERT_NO_FATAL_FAILURE(CentralSubmit({{emoji, "emoji 1\n"}, {"a.txt", "a 1\n"}}, true));
  environment.back() = "QXCHARSET=" + charset;
  ASSERT_TRUE(InitSandbox({"-C", charset})) << last.out << last.err;
  ASSERT_NO_FATAL_FAILURE(Ok({"remote", "-p", port}));
  ASSERT_NO_FATAL_FAILURE(Ok({"integ", "//remote/depot/main/...", "//streams/main/..."}));
  ASSERT_TRUE(AliceTicketForLocalPort());
  // The mirror's files as the local server holds them, in UTF-8.
  const auto mirror = [&] {
    environment.back() = "QXCHARSET=utf8";
    std::map<std::string, std::string> heads;
    // Outside the workspace, whose settings name her set.
    QxOptions tagged;
    tagged.tagged = true;
    tagged.dir = "";
    for (const auto& r : Records(ViaLocal({"fstat", "-T", "depotFile,headRev", "//streams/main/..."}, tagged).out))
      if (r.count("depotFile")) heads[r.at("depotFile")] = r.count("headRev") ? r.at("headRev") : "";
    environment.back() = "QXCHARSET=" + charset;
    return heads;
  };
  const std::string main = "//streams/main/";
  EXPECT_EQ(mirror(), (std::map<std::string, std::string>{{main + "a.txt", "1"}, {main + emoji, "1"}}));
  environment.back() = "QXCHARSET=utf8";
  ASSERT_NO_FATAL_FAILURE(CentralSubmit({{emoji, "emoji 2\n"}, {"a.txt", "a 2\n"}}, false));
  ASSERT_NO_FATAL_FAILURE(CentralSubmit({{kanji, "kanji 1\n"}}, true));
  environment.back() = "QXCHARSET=" + charset;
  const QxResult pulled = Sandboxed({"pull", "//streams/main"});
  EXPECT_EQ(pulled.status, 0) << pulled.out << pulled.err;
  EXPECT_EQ(mirror(), (std::map<std::string, std::string>{
                          {main + "a.txt", "2"}, {main + emoji, "2"}, {main + kanji, "1"}}))
      << pulled.out << pulled.err;
  const QxResult again = Sandboxed({"pull", "//streams/main"});
  EXPECT_TRUE(Contains(again.out + again.err, "already integrated")) << again.out << again.err;
}

// Her edit of a file and central's edit of it that her set cannot write,
// beside central's edit of another: the merge down merges and submits the
// other, leaves that file out, named, her edit standing in her stream and
// her workspace, nothing left open; a set that holds the text merges both.
TEST_P(NarrowSetSandbox, AMergeDownLeavesOutAMergeHerSetCannotWrite) {
  const std::string charset = GetParam();
  const bool holds = charset == "utf8";
  ASSERT_NO_FATAL_FAILURE(UnicodeCentral());
  SpeakUtf8();
  CentralStream();
  // Text her set translates.
  WriteTree("cws/ok.txt", "one\ntwo\nthree\n");
  CentralOk({"add", "-t", "unicode", "ok.txt"}, "", "cws");
  ASSERT_NO_FATAL_FAILURE(CentralSubmit({{"other.txt", "other\n"}}, true));
  environment.back() = "QXCHARSET=" + charset;
  ASSERT_TRUE(InitSandbox({"-C", charset})) << last.out << last.err;
  ASSERT_NO_FATAL_FAILURE(Ok({"remote", "-p", port}));
  ASSERT_NO_FATAL_FAILURE(Ok({"integ", "//remote/depot/main/...", "//streams/main/..."}));
  const QxResult populated = Sandboxed({"populate", "//streams/main/...", "//streams/dev/..."});
  ASSERT_EQ(populated.status, 0) << populated.out << populated.err;
  ASSERT_NO_FATAL_FAILURE(Ok({"edit", "ok.txt"}));
  WriteTree("ws/ok.txt", "her one\ntwo\nthree\n");
  ASSERT_NO_FATAL_FAILURE(Ok({"submit", "-d", "her edit"}));
  environment.back() = "QXCHARSET=utf8";
  CentralOk({"sync"}, "", "cws");
  ASSERT_NO_FATAL_FAILURE(
      CentralSubmit({{"ok.txt", "one\ntwo\nthree \xf0\x9f\x98\x80\n"}, {"other.txt", "other 2\n"}}, false));
  environment.back() = "QXCHARSET=" + charset;
  ASSERT_NO_FATAL_FAILURE(Ok({"pull"}));
  const QxResult down = Sandboxed({"mergedown"});
  EXPECT_EQ(down.status == 0, holds) << down.out << down.err;
  EXPECT_EQ(Contains(down.err, Path("ws/ok.txt") + " - not merged down"), !holds) << down.out << down.err;
  EXPECT_EQ(CountOf(down.out + down.err, "can't write " + Path("ws/ok.txt")), holds ? 0u : 1u) << down.out << down.err;
  EXPECT_EQ(Sandboxed({"print", "-q", "//streams/dev/other.txt"}).out, "other 2\n");
  EXPECT_EQ(ReadFile("ws/other.txt"), "other 2\n");
  EXPECT_EQ(Sandboxed({"opened"}).out, "") << down.out << down.err;
  if (holds) {
    EXPECT_EQ(ReadFile("ws/ok.txt"), "her one\ntwo\nthree \xf0\x9f\x98\x80\n");
  } else {
    EXPECT_EQ(Sandboxed({"print", "-q", "//streams/dev/ok.txt"}).out, "her one\ntwo\nthree\n");
    EXPECT_EQ(ReadFile("ws/ok.txt"), "her one\ntwo\nthree\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Sets, NarrowSetSandbox, ::testing::Values("winansi", "shiftjis", "cp936", "utf8"));

}  // namespace

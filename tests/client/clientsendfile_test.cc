/*
 * Drives the client's handling of client-SendFile and client-CheckFile through a scripted server
 * and checks what goes back, what the user is told and what state the disk is left in. A typical
 * test writes files below the scratch directory, sets a protocol level on a ScriptedPeer, queues
 * the request for a command and runs that command with RunScripted. The replies carry names the
 * request itself chose, such as dm-Write or dm-Checked, so the tests find them by those names in
 * what the peer received. Peers and user objects are built afresh for a case where counts matter,
 * since both record what they see.
 */
#include "client/clientsendfile.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/clientprogress.h"
#include "support/filesys.h"
#include "tests/client/testutil_client.h"
#include "tests/client/testutil_peer.h"
#include "tests/client/testutil_run.h"

namespace {

using Vars = ScriptedPeer::Vars;

// A fixed time in whole seconds lets the tests compare the time sent as exact text, with no
// dependence on when the test runs.
const long kModTime = 1000000000;

// utimes takes the access time first and the modification time second; both get the same value
// here.
void SetModTime(const std::string& path) {
  struct timeval tv[2] = {{kModTime, 0}, {kModTime, 0}};
  utimes(path.c_str(), tv);
}

// The order of the fixed entries matters: MissingRequiredVariableSendsNothing removes "open" by
// its index, 2. Extra variables go at the end and do not replace an entry of the same name.
Vars SendVars(const std::string& path, Vars extra = {}) {
  Vars v = {{"path", path},          {"handle", "h7"},       {"open", "dm-Open"},
            {"write", "dm-Write"},   {"confirm", "dm-Done"}, {"decline", "dm-Fail"}};
  v.insert(v.end(), extra.begin(), extra.end());
  return v;
}

// Keeps the files under test in a subdirectory, so that a file placed directly in scratch lies
// outside ws. The tests on roots and links rely on that difference.
class SendFileTest : public ClientEnvTest {
 protected:
  void SetUp() override {
    // The base set-up runs first because the next line already builds on scratch.
    ClientEnvTest::SetUp();
    ws = scratch / "ws";
    mkdir(ws.c_str(), 0755);
  }

  std::string ws;
};

// Pins down which message carries what at four levels. At 16 the modification time travels with
// the open message; from 17 on it moves to the confirm message together with the digest; at 19 the
// confirm message gains the file size as well.
TEST_F(SendFileTest, VariablesFollowTheServerLevel) {
  const std::string content = "hello\n";
  struct Case {
    const char* level;
    bool timeWithOpen, digest, size;
  } cases[] = {
      {"16", true, false, false},
      {"17", false, true, false},
      {"18", false, true, false},
      {"19", false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    std::string path = ws + "/f" + c.level;
    WriteFileText(path, content);
    SetModTime(path);
    ScriptedPeer peer;
    peer.SetProtocol("server2", c.level);
    peer.On("submit").Send("client-SendFile", SendVars(path));
    RecordingUser ui;
    EXPECT_EQ(0, RunScripted(peer, "submit", &ui));

    auto open = peer.Received("dm-Open");
    // ASSERT rather than EXPECT, because the lines below index element 0 and must not run on an
    // empty list.
    ASSERT_EQ(1u, open.size());
    EXPECT_EQ(c.timeWithOpen, open[0].Has("time"));
    if (c.timeWithOpen) {
      EXPECT_EQ(std::to_string(kModTime), open[0].Get("time"));
    }

    auto writes = peer.Received("dm-Write");
    ASSERT_EQ(1u, writes.size());
    EXPECT_EQ(content, writes[0].Get("data"));
    EXPECT_EQ("h7", writes[0].Get("handle"));

    auto done = peer.Received("dm-Done");
    ASSERT_EQ(1u, done.size());
    EXPECT_TRUE(peer.Received("dm-Fail").empty());
    EXPECT_EQ(c.digest, done[0].Has("digest"));
    // The time shares the digest's flag: where the open message has it, at level 16, the confirm
    // message must not repeat it.
    EXPECT_EQ(c.digest, done[0].Has("time"));
    EXPECT_EQ(c.size, done[0].Has("fileSize"));
    if (c.digest) {
      EXPECT_EQ(Md5Of(content), done[0].Get("digest"));
      EXPECT_EQ(std::to_string(kModTime), done[0].Get("time"));
    }
    if (c.size) {
      // "hello\n" is five letters and a newline, hence 6 bytes.
      EXPECT_EQ("6", done[0].Get("fileSize"));
    }
  }
}

// Checks how content is cut into write messages around the buffer size. An empty file sends no
// write but is still confirmed with a digest and size 0. A file of 2 * block + 10 bytes needs
// three writes: two blocks leave 10 bytes over.
TEST_F(SendFileTest, BlocksByBufferSize) {
  const int block = FileSys::BufferSize();
  struct Case {
    int size;
    size_t writes;
  } cases[] = {{0, 0}, {1, 1}, {block, 1}, {2 * block + 10, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::string content;
    // The letters repeat after 26 bytes, so byte 25 is 'z' and byte 26 is 'a' again. Varied text
    // lets the comparison below notice reordered data that a run of one letter would hide.
    for (int i = 0; i < c.size; ++i) content.push_back(static_cast<char>('a' + i % 26));
    std::string path = ws + "/b" + std::to_string(c.size);
    WriteFileText(path, content);
    ScriptedPeer peer;
    peer.SetProtocol("server2", "19");
    peer.On("submit").Send("client-SendFile", SendVars(path));
    RecordingUser ui;
    EXPECT_EQ(0, RunScripted(peer, "submit", &ui));

    auto writes = peer.Received("dm-Write");
    EXPECT_EQ(c.writes, writes.size());
    // Joining the pieces in order of arrival checks the content without fixing the length of each
    // piece.
    std::string sent;
    for (const auto& w : writes) sent += w.Get("data");
    EXPECT_EQ(content, sent);
    auto done = peer.Received("dm-Done");
    ASSERT_EQ(1u, done.size());
    EXPECT_EQ(Md5Of(content), done[0].Get("digest"));
    EXPECT_EQ(std::to_string(c.size), done[0].Get("fileSize"));
  }
}

// When serverDigest matches the local file, neither an open nor a write goes out, just a
// confirmation with status "same". The requested permissions take effect if revertUnchanged is
// present: "rw" turns 0444 writable and "ro" takes write permission from 0644.
TEST_F(SendFileTest, UnchangedFileIsNotSent) {
  const std::string content = "same\n";
  struct Case {
    const char* perms;
    bool revert;
    int mode;
    bool writable;
  } cases[] = {
      {"rw", true, 0444, true},
      {"ro", true, 0644, false},
      // Without revertUnchanged the mode stays as it was.
      {"rw", false, 0444, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.perms) + (c.revert ? " revert" : ""));
    std::string path = ws + "/same";
    WriteFileText(path, content, c.mode);
    Vars extra = {{"serverDigest", Md5Of(content)}, {"perms", c.perms}};
    if (c.revert) extra.push_back({"revertUnchanged", ""});
    ScriptedPeer peer;
    peer.SetProtocol("server2", "19");
    peer.On("submit").Send("client-SendFile", SendVars(path, extra));
    RecordingUser ui;
    EXPECT_EQ(0, RunScripted(peer, "submit", &ui));

    EXPECT_TRUE(peer.Received("dm-Open").empty());
    EXPECT_TRUE(peer.Received("dm-Write").empty());
    auto done = peer.Received("dm-Done");
    ASSERT_EQ(1u, done.size());
    EXPECT_EQ("same", done[0].Get("status"));
    EXPECT_EQ(Md5Of(content), done[0].Get("digest"));
    // 0200 is the owner's write bit: 0644 & 0200 is nonzero, while 0444 & 0200 is 0. The other
    // mode bits are left unchecked.
    EXPECT_EQ(c.writable, (FileMode(path) & 0200) != 0);
    // The cases share one path, so the file goes before the next case writes it with a different
    // starting mode; one left at 0444 could get in the way.
    unlink(path.c_str());
  }
}

// The counterpart of the unchanged case: the digest of "old\n" does not match "new\n", so the
// content is sent, the confirmation has no status, and "rw" is applied without revertUnchanged
// being asked for.
TEST_F(SendFileTest, ChangedFileIsSentAndTakesItsPermissions) {
  std::string path = ws + "/changed";
  WriteFileText(path, "new\n", 0444);
  ScriptedPeer peer;
  peer.SetProtocol("server2", "19");
  peer.On("submit").Send("client-SendFile",
                         SendVars(path, {{"serverDigest", Md5Of("old\n")}, {"perms", "rw"}}));
  RecordingUser ui;
  EXPECT_EQ(0, RunScripted(peer, "submit", &ui));
  auto writes = peer.Received("dm-Write");
  ASSERT_EQ(1u, writes.size());
  EXPECT_EQ("new\n", writes[0].Get("data"));
  ASSERT_EQ(1u, peer.Received("dm-Done").size());
  EXPECT_FALSE(peer.Received("dm-Done")[0].Has("status"));
  EXPECT_NE(0, FileMode(path) & 0200);

  // A reopened file keeps its mode.
  WriteFileText(path, "new\n", 0444);
  // A second peer keeps the first send's messages out of the count below.
  ScriptedPeer again;
  again.SetProtocol("server2", "19");
  again.On("submit").Send("client-SendFile", SendVars(path, {{"perms", "rw"}, {"reopen", ""}}));
  EXPECT_EQ(0, RunScripted(again, "submit", &ui));
  EXPECT_EQ(1u, again.Received("dm-Done").size());
  EXPECT_EQ(0, FileMode(path) & 0200);
}

// The mode a send leaves lands on the file it read: that file's name made
// a hard link or a link to a file outside once it is read leaves the one
// outside as it was, for a file sent and one found unchanged, pinned or not.
TEST_F(SendFileTest, TheModeLeftIsTheFileReads) {
  // One file lies inside the client root and the other beside it. The second starts at 0600, so a
  // change of mode that reached it by way of the swapped name would show.
  const std::string path = ws + "/f", secret = scratch / "secret";
  const struct {
    const char* name;
    // The two entries steer the client down different paths: without a serverDigest the content is
    // sent, while the digest of "f\n" makes the file count as unchanged.
    Vars extra;
  } sends[] = {{"sent", {}}, {"unchanged", {{"serverDigest", Md5Of("f\n")}, {"revertUnchanged", ""}}}};
  for (const bool pinned : {false, true}) {
    for (const bool hard : {true, false}) {
      for (const auto& send : sends) {
        SCOPED_TRACE(std::string(pinned ? "pinned, " : "") + (hard ? "hard link, " : "link, ") + send.name);
        // After a round the first name may be a link to the second file. Both names are removed
        // before writing, so that the new "f\n" cannot go through an old link into the other file.
        unlink(path.c_str());
        unlink(secret.c_str());
        WriteFileText(path, "f\n", 0644);
        WriteFileText(secret, "SECRET\n", 0600);
        MidCallUser ui(MidCallUser::kClose, [&] {
          // An ASSERT that fails in here returns from the lambda alone; the test body carries on,
          // with the failure recorded.
          ASSERT_EQ(unlink(path.c_str()), 0);
          ASSERT_EQ(hard ? link(secret.c_str(), path.c_str()) : symlink(secret.c_str(), path.c_str()), 0);
        });
        ScriptedPeer peer;
        peer.SetProtocol("server2", "19");
        Vars vars = SendVars(path, {{"perms", "ro"}, {"type", "1"}, {"clientRoot", ws}});
        vars.insert(vars.end(), send.extra.begin(), send.extra.end());
        peer.On("submit").Send("client-SendFile", vars);
        const std::vector<std::string> pins = {ws};
        // A null pointer runs the command without pins, so the same expectations are checked with
        // and without them.
        EXPECT_EQ(0, RunScripted(peer, "submit", &ui, pinned ? &pins : nullptr));
        EXPECT_EQ(1u, peer.Received("dm-Done").size());
        // Setting the mode by name would fail here in both variants: a hard link names the same
        // inode as the outside file, and chmod follows a symbolic link to its target.
        EXPECT_EQ(FileMode(secret), 0600);
        EXPECT_EQ(ReadFileText(secret), "SECRET\n");
      }
    }
  }
  unlink(path.c_str());
}

// A file sent is the one its check looked at: its name made a hard link to
// a file outside, or another file put in its place, between the check and
// the read is refused by name and declined, nothing of the other file sent
// nor its mode changed, whether sent or found unchanged, pinned or not,
// with /proc or without.
TEST_F(SendFileTest, AFileSwappedAfterItsCheckIsRefused) {
  const std::string path = ws + "/f", secret = scratch / "secret";
  // The same two sends as in the test before, now crossed with /proc present or absent, pins or
  // none, and two kinds of swap: sixteen runs in all.
  const struct {
    const char* name;
    Vars extra;
  } sends[] = {{"sent", {}}, {"unchanged", {{"serverDigest", Md5Of("f\n")}, {"revertUnchanged", ""}}}};
  for (const bool noProc : {false, true}) {
    for (const bool pinned : {false, true}) {
      for (const bool hard : {true, false}) {
        for (const auto& send : sends) {
          SCOPED_TRACE(std::string(noProc ? "without /proc, " : "") + (pinned ? "pinned, " : "") +
                       (hard ? "hard link, " : "another file, ") + send.name);
          unlink(path.c_str());
          unlink(secret.c_str());
          WriteFileText(path, "f\n", 0644);
          WriteFileText(secret, "SECRET\n", 0600);
          MidCallUser ui(MidCallUser::kTranslator, [&] {
            // Two ways to put a different inode under the checked name. Linking leaves the outside
            // file reachable under both names; renaming moves it, so its old name no longer
            // exists.
            if (hard) {
              ASSERT_EQ(unlink(path.c_str()), 0);
              ASSERT_EQ(link(secret.c_str(), path.c_str()), 0);
            } else {
              ASSERT_EQ(rename(secret.c_str(), path.c_str()), 0);
            }
          });
          ScriptedPeer peer;
          peer.SetProtocol("server2", "19");
          Vars vars = SendVars(path, {{"perms", "ro"}, {"type", "1"}, {"clientRoot", ws}});
          vars.insert(vars.end(), send.extra.begin(), send.extra.end());
          peer.On("submit").Send("client-SendFile", vars);
          // A named object lasts until the end of this round and so covers the run below; an
          // unnamed temporary would be destroyed at the end of its own statement.
          const WithoutProc without(noProc);
          const std::vector<std::string> pins = {ws};
          EXPECT_EQ(1, RunScripted(peer, "submit", &ui, pinned ? &pins : nullptr));
          EXPECT_TRUE(peer.Received("dm-Write").empty());
          EXPECT_TRUE(peer.Received("dm-Done").empty());
          EXPECT_EQ(peer.Received("dm-Fail").size(), 1u);
          // Comparing the whole list also proves that the refusal is the one error reported, not
          // merely the first.
          EXPECT_EQ(ui.handled, std::vector<std::string>{"File " + path +
                                                         " refused: another file took its place after it was checked."});
          // After a rename the outside file is found under path, so its mode has to be read there.
          EXPECT_EQ(FileMode(hard ? secret : path), 0600);
        }
      }
    }
  }
  unlink(path.c_str());
  unlink(secret.c_str());
}

// A file that can't be read is still answered with an open followed by a decline, and the user
// gets one error naming the reason. No write or confirm is sent.
TEST_F(SendFileTest, FailuresOpenAndDecline) {
  struct Case {
    const char* name;
    std::string path;
    const char* clientPath;
    const char* report;
  } cases[] = {
      {"missing file", ws + "/absent", nullptr, "absent"},
      {"path outside the client root", scratch / "elsewhere", "ws", "is not inside permitted"},
  };
  // The file does exist, so the second case fails on its location and not because it is missing.
  WriteFileText(scratch / "elsewhere", "secret\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The limit applies to the second case alone. With the client path set to scratch/ws,
    // scratch/elsewhere falls outside it.
    if (c.clientPath) setenv("QXCLIENTPATH", (scratch / c.clientPath).c_str(), 1);
    ScriptedPeer peer;
    peer.SetProtocol("server2", "19");
    peer.On("submit").Send("client-SendFile", SendVars(c.path));
    RecordingUser ui;
    EXPECT_EQ(1, RunScripted(peer, "submit", &ui));
    // Cleared straight after the run, before the ASSERT below can leave the test, so the setting
    // does not carry over into other cases or tests.
    unsetenv("QXCLIENTPATH");

    std::vector<std::string> funcs;
    // Keeps just the replies named by the request, as the peer's record may hold other messages
    // too. The comparison below then checks their order as well as their names.
    for (const auto& m : peer.Received())
      if (m.func.compare(0, 3, "dm-") == 0) funcs.push_back(m.func);
    EXPECT_EQ((std::vector<std::string>{"dm-Open", "dm-Fail"}), funcs);
    ASSERT_EQ(1u, ui.handled.size());
    EXPECT_NE(std::string::npos, ui.handled[0].find(c.report)) << ui.handled[0];
  }
}

// Without a required variable the client sends none of the dm- replies, not even the decline that
// follows an unreadable file. The error names the variable.
TEST_F(SendFileTest, MissingRequiredVariableSendsNothing) {
  std::string path = ws + "/f";
  WriteFileText(path, "x");
  Vars v = SendVars(path);
  v.erase(v.begin() + 2);  // "open"
  ScriptedPeer peer;
  peer.SetProtocol("server2", "19");
  peer.On("submit").Send("client-SendFile", v);
  RecordingUser ui;
  RunScripted(peer, "submit", &ui);
  for (const auto& m : peer.Received()) EXPECT_NE(0, m.func.compare(0, 3, "dm-")) << m.func;
  ASSERT_FALSE(ui.handled.empty());
  EXPECT_NE(std::string::npos, ui.handled[0].find("'open'")) << ui.handled[0];
}

// Writes each progress call as a line of text into a vector owned by the test, so the record can
// still be read once the progress object itself is gone.
class CountingProgress : public ClientProgress {
 public:
  explicit CountingProgress(std::vector<std::string>* l) : log(l) {}
  void Description(const StrPtr* desc, int units) override {
    log->push_back("desc " + std::string(desc->Text()) + " " + std::to_string(units));
  }
  void Total(long total) override { log->push_back("total " + std::to_string(total)); }
  int Update(long position) override {
    log->push_back("update " + std::to_string(position));
    return 0;
  }
  void Done(int how) override { log->push_back("done " + std::to_string(how)); }
  std::vector<std::string>* log;
};

// The total is in units of 1024 bytes rounded down: 3000 / 1024 gives 2. The description must come
// first and "done 0" last, while the total may stand anywhere between.
TEST_F(SendFileTest, ProgressCountsKilobytes) {
  std::string path = ws + "/big";
  WriteFileText(path, std::string(3000, 'x'));
  ScriptedPeer peer;
  peer.SetProtocol("server2", "19");
  peer.On("submit").Send("client-SendFile", SendVars(path));
  RecordingUser ui;
  std::vector<std::string> log;
  std::vector<int> types;
  ui.makeProgress = [&](int type) {
    types.push_back(type);
    // The object is handed over as a raw pointer; the test keeps no copy and reads its results
    // from log alone.
    return new CountingProgress(&log);
  };
  EXPECT_EQ(0, RunScripted(peer, "submit", &ui));
  EXPECT_EQ(std::vector<int>{1}, types);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ("desc " + path + " 3", log.front());
  EXPECT_NE(log.end(), std::find(log.begin(), log.end(), "total 2"));
  EXPECT_EQ("done 0", log.back());
}

// client-CheckFile answers under "dm-Checked".
Vars CheckVars(const std::string& path, Vars extra = {}) {
  // There is no "decline" entry, so a refused check shows up as a missing dm-Checked plus an
  // error. "type" is left out too; tests that ask about a known file add it through extra.
  Vars v = {{"path", path}, {"confirm", "dm-Checked"}};
  v.insert(v.end(), extra.begin(), extra.end());
  return v;
}

// Covers the type proposed for a file the server does not know yet. Without xfiles the answer
// falls back to plain types: the script becomes text with a message, and a link is refused. With
// xfiles at 3 the same files give xtext and symlink. Even the missing file is answered with status
// "exists".
TEST_F(SendFileTest, NewFileTypes) {
  WriteFileText(ws + "/plain", "text\n");
  WriteFileText(ws + "/script", "#!/bin/sh\n", 0755);
  WriteFileText(ws + "/empty", "");
  // The explicit length is needed because the data holds a zero byte; built from the bare literal,
  // the string would stop after two bytes.
  WriteFileText(ws + "/bin", std::string("\x01\x02\x00\x03\xff", 5));
  ASSERT_EQ(0, symlink("plain", (ws + "/link").c_str()));
  // The fileSize rows show a threshold: under xfiles 3 the 5 bytes of "plain" give ctext against 0
  // but text against 100. Without xfiles a fileSize of 0 changes nothing, and forceType wins over
  // the size, giving ltext.
  struct Case {
    const char* xfiles;  // null: the server sends none
    const char* file;
    Vars extra;
    const char* type;  // null: refused, no answer
    const char* message;
  } cases[] = {
      {nullptr, "plain", {}, "text", nullptr},
      {nullptr, "plain", {{"fileSize", "0"}}, "text", nullptr},
      {nullptr, "script", {}, "text", " - using text instead of xtext"},
      {nullptr, "link", {}, nullptr, " - symlink file can't be added."},
      {nullptr, "empty", {}, "text", " - empty, assuming text."},
      {nullptr, "empty", {{"forceType", "binary"}}, "binary", " - empty, assuming binary."},
      {nullptr, "empty", {{"type2", "binary+F"}}, "text", " - empty, assuming text (binary+F)."},
      {nullptr, "bin", {}, "binary", nullptr},
      {"3", "plain", {{"fileSize", "0"}}, "ctext", nullptr},
      {"3", "plain", {{"fileSize", "100"}}, "text", nullptr},
      {"3", "plain", {{"fileSize", "0"}, {"forceType", "ltext"}}, "ltext", nullptr},
      {"3", "script", {{"fileSize", "0"}}, "text+Cx", nullptr},
      {"3", "script", {}, "xtext", nullptr},
      {"3", "link", {}, "symlink", nullptr},
      {"3", "absent", {}, "text", " - missing, assuming text."},
      {"3", "", {}, nullptr, " - directory file can't be added."},
  };
  for (const Case& c : cases) {
    std::string path = ws + "/" + c.file;
    SCOPED_TRACE(path + " xfiles " + (c.xfiles ? c.xfiles : "none"));
    // The directory row checks the workspace itself, so the path drops the slash added above and
    // matches the one in the expected message.
    if (!*c.file) path = ws;
    ScriptedPeer peer;
    peer.SetProtocol("server2", "33");
    if (c.xfiles) peer.SetProtocol("xfiles", c.xfiles);
    peer.On("add").Send("client-CheckFile", CheckVars(path, c.extra));
    RecordingUser ui;
    int errors = RunScripted(peer, "add", &ui);
    auto got = peer.Received("dm-Checked");
    if (c.type) {
      EXPECT_EQ(0, errors);
      ASSERT_EQ(1u, got.size());
      EXPECT_EQ(c.type, got[0].Get("type"));
      EXPECT_EQ("exists", got[0].Get("status"));
    } else {
      EXPECT_EQ(1, errors);
      EXPECT_TRUE(got.empty());
    }
    if (c.message) {
      EXPECT_EQ(std::vector<std::string>{path + c.message}, ui.messages);
    } else {
      // The text after << is evaluated only when the check fails, and then the list has an element
      // 0; on success nothing is indexed.
      EXPECT_TRUE(ui.messages.empty()) << ui.messages[0];
    }
  }
}

// Compares a local file with what the server says of it. "same" needs a matching digest; with no
// digest, or a different one, the answer is "exists". An absent file is still answered, as
// "missing", and not treated as an error.
TEST_F(SendFileTest, ExistingFileStatus) {
  const std::string content = "content\n";
  WriteFileText(ws + "/f", content);
  ASSERT_EQ(0, symlink("f", (ws + "/link").c_str()));
  const std::string digest = Md5Of(content);
  // "content\n" is 8 bytes, so fileSize 8 agrees and 9 does not. In the last row the link is
  // compared by its target: its digest is that of the target's name, "f", plus a newline, not of
  // the file it points to.
  struct Case {
    const char* file;
    const char* type;
    Vars extra;
    const char* status;
  } cases[] = {
      {"f", "0", {{"digest", digest}}, "same"},
      {"f", "0", {{"digest", digest}, {"fileSize", "8"}}, "same"},
      // A size that differs answers without reading the file.
      {"f", "0", {{"digest", digest}, {"fileSize", "9"}}, "exists"},
      {"f", "0", {{"digest", Md5Of("other\n")}}, "exists"},
      {"f", "0", {}, "exists"},
      {"absent", "0", {{"digest", digest}}, "missing"},
      // A link where the server has a text file, and the other way round.
      {"link", "0", {{"digest", digest}}, "exists"},
      {"f", "4", {{"digest", digest}}, "exists"},
      {"link", "4", {{"digest", Md5Of("f\n")}}, "same"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " type " + c.type);
    Vars extra = c.extra;
    extra.push_back({"type", c.type});
    ScriptedPeer peer;
    peer.SetProtocol("server2", "33");
    peer.On("edit").Send("client-CheckFile", CheckVars(ws + "/" + c.file, extra));
    RecordingUser ui;
    EXPECT_EQ(0, RunScripted(peer, "edit", &ui));
    auto got = peer.Received("dm-Checked");
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(c.status, got[0].Get("status"));
    // The type in the answer is the one the request gave, even where the local file is of another
    // kind.
    EXPECT_EQ(c.type, got[0].Get("type"));
  }
}

// A file the command goes on to change where it is ("toChange") is looked
// at as a change of mode would be: no linked folder under the root, and
// the file itself a link only as a link or into the root. A file only
// read may reach through links that stay inside.
TEST_F(SendFileTest, CheckOfAFileToChangeRefusesWhatAChmodWould) {
  ASSERT_EQ(0, mkdir((ws + "/real").c_str(), 0755));
  WriteFileText(ws + "/real/f", "f\n");
  WriteFileText(scratch / "outside", "outside\n");
  ASSERT_EQ(0, symlink((ws + "/real").c_str(), (ws + "/linked").c_str()));
  ASSERT_EQ(0, symlink((scratch / "outside").c_str(), (ws + "/out").c_str()));
  ASSERT_EQ(0, symlink((ws + "/real/f").c_str(), (ws + "/in").c_str()));
  // The linked folder tells the two modes apart: linked/f ends up inside the root, so it may be
  // read but not changed. "out" leads outside and is refused as type 0, yet accepted as type 4,
  // where the link itself is meant. A missing folder is no reason to refuse.
  struct Case {
    const char* file;
    const char* type;
    bool read;    // answered when only read
    bool change;  // answered when to change
  } cases[] = {
      {"real/f", "0", true, true},
      {"absent/f", "0", true, true},
      {"linked/f", "0", true, false},
      {"out", "0", false, false},
      {"out", "4", true, true},
      {"in", "0", true, true},
  };
  for (const Case& c : cases) {
    for (bool change : {false, true}) {
      SCOPED_TRACE(std::string(c.file) + " type " + c.type + (change ? " to change" : ""));
      Vars extra = {{"type", c.type}, {"clientRoot", ws}};
      if (change) extra.push_back({"toChange", ""});
      ScriptedPeer peer;
      peer.SetProtocol("server2", "33");
      peer.On("integ").Send("client-CheckFile", CheckVars(ws + "/" + c.file, extra));
      RecordingUser ui;
      const bool answered = change ? c.change : c.read;
      // A refusal has to show twice, as one error from the run and as no answer at the peer.
      EXPECT_EQ(answered ? 0 : 1, RunScripted(peer, "integ", &ui));
      EXPECT_EQ(answered ? 1u : 0u, peer.Received("dm-Checked").size());
    }
  }
}

// The later pattern "!keep.o" takes keep.o back out of "*.o", which leaves a.o as the one ignored
// file of the three.
TEST_F(SendFileTest, IgnoreRules) {
  setenv("QXIGNORE", ".qxignore", 1);
  WriteFileText(ws + "/.qxignore", "*.o\n!keep.o\n");
  for (const char* f : {"a.o", "keep.o", "a.c"}) WriteFileText(ws + "/" + f, "x\n");
  struct Case {
    const char* file;
    const char* ignore;
    const char* confirm;
    bool answered;
  } cases[] = {
      {"a.o", "", "dm-Checked", false},
      {"a.o", "client-Ack", "dm-Checked", false},
      {"keep.o", "", "dm-Checked", true},
      {"a.c", "client-Ack", "dm-Checked", true},
      {"a.c", "client-Ack", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.ignore + " " + c.confirm);
    std::string path = ws + "/" + c.file;
    ScriptedPeer peer;
    peer.SetProtocol("server2", "33");
    peer.On("add").Send("client-CheckFile",
                        {{"path", path}, {"confirm", c.confirm}, {"ignore", c.ignore}});
    RecordingUser ui;
    int errors = RunScripted(peer, "add", &ui);
    // Tracked apart from answered because the last case is not ignored and raises no error, yet
    // expects no dm-Checked either.
    bool ignored = std::string(c.file) == "a.o";
    EXPECT_EQ(ignored ? 1 : 0, errors);
    if (ignored) {
      EXPECT_EQ(std::vector<std::string>{path + " - ignored file can't be added."}, ui.messages);
    }
    EXPECT_EQ(c.answered ? 1u : 0u, peer.Received("dm-Checked").size());
  }
}

}  // namespace

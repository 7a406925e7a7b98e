#include "client/clientfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <climits>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "client/client.h"
#include "support/charset.h"
#include "support/enviro.h"
#include "support/md5.h"
#include "support/msgdm.h"
#include "tests/client/testutil_client.h"
#include "tests/client/testutil_peer.h"
#include "tests/client/testutil_run.h"

namespace {

using Vars = ScriptedPeer::Vars;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteAll(const std::string& path, const std::string& text, int mode = 0644) {
  std::ofstream(path, std::ios::binary) << text;
  chmod(path.c_str(), static_cast<mode_t>(mode));
}

bool Exists(const std::string& path) {
  struct stat sb;
  return lstat(path.c_str(), &sb) == 0;
}

int Mode(const std::string& path) {
  struct stat sb;
  return stat(path.c_str(), &sb) == 0 ? static_cast<int>(sb.st_mode & 0777) : -1;
}

std::string Digest(const std::string& data) {
  MD5 m;
  m.Update(data.data(), static_cast<int>(data.size()));
  StrBuf d;
  m.Final(d);
  return d.Text();
}

// Names in the directory other than the given ones: leftover temporaries.
std::vector<std::string> Others(const std::string& dir, std::vector<std::string> known) {
  std::vector<std::string> out;
  FileSys* f = FileSys::Create(FileBinary);
  f->Set(StrRef(dir.c_str()));
  Error e;
  StrArray* names = f->ScanDir(&e);
  for (int i = 0; names && i < names->Count(); i++) {
    std::string n = names->Get(i)->Text();
    bool k = false;
    for (const std::string& x : known) k = k || x == n;
    if (!k) out.push_back(n);
  }
  delete names;
  delete f;
  return out;
}

TEST(LookupTypeTest, ServerTypeTexts) {
  struct Case {
    const char* text;
    int want;
  } cases[] = {
      {"", 0x0001},    {"0", 0x0001},  {"1", 0x0002},   {"03", 0x3001},  {"31", 0x1102},
      {"8", 0x000C},   {"9", 0x1001},  {"93", 0x1001},  {"B2", 0x1101},  {"o", 0x000E},
      {"O", 0x000E},   {"Q", 0x010E},  {"101", 0x000D}, {"301", 0x010D}, {"201", 0x0002},
      {"Z", 0x0002},   {"C", 0x0201},  {"44", 0x4006},  {"15", 0x0002},  {"-", 0x0002},
  };
  for (const Case& c : cases) {
    StrRef t(c.text);
    EXPECT_EQ(static_cast<int>(LookupType(&t)), c.want) << c.text;
  }
  EXPECT_EQ(static_cast<int>(LookupType(nullptr)), 0x0001);
}

// Names a disk may take for one under some folding rule must never be
// told apart, or two files placed at once on workers race for one entry:
// ASCII and full case folding, normal forms, compatibility singletons that
// are canonical ones, and at every level of a path.
TEST(CaseFoldTest, NamesSomeDiskFoldsTogetherAreNeverToldApart) {
  const struct {
    const char* a;
    const char* b;
    bool may;
  } names[] = {
      {"README", "readme", true},
      {"Stra\xc3\x9f" "e", "STRASSE", true},      // ß is "ss"
      {"K.txt", "\xe2\x84\xaa.txt", true},       // KELVIN SIGN
      {"\xc3\xa9.txt", "e\xcc\x81.txt", true},  // é composed and not
      {"\xc3\x89.txt", "e\xcc\x81.TXT", true},
      {"a;", "a\xcd\xbe", true},                 // GREEK QUESTION MARK is ';'
      {"a.txt", "b.txt", false},
      {"READ", "readme", false},
      {"f1.txt", "f\xc3\xa9" "2.txt", false},
  };
  for (const auto& n : names) {
    SCOPED_TRACE(std::string(n.a) + " | " + n.b);
    EXPECT_EQ(clientMayFoldTogether(n.a, n.b), n.may);
    EXPECT_EQ(clientMayFoldTogether(n.b, n.a), n.may);
    // A path meets another where a folder of one may fold with the
    // other's at the same level, or one is a folder of the other.
    const std::string a = n.a, b = n.b;
    EXPECT_EQ(clientMayMeet("/w/" + a + "/x/f", "/w/" + b + "/x/g"), n.may);
    EXPECT_EQ(clientMayMeet("/w/d/" + a, "/w/d/" + b), n.may);
    EXPECT_TRUE(clientMayMeet("/w/" + a, "/w/" + a + "/x"));
    EXPECT_FALSE(clientMayMeet("/w/e/" + a, "/w/d/" + b));
  }
}

class ClientFileTest : public ClientWorkspaceTest {
 protected:
  // Starts the peer, does body with a client of it and stops both.
  void WithClient(const std::function<void(Client&)>& body, const char* clientPath = nullptr) {
    peer.Start();
    Client c;
    c.SetPort(peer.Port().c_str());
    if (clientPath) setenv("QXCLIENTPATH", clientPath, 1);
    Error e;
    c.Init(&e);
    ASSERT_FALSE(e.Test()) << RecordingUser::Text(&e);
    body(c);
    c.Final(&e);
    peer.Join();
  }

  // Runs one command against the peer's script.
  void Run(const std::string& cmd, const char* clientPath = nullptr) {
    WithClient(
        [&](Client& c) {
          c.Run(cmd.c_str(), &ui);
          errors = c.GetErrors();
        },
        clientPath);
  }

  ScriptedPeer::Script& Transfer(const std::string& cmd, const std::string& path,
                                 const std::string& data, Vars open, bool commit = true) {
    open.insert(open.begin(), {{"path", path}, {"handle", "sync"}});
    Vars close = {{"handle", "sync"}};
    if (commit) close.push_back({"commit", ""});
    return peer.On(cmd)
        .Send("client-OpenFile", open)
        .Send("client-WriteFile", {{"handle", "sync"}, {"data", data}})
        .Send("client-CloseFile", close);
  }

  ScriptedPeer peer;
  RecordingUser ui;
  int errors = 0;
};

TEST_F(ClientFileTest, NewFileWithParentsDigestAndPermissions) {
  std::string path = ws + "/a/b/new.txt";
  Transfer("sync", path, "hello\n", {{"type", "1"}, {"digest", Digest("hello\n")}, {"perms", "rw"}});
  Run("sync");
  EXPECT_TRUE(ui.handled.empty()) << ui.handled[0];
  EXPECT_EQ(ReadAll(path), "hello\n");
  EXPECT_EQ(Mode(path) & 0200, 0200);
  EXPECT_EQ(errors, 0);
}

TEST_F(ClientFileTest, SyncedFilesAreReadOnlyAndTextDigestIsOverDataAsSent) {
  std::string path = ws + "/win.txt";
  // Text with CR LF on disk: the digest is of the LF data the server sent.
  Transfer("sync", path, "l1\nl2\n", {{"type", "03"}, {"digest", Digest("l1\nl2\n")}});
  Run("sync");
  EXPECT_TRUE(ui.handled.empty()) << ui.handled[0];
  EXPECT_EQ(ReadAll(path), "l1\r\nl2\r\n");
  EXPECT_EQ(Mode(path) & 0222, 0);
}

TEST_F(ClientFileTest, TextAroundTheTransferBufferSizeArrivesWhole) {
  // Sizes about the client's transfer buffer (64 KB), sent in server-sized
  // blocks, into a new file and over an existing one; CR LF doubles the
  // bytes a buffer holds for the last case.
  const int kBuffer = 64 * 1024;
  struct Case {
    int size;
    const char* type;
    bool existing;
  } cases[] = {{0, "1", false},          {kBuffer - 1, "1", false}, {kBuffer, "1", true},
               {kBuffer + 1, "1", false}, {3 * kBuffer + 7, "1", true},
               {kBuffer + 1, "03", false}};
  std::vector<std::string> datas;
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
    const Case& c = cases[i];
    std::string data;
    for (int n = 0; static_cast<int>(data.size()) < c.size; ++n)
      data += n % 61 == 60 ? '\n' : static_cast<char>('a' + n % 26);
    data.resize(c.size);
    datas.push_back(data);
    std::string path = ws + "/f" + std::to_string(i);
    if (c.existing) WriteAll(path, "old", 0444);
    Vars open = {{"path", path}, {"handle", "sync"}, {"type", c.type}, {"digest", Digest(data)}};
    ScriptedPeer::Script& s = peer.On("sync").Send("client-OpenFile", open);
    for (size_t at = 0; at < data.size(); at += 4096)
      s.Send("client-WriteFile", {{"handle", "sync"}, {"data", data.substr(at, 4096)}});
    s.Send("client-CloseFile", {{"handle", "sync"}, {"commit", ""}});
  }
  Run("sync");
  EXPECT_TRUE(ui.handled.empty()) << ui.handled[0];
  for (size_t i = 0; i < datas.size(); i++) {
    std::string want = datas[i];
    if (std::string(cases[i].type) == "03") {
      std::string crlf;
      for (char ch : want) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
      want = crlf;
    }
    EXPECT_EQ(ReadAll(ws + "/f" + std::to_string(i)), want) << cases[i].size;
  }
  EXPECT_EQ(Others(ws, {"f0", "f1", "f2", "f3", "f4", "f5"}), std::vector<std::string>{});
}

TEST_F(ClientFileTest, DigestMismatchLeavesNoFile) {
  std::string path = ws + "/fresh.bin";
  std::string bad = Digest("something else");
  Transfer("sync", path, "new content", {{"type", "1"}, {"digest", bad}});
  Run("sync");
  ASSERT_EQ(ui.handled.size(), 1u);
  EXPECT_EQ(ui.handled[0], path + " corrupted during transfer (or bad on the server) " +
                               Digest("new content") + " vs " + bad);
  EXPECT_FALSE(Exists(path));
  EXPECT_EQ(Others(ws, {}), std::vector<std::string>{});
  EXPECT_EQ(errors, 1);
}

TEST_F(ClientFileTest, DigestMismatchKeepsExistingContent) {
  std::string path = ws + "/old.bin";
  WriteAll(path, "old content", 0444);
  std::string bad = Digest("x");
  Transfer("sync", path, "new content", {{"type", "1"}, {"digest", bad}});
  Run("sync");
  ASSERT_EQ(ui.handled.size(), 1u);
  EXPECT_NE(ui.handled[0].find("corrupted during transfer"), std::string::npos);
  EXPECT_EQ(ReadAll(path), "old content");
  EXPECT_EQ(Others(ws, {"old.bin"}), std::vector<std::string>{});
}

TEST_F(ClientFileTest, NoDigestCheckForLinksOrWhenVerifyIsOff) {
  std::string link = ws + "/link", file = ws + "/file";
  WriteAll(link, "a regular file the link replaces", 0444);
  std::string bad = Digest("not it");
  peer.On("sync")
      .Send("client-OpenFile", {{"path", link}, {"handle", "h1"}, {"type", "4"}, {"digest", bad}})
      .Send("client-WriteFile", {{"handle", "h1"}, {"data", "target/name\n"}})
      .Send("client-CloseFile", {{"handle", "h1"}, {"commit", ""}})
      .Send("client-OpenFile", {{"path", file}, {"handle", "h2"}, {"type", "1"}, {"digest", bad}})
      .Send("client-WriteFile", {{"handle", "h2"}, {"data", "body"}})
      .Send("client-CloseFile", {{"handle", "h2"}, {"commit", ""}});
  qxtunable.Set("lbr.verify.out=0");
  Run("sync");
  qxtunable.Set("lbr.verify.out=1");
  EXPECT_TRUE(ui.handled.empty()) << ui.handled[0];
  char target[64] = {0};
  ASSERT_GT(readlink(link.c_str(), target, sizeof(target) - 1), 0);
  EXPECT_STREQ(target, "target/name");
  EXPECT_EQ(ReadAll(file), "body");
  EXPECT_EQ(Others(ws, {"link", "file"}), std::vector<std::string>{});
}

TEST_F(ClientFileTest, NameWithoutLocalFormFailsOnlyItsTransfer) {
  std::string bad = ws + "/\xe2\x82\xac", good = ws + "/caf\xc3\xa9";
  Transfer("sync", bad, "x", {{"type", "1"}});
  peer.On("sync")
      .Send("client-OpenFile", {{"path", good}, {"handle", "h"}, {"type", "1"}})
      .Send("client-WriteFile", {{"handle", "h"}, {"data", "y"}})
      .Send("client-CloseFile", {{"handle", "h"}, {"commit", ""}});
  peer.Start();
  Client c;
  c.SetPort(peer.Port().c_str());
  Error e;
  c.Init(&e);
  c.SetTrans(CharSetApi::ISO8859_1);
  c.Run("sync", &ui);
  int counted = c.GetErrors();
  c.Final(&e);
  peer.Join();
  ASSERT_EQ(ui.handled.size(), 1u);
  EXPECT_NE(ui.handled[0].find("No Translation for parameter"), std::string::npos) << ui.handled[0];
  EXPECT_EQ(counted, 1);
  // The name arrives in the local set; the failed transfer left nothing.
  EXPECT_EQ(ReadAll(ws + "/caf\xe9"), "y");
  EXPECT_EQ(Others(ws, {"caf\xe9"}), std::vector<std::string>{});
}

TEST_F(ClientFileTest, ReplaceCommitsOnlyWithCommit) {
  std::string kept = ws + "/kept", replaced = ws + "/replaced";
  WriteAll(kept, "old", 0444);
  WriteAll(replaced, "old", 0444);
  peer.On("sync")
      .Send("client-OpenFile", {{"path", kept}, {"handle", "h1"}, {"type", "1"}})
      .Send("client-WriteFile", {{"handle", "h1"}, {"data", "new"}})
      .Send("client-CloseFile", {{"handle", "h1"}})
      .Send("client-OpenFile", {{"path", replaced}, {"handle", "h2"}, {"type", "1"}})
      .Send("client-WriteFile", {{"handle", "h2"}, {"data", "new"}})
      .Send("client-CloseFile", {{"handle", "h2"}, {"commit", ""}});
  Run("sync");
  EXPECT_TRUE(ui.handled.empty()) << ui.handled[0];
  EXPECT_EQ(ReadAll(kept), "old");
  EXPECT_EQ(ReadAll(replaced), "new");
  EXPECT_EQ(Others(ws, {"kept", "replaced"}), std::vector<std::string>{});
}

TEST_F(ClientFileTest, UncommittedNewFileIsRemoved) {
  std::string path = ws + "/n";
  Transfer("sync", path, "data", {{"type", "1"}}, false);
  Run("sync");
  EXPECT_TRUE(ui.handled.empty());
  EXPECT_FALSE(Exists(path));
}

TEST_F(ClientFileTest, NoclobberRefusesWritableFileOnce) {
  std::string path = ws + "/mine";
  WriteAll(path, "my edits", 0644);
  Transfer("sync", path, "server", {{"type", "1"}, {"noclobber", ""}});
  peer.On("sync")
      .Send("client-Ack", {{"handle", "sync"}, {"confirm", "dm-Ok"}, {"decline", "dm-Failed"}})
      .Await("dm-Failed");
  Run("sync");
  EXPECT_EQ(ui.handled, std::vector<std::string>{"Can't clobber writable file " + path});
  EXPECT_EQ(ReadAll(path), "my edits");
  // The handle recorded the failure: the acknowledgement declines.
  EXPECT_EQ(peer.Received("dm-Ok").size(), 0u);
  EXPECT_EQ(peer.Received("dm-Failed").size(), 1u);
}

TEST_F(ClientFileTest, TicketAndTrustFilesAreRefusedUnderOtherNamesInEachCommand) {
  const std::string ticket = scratch / ".qxtickets";
  const std::string trust = scratch / ".qxtrust";
  WriteAll(ticket, "ticket", 0600);
  WriteAll(trust, "trust", 0600);
  ASSERT_EQ(link(ticket.c_str(), (ws + "/hard").c_str()), 0);
  ASSERT_EQ(symlink(trust.c_str(), (ws + "/soft").c_str()), 0);
  Transfer("sync", ws + "/hard", "x", {{"type", "1"}});
  Transfer("sync", ws + "/soft", "x", {{"type", "1"}});
  Transfer("sync", ws + "/ok", "fine", {{"type", "1"}});
  Transfer("edit", ws + "/late", "x", {{"type", "1"}});

  // A new ticket file (another inode) between two commands of one client,
  // linked into the workspace: the next command knows it.
  WithClient([&](Client& c) {
    c.Run("sync", &ui);
    WriteAll(ticket + ".new", "ticket 2", 0600);
    ASSERT_EQ(rename((ticket + ".new").c_str(), ticket.c_str()), 0);
    ASSERT_EQ(link(ticket.c_str(), (ws + "/late").c_str()), 0);
    c.Run("edit", &ui);
  });

  ASSERT_EQ(ui.handled.size(), 3u);
  const std::string paths[] = {ws + "/hard", ws + "/soft", ws + "/late"};
  for (size_t i = 0; i < 3; i++)
    EXPECT_EQ(ui.handled[i].rfind("File " + paths[i] + " is not inside permitted", 0), 0u)
        << ui.handled[i];
  EXPECT_EQ(ReadAll(ws + "/hard"), "ticket");
  EXPECT_EQ(ReadAll(ws + "/soft"), "trust");
  EXPECT_EQ(ReadAll(ws + "/late"), "ticket 2");
  EXPECT_EQ(ReadAll(ws + "/ok"), "fine");
}

TEST_F(ClientFileTest, AClientPathSetBetweenTwoCommandsOfOneClientHoldsForTheNext) {
  const std::string outside = scratch / "outside";
  mkdir(outside.c_str(), 0755);
  Transfer("sync", outside + "/first", "x", {{"type", "1"}});
  Transfer("edit", outside + "/second", "x", {{"type", "1"}});

  WithClient([&](Client& c) {
    c.Run("sync", &ui);
    c.GetEnviro()->Update("QXCLIENTPATH", ws.c_str());
    c.Run("edit", &ui);
  });

  EXPECT_EQ(ReadAll(outside + "/first"), "x");
  ASSERT_EQ(ui.handled.size(), 1u);
  EXPECT_EQ(ui.handled[0], "File " + outside + "/second is not inside permitted filesystem path " +
                               ws);
  EXPECT_EQ(Others(outside, {"first"}), std::vector<std::string>{});
}

TEST_F(ClientFileTest, ALinkAtTheNameIsReplacedNeverWrittenThrough) {
  // The check of the path has seen a link there, dangling or not: the
  // transfer replaces the link and leaves what it points at alone.
  std::string outside = scratch / "outside";
  mkdir(outside.c_str(), 0755);
  WriteAll(outside + "/kept", "kept", 0644);
  ASSERT_EQ(symlink((outside + "/kept").c_str(), (ws + "/tokept").c_str()), 0);
  ASSERT_EQ(symlink((outside + "/none").c_str(), (ws + "/dangling").c_str()), 0);
  Transfer("sync", ws + "/tokept", "one\n", {{"type", "1"}, {"digest", Digest("one\n")}});
  Transfer("sync", ws + "/dangling", "two\n", {{"type", "1"}, {"digest", Digest("two\n")}});
  Run("sync");
  EXPECT_TRUE(ui.handled.empty()) << ui.handled[0];
  for (const char* name : {"/tokept", "/dangling"}) {
    struct stat sb;
    ASSERT_EQ(lstat((ws + name).c_str(), &sb), 0);
    EXPECT_TRUE(S_ISREG(sb.st_mode)) << name;
  }
  EXPECT_EQ(ReadAll(ws + "/tokept"), "one\n");
  EXPECT_EQ(ReadAll(ws + "/dangling"), "two\n");
  EXPECT_EQ(ReadAll(outside + "/kept"), "kept");
  EXPECT_FALSE(Exists(outside + "/none"));
}

// The descriptors of this process on files under dir.
int OpenDescriptors(const std::string& dir) {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (dirent* ent = readdir(d)) {
      char target[4096];
      ssize_t len = readlinkat(dirfd(d), ent->d_name, target, sizeof target);
      if (len > 0 && std::string(target, static_cast<size_t>(len)).compare(0, dir.size(), dir) == 0) n++;
    }
    closedir(d);
  }
  return n;
}

// The references kept on replaced files, so that freeing them does not
// hold up their renames, are all let go of soon after the sync.
TEST_F(ClientFileTest, ReplacedFilesAreNotHeldOnto) {
  const std::vector<std::string> names = {"/one", "/two", "/three"};
  for (const std::string& name : names) {
    WriteAll(ws + name, "old\n", 0444);
    Transfer("sync", ws + name, "new" + name + "\n", {{"type", "1"}, {"digest", Digest("new" + name + "\n")}});
  }
  Run("sync");
  EXPECT_TRUE(ui.handled.empty()) << ui.handled[0];
  for (const std::string& name : names) EXPECT_EQ(ReadAll(ws + name), "new" + name + "\n");
  EXPECT_EQ(Others(ws, {"one", "two", "three"}), std::vector<std::string>{});
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (OpenDescriptors(ws) > 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(OpenDescriptors(ws), 0);
}

TEST_F(ClientFileTest, ParentThatCannotBeMadeIsReported) {
  WriteAll(ws + "/plain", "a file, not a directory");
  std::string path = ws + "/plain/sub/f";
  Transfer("sync", path, "x", {{"type", "1"}});
  Run("sync");
  ASSERT_FALSE(ui.handled.empty());
  EXPECT_NE(ui.handled[0].find("can't create directory for " + path), std::string::npos) << ui.handled[0];
  EXPECT_EQ(errors, 1);
}

TEST_F(ClientFileTest, ClientPathRefusesEscapesThroughLinks) {
  std::string outside = scratch / "outside";
  mkdir(outside.c_str(), 0755);
  ASSERT_EQ(symlink(outside.c_str(), (ws + "/link").c_str()), 0);
  struct Case {
    std::string path;
  } cases[] = {{ws + "/link/f"}, {outside + "/f"}, {ws + "/../outside/f"}};
  for (const Case& c : cases)
    peer.On("sync")
        .Send("client-OpenFile", {{"path", c.path}, {"handle", "sync"}, {"type", "1"}})
        .Send("client-WriteFile", {{"handle", "sync"}, {"data", "x"}})
        .Send("client-CloseFile", {{"handle", "sync"}, {"commit", ""}});
  Transfer("sync", ws + "/ok", "fine", {{"type", "1"}});
  Run("sync", ws.c_str());
  ASSERT_EQ(ui.handled.size(), 3u);
  for (size_t i = 0; i < 3; i++)
    EXPECT_EQ(ui.handled[i], "File " + cases[i].path + " is not inside permitted filesystem path " +
                                 ws);
  EXPECT_EQ(Others(outside, {}), std::vector<std::string>{});
  EXPECT_EQ(ReadAll(ws + "/ok"), "fine");
}

// The folders a command resolved, and the ones it found to be real
// directories under the client root, are kept for its later files:
// whatever this client does that lets a folder's name lead elsewhere has
// it looked at again. Under both boundaries: the permitted paths, and the
// client root the server names.
TEST_F(ClientFileTest, AFolderResolvedEarlierIsResolvedAgainOnceItsNameMayLeadElsewhere) {
  const std::string outside = scratch / "outside";
  mkdir(outside.c_str(), 0755);
  auto file = [](const std::string& path, const char* type, const std::string& data, const Vars& more) {
    Vars open = {{"path", path}, {"handle", "h"}, {"type", type}};
    open.insert(open.end(), more.begin(), more.end());
    return std::vector<std::pair<std::string, Vars>>{{"client-OpenFile", open},
                                                     {"client-WriteFile", {{"handle", "h"}, {"data", data}}},
                                                     {"client-CloseFile", {{"handle", "h"}, {"commit", ""}}}};
  };
  struct Boundary {
    const char* command;
    bool clientPath;  // else the server's client root
  // The permitted paths last: they stay set in the environment.
  } boundaries[] = {{"edit", false}, {"sync", true}};
  for (const Boundary& b : boundaries) {
    SCOPED_TRACE(b.command);
    const std::string at = ws + "/" + b.command;
    const Vars root = b.clientPath ? Vars{} : Vars{{"clientRoot", ws + "/"}};
    struct Case {
      std::string folder;
      // Between the first files under the folder and the link at its name.
      std::vector<std::pair<std::string, Vars>> clear;
    } cases[] = {
        {at + "/emptied",
         {{"client-DeleteFile", {{"path", at + "/emptied/a"}, {"rmdir", ""}}},
          {"client-DeleteFile", {{"path", at + "/emptied/b"}, {"rmdir", ""}}}}},
        {at + "/moved",
         {{"client-MoveFile",
           {{"path", at + "/moved"}, {"path2", at + "/away"}, {"type2", "0"}, {"confirm", "dm-Moved"}}}}},
    };
    ScriptedPeer::Script& script = peer.On(b.command);
    std::vector<std::string> want;
    for (const Case& c : cases) {
      // The second file finds the folder the first one made.
      std::vector<std::pair<std::string, Vars>> all = file(c.folder + "/a", "1", "first", root);
      for (const auto& m : file(c.folder + "/b", "1", "second", root)) all.push_back(m);
      for (auto m : c.clear) {
        m.second.insert(m.second.end(), root.begin(), root.end());
        all.push_back(m);
      }
      for (const auto& m : file(c.folder, "4", outside + "\n", root)) all.push_back(m);
      for (const auto& m : file(c.folder + "/f", "1", "through", root)) all.push_back(m);
      for (const auto& m : all) script.Send(m.first, m.second);
      want.push_back(b.clientPath ? "File " + c.folder + "/f is not inside permitted filesystem path " + ws
                                  : "File " + c.folder + "/f refused: " + c.folder +
                                        " is a symbolic link inside the client root.");
    }
    ui.handled.clear();
    Run(b.command, b.clientPath ? ws.c_str() : nullptr);
    EXPECT_EQ(ui.handled, want);
    EXPECT_EQ(Others(outside, {}), std::vector<std::string>{});
    EXPECT_EQ(ReadAll(at + "/away/a"), "first");
  }
}

TEST_F(ClientFileTest, ALinkPutInAFoldersPlaceBetweenTwoCommandsIsSeenByTheSecond) {
  const std::string outside = scratch / "outside";
  mkdir(outside.c_str(), 0755);
  mkdir((ws + "/e").c_str(), 0755);
  Transfer("sync", ws + "/e/one", "1", {{"type", "1"}});
  Transfer("edit", ws + "/e/two", "2", {{"type", "1"}});
  WithClient(
      [&](Client& cl) {
        cl.Run("sync", &ui);
        ASSERT_EQ(rename((ws + "/e").c_str(), (scratch / "e-was").c_str()), 0);
        ASSERT_EQ(symlink(outside.c_str(), (ws + "/e").c_str()), 0);
        cl.Run("edit", &ui);
      },
      ws.c_str());
  ASSERT_EQ(ui.handled.size(), 1u);
  EXPECT_EQ(ui.handled[0], "File " + ws + "/e/two is not inside permitted filesystem path " + ws);
  EXPECT_EQ(ReadAll(scratch / "e-was/one"), "1");
  EXPECT_EQ(Others(outside, {}), std::vector<std::string>{});
}

TEST_F(ClientFileTest, NothingIsWrittenThroughALinkBelowTheClientRoot) {
  // No QXCLIENTPATH: the client root the server names is the boundary.
  std::string outside = scratch / "outside";
  mkdir(outside.c_str(), 0755);
  WriteAll(outside + "/kept", "not the workspace's", 0644);
  ASSERT_EQ(symlink(outside.c_str(), (ws + "/byhand").c_str()), 0);
  mkdir((ws + "/real").c_str(), 0755);
  ASSERT_EQ(symlink(outside.c_str(), (ws + "/real/deeper").c_str()), 0);
  WriteAll(ws + "/mine", "to move", 0644);
  const std::string root = ws + "/";
  struct Case {
    std::vector<std::pair<std::string, Vars>> messages;
    std::string refused;  // the message reported, empty when none
  } cases[] = {
      // The depot's own link, made by an earlier file of the same sync.
      {{{"client-OpenFile", {{"path", ws + "/made"}, {"handle", "h"}, {"type", "4"}}},
        {"client-WriteFile", {{"handle", "h"}, {"data", outside + "\n"}}},
        {"client-CloseFile", {{"handle", "h"}, {"commit", ""}}}},
       ""},
      {{{"client-OpenFile", {{"path", ws + "/made/f"}, {"handle", "h"}, {"type", "1"}}},
        {"client-WriteFile", {{"handle", "h"}, {"data", "x"}}},
        {"client-CloseFile", {{"handle", "h"}, {"commit", ""}}}},
       "File " + ws + "/made/f refused: " + ws + "/made is a symbolic link inside the client root."},
      {{{"client-OpenFile", {{"path", ws + "/real/deeper/new/f"}, {"handle", "h"}, {"type", "1"}}},
        {"client-CloseFile", {{"handle", "h"}, {"commit", ""}}}},
       "File " + ws + "/real/deeper/new/f refused: " + ws +
           "/real/deeper is a symbolic link inside the client root."},
      {{{"client-DeleteFile", {{"path", ws + "/byhand/kept"}, {"handle", "h"}}}},
       "File " + ws + "/byhand/kept refused: " + ws + "/byhand is a symbolic link inside the client root."},
      {{{"client-MoveFile", {{"path", ws + "/mine"}, {"path2", ws + "/byhand/moved"}, {"type2", "0"},
                             {"confirm", "dm-Moved"}}}},
       "File " + ws + "/byhand/moved refused: " + ws + "/byhand is a symbolic link inside the client root."},
      {{{"client-OpenFile", {{"path", ws + "/../outside/up"}, {"handle", "h"}, {"type", "1"}}},
        {"client-CloseFile", {{"handle", "h"}, {"commit", ""}}}},
       "File " + ws + "/../outside/up is not inside permitted filesystem path " + root},
      // The rest of the sync goes on: real folders are made as needed.
      {{{"client-OpenFile", {{"path", ws + "/real/new/ok"}, {"handle", "h"}, {"type", "1"}}},
        {"client-WriteFile", {{"handle", "h"}, {"data", "fine"}}},
        {"client-CloseFile", {{"handle", "h"}, {"commit", ""}}}},
       ""},
  };
  ScriptedPeer::Script& script = peer.On("sync");
  for (const Case& c : cases)
    for (const auto& m : c.messages) {
      Vars v = m.second;
      v.push_back({"clientRoot", root});
      script.Send(m.first, v);
    }
  // A relative root could be anywhere; here it would be in the scratch folder.
  script.Send("client-OpenFile", {{"path", "rel/f"}, {"handle", "h"}, {"type", "1"}, {"clientRoot", "rel"}});
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  ASSERT_EQ(chdir(scratch.path().c_str()), 0);
  Run("sync");
  ASSERT_EQ(chdir(cwd), 0);

  std::vector<std::string> want;
  for (const Case& c : cases)
    if (!c.refused.empty()) want.push_back(c.refused);
  want.push_back("File rel/f refused: client root rel is not an absolute path.");
  EXPECT_EQ(ui.handled, want);
  EXPECT_EQ(Others(outside, {"kept"}), std::vector<std::string>{});
  EXPECT_EQ(ReadAll(outside + "/kept"), "not the workspace's");
  EXPECT_EQ(ReadAll(ws + "/mine"), "to move");
  EXPECT_EQ(ReadAll(ws + "/real/new/ok"), "fine");
  EXPECT_FALSE(Exists(scratch / "rel"));
}

// A caller that pins its command's roots (the desktop's page runner) gets
// each file the server names under another root, or outside them, refused
// and named before anything of it changes; a client that pins none (the
// command-line client, the broker) writes, removes, changes and lists
// them as the server says, as before.
TEST_F(ClientFileTest, PinnedRootsRefuseEachFileElsewhereAndUnpinnedClientsAreAsBefore) {
  const std::string moved = scratch / "moved";
  const std::string aside = scratch / "aside";
  for (const std::string& dir : {moved, aside}) mkdir(dir.c_str(), 0755);
  const auto write = [&] {
    WriteAll(moved + "/del", "theirs", 0644);
    WriteAll(moved + "/ro", "theirs", 0444);
    WriteAll(moved + "/mv", "theirs", 0644);
    WriteAll(aside + "/del", "theirs", 0644);
  };
  const std::string root = ws + "/";
  // Each message, the client root it names, and the file it is about.
  struct Case {
    std::string func;
    Vars vars;
  } cases[] = {
      {"client-OpenFile", {{"clientRoot", moved}, {"path", moved + "/.profile"}, {"handle", "h"}, {"type", "1"}}},
      {"client-WriteFile", {{"handle", "h"}, {"data", "bob's"}}},
      {"client-CloseFile", {{"handle", "h"}, {"commit", ""}}},
      {"client-DeleteFile", {{"clientRoot", moved}, {"path", moved + "/del"}}},
      {"client-ChmodFile", {{"clientRoot", moved}, {"path", moved + "/ro"}, {"perms", "rw"}, {"type", "1"}}},
      {"client-MoveFile",
       {{"clientRoot", moved}, {"path", moved + "/mv"}, {"path2", moved + "/mv2"}, {"type2", "0"}, {"confirm", "dm-Moved"}}},
      // The root it was given, named with a file elsewhere.
      {"client-DeleteFile", {{"clientRoot", root}, {"path", aside + "/del"}}},
      {"client-ScanDir", {{"dir", moved}, {"confirm", "dm-Scanned"}}},
      // Its own files go on as ever, its root named with a trailing slash.
      {"client-OpenFile", {{"clientRoot", root}, {"path", ws + "/own"}, {"handle", "o"}, {"type", "1"}}},
      {"client-WriteFile", {{"handle", "o"}, {"data", "own"}}},
      {"client-CloseFile", {{"handle", "o"}, {"commit", ""}}},
  };
  // The same messages for two commands of one client: unpinned, then pinned.
  for (const char* command : {"sync", "edit"}) {
    ScriptedPeer::Script& script = peer.On(command);
    for (const Case& c : cases) script.Send(c.func, c.vars);
  }
  const auto fresh = [&] {
    write();
    unlink((moved + "/.profile").c_str());
    unlink((moved + "/mv2").c_str());
    unlink((ws + "/own").c_str());
    ui.handled.clear();
  };
  std::vector<std::string> unpinned, pinned;
  WithClient([&](Client& c) {
    fresh();
    c.Run("sync", &ui);
    unpinned = ui.handled;
    EXPECT_EQ(ReadAll(ws + "/own"), "own");
    EXPECT_EQ(ReadAll(moved + "/.profile"), "bob's");
    EXPECT_FALSE(Exists(moved + "/del"));
    EXPECT_EQ(Mode(moved + "/ro") & 0200, 0200);
    EXPECT_EQ(ReadAll(moved + "/mv2"), "theirs");
    EXPECT_FALSE(Exists(aside + "/del"));

    fresh();
    c.SetPinnedRoots({ws});
    c.Run("edit", &ui);
    pinned = ui.handled;
    EXPECT_EQ(ReadAll(ws + "/own"), "own");
    EXPECT_EQ(Others(moved, {"del", "ro", "mv"}), std::vector<std::string>{});
    EXPECT_EQ(ReadAll(moved + "/del"), "theirs");
    EXPECT_EQ(Mode(moved + "/ro"), 0444);
    EXPECT_EQ(ReadAll(moved + "/mv"), "theirs");
    EXPECT_EQ(ReadAll(aside + "/del"), "theirs");
  });
  EXPECT_EQ(unpinned, std::vector<std::string>{});
  const std::string notOne = " refused: client root " + moved + " is not one this command was given.";
  EXPECT_EQ(pinned, (std::vector<std::string>{
                        "File " + moved + "/.profile" + notOne,
                        "File " + moved + "/del" + notOne,
                        "File " + moved + "/ro" + notOne,
                        "File " + moved + "/mv" + notOne,
                        "File " + aside + "/del refused: it lies under no root this command was given.",
                        "File " + moved + " refused: it lies under no root this command was given.",
                    }));
}

// Each file the library writes, removes, moves or changes goes through
// its folder as it is when that is done, held from the client root on:
// a folder made a link, removed, or the root swapped, while one command
// runs (after its first file took the folders for real ones, after this
// file's open) takes nothing outside, and the file is refused by name;
// a file made a hard link to one outside keeps that one's mode under
// pinned roots. Pinned and not, the disk changed at a point of the
// script the client has done all before (the answer to a flush).
TEST_F(ClientFileTest, EachFileIsPlacedThroughItsFoldersAsTheyAreWhenPlaced) {
  const std::string outside = scratch / "outside";
  const std::string d = ws + "/d", victim = d + "/9.txt";
  // Every entry below dir (lstat), with its mode and content.
  std::function<std::string(const std::string&)> tree = [&](const std::string& dir) {
    std::string out;
    DIR* dp = opendir(dir.c_str());
    if (!dp) return std::string("(none)");
    std::vector<std::string> names;
    while (dirent* ent = readdir(dp))
      if (std::string(ent->d_name) != "." && std::string(ent->d_name) != "..") names.push_back(ent->d_name);
    closedir(dp);
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
      const std::string p = dir + "/" + n;
      struct stat st;
      lstat(p.c_str(), &st);
      out += n + " " + std::to_string(st.st_mode & 07777) + " ";
      out += S_ISDIR(st.st_mode) ? "{" + tree(p) + "}" : ReadAll(p);
      out += ";";
    }
    return out;
  };
  const auto file = [](const std::string& path, const std::string& handle) {
    return std::vector<std::pair<std::string, Vars>>{
        {"client-OpenFile", {{"path", path}, {"handle", handle}, {"type", "1"}}},
        {"client-WriteFile", {{"handle", handle}, {"data", "nine"}}},
        {"client-CloseFile", {{"handle", handle}, {"commit", ""}}}};
  };
  using Messages = std::vector<std::pair<std::string, Vars>>;
  const auto cat = [](Messages a, const Messages& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // Each way the library changes a workspace file: what it was sent before
  // the change of the disk and after it, and the file it names.
  struct Op {
    const char* name;
    bool there;  // 9.txt is in the workspace before
    Messages before, after;
    std::string named;
    // The handle whose acknowledgement has the server record the file (a
    // have row), if any; with its folder removed, what the file then holds
    // (null: it is refused and told, "": nothing is done).
    const char* handle;
    const char* removedHolds;
    std::string also = "";  // another file it may be refused by
  };
  const Messages sync = file(victim, "sync"), other = file(victim, "h");
  // One too large to be held until its close: made as it comes.
  Messages large = sync;
  large[1].second = {{"handle", "sync"}, {"data", std::string(3 << 20, 'L')}};
  const Op ops[] = {
      // A new file of a sync, made on a worker at its close.
      {"sync new", false, {sync[0], sync[1]}, {sync[2]}, victim, "sync", nullptr},
      {"sync new, large", false, {large[0], large[1]}, {large[2]}, victim, "sync", nullptr},
      // A file of unshelve or resolve, written as it comes.
      {"new at once", false, {other[0], other[1]}, {other[2]}, victim, "h", nullptr},
      // sync of a new revision, sync -f, revert: the file is replaced.
      {"update", true, {sync[0], sync[1]}, {sync[2]}, victim, "sync", nullptr},
      // A later file of the command, opened after the change: its folder
      // is made anew.
      {"later file", true, {}, sync, victim, "sync", "nine"},
      {"delete", true, {}, {{"client-DeleteFile", {{"path", victim}}}}, victim, nullptr, ""},
      {"chmod", true, {}, {{"client-ChmodFile", {{"path", victim}, {"perms", "rw"}, {"type", "1"}, {"handle", "c"}}}},
       victim, "c", nullptr},
      {"move in", true, {},
       {{"client-MoveFile", {{"path", ws + "/e/m"}, {"path2", d + "/m2"}, {"type2", "0"}, {"confirm", "dm-Moved"}}}},
       d + "/m2", nullptr, "to move", ws + "/e/m"},
  };
  using Change = DiskChange;
  const struct {
    const char* name;
    Change change;
  } changes[] = {{"folder made a link", Change::kLink},
                 {"folder removed", Change::kRemoved},
                 {"root swapped", Change::kRoot},
                 {"hard link", Change::kHardLink}};
  const auto fresh = [&] {
    for (const std::string& p : {ws, outside, scratch / "ws-was"}) {
      struct stat st;
      if (lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) unlink(p.c_str());
      else ASSERT_EQ(system(("rm -rf '" + p + "'").c_str()), 0) << p;
    }
    for (const std::string& p : {ws, d, ws + "/e", outside, outside + "/d", outside + "/h"}) mkdir(p.c_str(), 0755);
    WriteAll(outside + "/d/9.txt", "VICTIM9", 0600);
    WriteAll(outside + "/h/9.txt", "SECRET", 0600);
    WriteAll(ws + "/e/m", "to move", 0644);
    // What a swapped root holds in the source's place.
    mkdir((outside + "/e").c_str(), 0755);
    WriteAll(outside + "/e/m", "theirs", 0644);
  };
  for (const bool pinned : {false, true}) {
    for (const auto& c : changes) {
      // The mode of a file's other names is theirs to change unpinned.
      if (c.change == Change::kHardLink && !pinned) continue;
      for (const Op& op : ops) {
        SCOPED_TRACE(std::string(pinned ? "pinned, " : "") + c.name + ", " + op.name);
        fresh();
        if (op.there) WriteAll(victim, "old", 0444);
        const std::string before = tree(outside);
        ScriptedPeer p;
        ScriptedPeer::Script& script = p.On("sync");
        const Vars root = {{"clientRoot", ws}};
        // The first file takes the folders for real ones.
        for (auto m : cat(file(d + "/a", "first"), op.before)) {
          m.second.insert(m.second.end(), root.begin(), root.end());
          script.Send(m.first, m.second);
        }
        script.Send("flush1", {{"fseq", "1"}}).Await("flush2").Do([&] {
          ChangeDisk(c.change, ws, scratch / "ws-was", d, outside, outside + "/d", victim, outside + "/h/9.txt");
        });
        for (auto m : op.after) {
          m.second.insert(m.second.end(), root.begin(), root.end());
          script.Send(m.first, m.second);
        }
        // What the server is told to record (a have row) for each handle.
        for (const char* h : {"sync", "h", "c"})
          script.Send("client-Ack", {{"handle", h}, {"confirm", std::string("dm-Ok-") + h},
                                     {"decline", std::string("dm-Failed-") + h}});
        ui.handled.clear();
        const std::vector<std::string> pins = {ws};
        RunScripted(p, "sync", &ui, pinned ? &pins : nullptr);
        // Nothing outside written, made, removed or changed in mode.
        EXPECT_EQ(tree(outside), before);
        if (c.change == Change::kLink || c.change == Change::kRoot) {
          // The file refused by name, and it alone.
          EXPECT_EQ(ui.handled.size(), 1u);
          const std::string row = ui.handled.empty() ? "" : ui.handled[0];
          EXPECT_TRUE(row.rfind("File " + op.named + " refused: ", 0) == 0 ||
                      (!op.also.empty() && row.rfind("File " + op.also + " refused: ", 0) == 0))
              << row;
        } else if (c.change == Change::kHardLink && std::string(op.name) == "chmod") {
          EXPECT_EQ(ui.handled, std::vector<std::string>{"File " + victim +
                                                         " refused: it has other hard links, and its mode is "
                                                         "not changed in place under the roots this command was given."});
        } else if (c.change == Change::kRemoved && !op.removedHolds) {
          // Its folder gone, the file is not there to place or change: told.
          EXPECT_EQ(ui.handled.size(), 1u);
          const std::string row = ui.handled.empty() ? "" : ui.handled[0];
          EXPECT_NE(row.find(op.named), std::string::npos) << row;
          EXPECT_FALSE(Exists(op.named));
        } else if (c.change == Change::kRemoved) {
          EXPECT_TRUE(ui.handled.empty()) << ui.handled[0];
          if (*op.removedHolds) {
            EXPECT_EQ(ReadAll(op.named), op.removedHolds);
          } else {
            EXPECT_FALSE(Exists(op.named));
          }
        }
        // The server records the file only when it was placed as told.
        if (op.handle) {
          const std::string h = op.handle;
          EXPECT_EQ(p.Received("dm-Failed-" + h).size(), ui.handled.empty() ? 0u : 1u);
          EXPECT_EQ(p.Received("dm-Ok-" + h).size(), ui.handled.empty() ? 1u : 0u);
        }
      }
    }
  }
  fresh();
}

// A change of mode lands on the file its command looked at: that file's
// name made a hard link or a link to a file outside between the look and
// the change (right after its time is set) leaves the one outside as it
// was, pinned or not; without /proc the change, which has no way to the
// file looked at then, is refused and told.
TEST_F(ClientFileTest, AModeIsChangedOnTheFileLookedAt) {
  const std::string secret = scratch / "secret", f = ws + "/f";
  for (const bool noProc : {false, true}) {
    for (const bool pinned : {false, true}) {
      for (const bool hard : {true, false}) {
        SCOPED_TRACE(std::string(noProc ? "without /proc, " : "") + (pinned ? "pinned, " : "") +
                     (hard ? "hard link" : "link"));
        unlink(f.c_str());
        unlink(secret.c_str());
        WriteAll(secret, "SECRET", 0600);
        WriteAll(f, "f", 0644);
        MidCallUser mu(MidCallUser::kChmodTime, [&] {
          ASSERT_EQ(unlink(f.c_str()), 0);
          ASSERT_EQ(hard ? link(secret.c_str(), f.c_str()) : symlink(secret.c_str(), f.c_str()), 0);
        });
        ScriptedPeer p;
        p.On("edit").Send("client-ChmodFile", {{"path", f}, {"perms", "ro"}, {"type", "1"}, {"time", "1000000000"},
                                               {"clientRoot", ws}});
        const WithoutProc without(noProc);
        const std::vector<std::string> pins = {ws};
        RunScripted(p, "edit", &mu, pinned ? &pins : nullptr);
        EXPECT_EQ(Mode(secret), 0600);
        EXPECT_EQ(ReadAll(secret), "SECRET");
        EXPECT_EQ(mu.handled.size(), noProc ? 1u : 0u);
        if (noProc && !mu.handled.empty()) {
          EXPECT_EQ(mu.handled[0].rfind("chmod: " + f + ": ", 0), 0u) << mu.handled[0];
        }
      }
    }
  }
  unlink(f.c_str());
}

// A removal and a change of mode act on the file they looked at, looked at
// once through the file they opened (no look by path is made first):
// another file put in its name as the removal begins is left as it was
// (content, mode, time), and its removal is refused by name, with /proc or
// without, pinned or not.
TEST_F(ClientFileTest, ARemovalOrAChmodActsOnlyOnTheFileItLookedAt) {
  const std::string f = ws + "/f", mine = scratch / "mine";
  const struct {
    const char* name;
    MidCallUser::Call when;
    const char* func;
    Vars vars;
    int mode;    // of f before
    bool lands;  // the change of the disk is made: a look by path is none
  } ops[] = {
      {"delete, after a look", MidCallUser::kStat, "client-DeleteFile",
       {{"path", f}, {"noclobber", ""}, {"handle", "h"}}, 0444, false},
      {"delete, as it begins", MidCallUser::kChange, "client-DeleteFile",
       {{"path", f}, {"noclobber", ""}, {"handle", "h"}}, 0444, true},
      {"chmod, after a look", MidCallUser::kStat, "client-ChmodFile",
       {{"path", f}, {"perms", "ro"}, {"type", "1"}, {"time", "1000000000"}, {"handle", "h"}}, 0644, false},
  };
  for (const bool noProc : {false, true}) {
    for (const bool pinned : {false, true}) {
      for (const auto& op : ops) {
        SCOPED_TRACE(std::string(noProc ? "without /proc, " : "") + (pinned ? "pinned, " : "") + op.name);
        unlink(f.c_str());
        WriteAll(f, "old", op.mode);
        WriteAll(mine, "mine", 0644);
        const struct timeval was[2] = {{12345, 0}, {12345, 0}};
        ASSERT_EQ(utimes(mine.c_str(), was), 0);
        bool swapped = false;
        MidCallUser mu(op.when, [&] {
          ASSERT_EQ(rename(mine.c_str(), f.c_str()), 0);
          swapped = true;
        });
        ScriptedPeer p;
        Vars vars = op.vars;
        vars.push_back({"clientRoot", ws});
        p.On("sync").Send(op.func, vars).Send("client-Ack", {{"handle", "h"}, {"confirm", "dm-Ok"}, {"decline", "dm-Failed"}});
        const WithoutProc without(noProc);
        const std::vector<std::string> pins = {ws};
        RunScripted(p, "sync", &mu, pinned ? &pins : nullptr);
        const bool removes = std::string(op.func) == "client-DeleteFile";
        EXPECT_EQ(swapped, op.lands);
        if (swapped) {
          EXPECT_EQ(ReadAll(f), "mine");
          EXPECT_EQ(Mode(f), 0644);
          struct stat st;
          EXPECT_EQ(stat(f.c_str(), &st), 0);
          EXPECT_EQ(st.st_mtime, 12345);
          if (removes) {
            EXPECT_EQ(mu.handled, std::vector<std::string>{"File " + f + " refused: another file took its place after it "
                                                           "was checked."});
            EXPECT_EQ(p.Received("dm-Failed").size(), 1u);
          }
        } else {
          EXPECT_TRUE(mu.handled.empty()) << mu.handled[0];
          EXPECT_EQ(p.Received("dm-Ok").size(), 1u);
          if (removes) {
            EXPECT_FALSE(Exists(f));
          } else {
            EXPECT_EQ(Mode(f), 0444);
          }
        }
      }
    }
  }
  unlink(f.c_str());
  unlink(mine.c_str());
}

TEST_F(ClientFileTest, ASpecialFileIsWrittenThroughItsFolderHeld) {
  const std::string outside = scratch / "outside", d = ws + "/d", f = d + "/f", there = outside + "/d/f";
  for (const bool pinned : {false, true}) {
    for (const bool fifo : {true, false}) {
      SCOPED_TRACE(std::string(pinned ? "pinned, " : "") + (fifo ? "FIFO" : "folder"));
      unlink(d.c_str());
      ASSERT_EQ(system(("rm -rf '" + d + "-was' '" + outside + "'").c_str()), 0);
      for (const std::string& dir : {d, outside, outside + "/d"}) mkdir(dir.c_str(), 0755);
      ASSERT_EQ(fifo ? mkfifo(f.c_str(), 0644) : mkdir(f.c_str(), 0755), 0);
      ASSERT_EQ(fifo ? mkfifo(there.c_str(), 0600) : mkdir(there.c_str(), 0700), 0);
      // Readers first, so that the write opens at once wherever it goes.
      const int inside = fifo ? open(f.c_str(), O_RDONLY | O_NONBLOCK) : -1;
      const int away = fifo ? open(there.c_str(), O_RDONLY | O_NONBLOCK) : -1;
      MidCallUser mu(MidCallUser::kStat, [&] {
        ASSERT_EQ(rename(d.c_str(), (d + "-was").c_str()), 0);
        ASSERT_EQ(symlink((outside + "/d").c_str(), d.c_str()), 0);
      });
      ScriptedPeer p;
      p.On("sync")
          .Send("client-OpenFile", {{"path", f}, {"handle", "h"}, {"type", "1"}, {"clientRoot", ws}})
          .Send("client-WriteFile", {{"handle", "h"}, {"data", "nine"}})
          .Send("client-CloseFile", {{"handle", "h"}, {"commit", ""}});
      const std::vector<std::string> pins = {ws};
      RunScripted(p, "sync", &mu, pinned ? &pins : nullptr);
      EXPECT_EQ(Mode(there), fifo ? 0600 : 0700);
      if (fifo) {
        char got[16] = {};
        EXPECT_LE(read(away, got, sizeof got), 0);
        EXPECT_EQ(read(inside, got, sizeof got), 4);
        EXPECT_EQ(std::string(got), "nine");
        EXPECT_TRUE(mu.handled.empty()) << mu.handled[0];
        close(inside);
        close(away);
      } else {
        // A folder cannot be written: told under the file's own name.
        EXPECT_EQ(mu.handled.size(), 1u);
        for (const std::string& row : mu.handled) EXPECT_EQ(row.rfind("open for write: " + f + ": ", 0), 0u) << row;
      }
    }
  }
  unlink(d.c_str());
}

// A file is replaced, removed and moved in its folder as held for the
// change, with /proc or without it (where the folder's own *at calls do
// it): that folder made a link to one outside just as the change begins
// takes nothing there, and the change lands in the folder held.
TEST_F(ClientFileTest, AFileIsChangedInItsFolderHeldWithOrWithoutProc) {
  const std::string outside = scratch / "outside", d = ws + "/d", victim = d + "/9.txt", was = d + "-was";
  using Messages = std::vector<std::pair<std::string, Vars>>;
  const struct {
    const char* name;
    Messages messages;
    std::string gone, holds, content;  // in the folder held, afterwards
  } ops[] = {
      {"update",
       {{"client-OpenFile", {{"path", victim}, {"handle", "h"}, {"type", "1"}}},
        {"client-WriteFile", {{"handle", "h"}, {"data", "nine"}}},
        {"client-CloseFile", {{"handle", "h"}, {"commit", ""}}}},
       "", was + "/9.txt", "nine"},
      {"delete", {{"client-DeleteFile", {{"path", victim}}}}, was + "/9.txt", "", ""},
      {"move in",
       {{"client-MoveFile", {{"path", ws + "/e/m"}, {"path2", d + "/m2"}, {"type2", "0"}, {"confirm", "dm-Moved"}}}},
       ws + "/e/m", was + "/m2", "to move"},
  };
  for (const bool noProc : {false, true}) {
    for (const bool pinned : {false, true}) {
      for (const auto& op : ops) {
        SCOPED_TRACE(std::string(noProc ? "without /proc, " : "") + (pinned ? "pinned, " : "") + op.name);
        unlink(d.c_str());
        ASSERT_EQ(system(("rm -rf '" + d + "' '" + was + "' '" + ws + "/e' '" + outside + "'").c_str()), 0);
        for (const std::string& dir : {d, ws + "/e", outside, outside + "/d"}) mkdir(dir.c_str(), 0755);
        WriteAll(victim, "old", 0444);
        WriteAll(ws + "/e/m", "to move", 0644);
        WriteAll(outside + "/d/9.txt", "VICTIM9", 0600);
        MidCallUser mu(MidCallUser::kChange, [&] {
          ASSERT_EQ(rename(d.c_str(), was.c_str()), 0);
          ASSERT_EQ(symlink((outside + "/d").c_str(), d.c_str()), 0);
        });
        ScriptedPeer p;
        ScriptedPeer::Script& script = p.On("sync");
        for (auto m : op.messages) {
          m.second.push_back({"clientRoot", ws});
          script.Send(m.first, m.second);
        }
        const WithoutProc without(noProc);
        const std::vector<std::string> pins = {ws};
        RunScripted(p, "sync", &mu, pinned ? &pins : nullptr);
        EXPECT_EQ(Others(outside + "/d", {"9.txt"}), std::vector<std::string>{});
        EXPECT_EQ(ReadAll(outside + "/d/9.txt"), "VICTIM9");
        EXPECT_EQ(Mode(outside + "/d/9.txt"), 0600);
        EXPECT_TRUE(mu.handled.empty()) << mu.handled[0];
        EXPECT_TRUE(op.gone.empty() || !Exists(op.gone)) << op.gone;
        EXPECT_EQ(op.holds.empty() ? "" : ReadAll(op.holds), op.content);
      }
    }
  }
  unlink(d.c_str());
}

TEST_F(ClientFileTest, ChmodDoesNotFollowLinkOutOfClientPath) {
  std::string outside = scratch / "target";
  WriteAll(outside, "t", 0444);
  ASSERT_EQ(symlink(outside.c_str(), (ws + "/l").c_str()), 0);
  WriteAll(ws + "/f", "f", 0444);
  peer.On("sync")
      .Send("client-ChmodFile", {{"path", ws + "/l"}, {"perms", "rw"}, {"type", "1"}})
      .Send("client-ChmodFile", {{"path", ws + "/f"}, {"perms", "rw"}, {"type", "1"}});
  Run("sync", ws.c_str());
  ASSERT_EQ(ui.handled.size(), 1u);
  EXPECT_NE(ui.handled[0].find("is not inside permitted filesystem path"), std::string::npos);
  EXPECT_EQ(Mode(outside) & 0222, 0);
  EXPECT_EQ(Mode(ws + "/f") & 0200, 0200);
}

// The folders a removal empties are removed up to the workspace root, under
// a client root the server names (through the folders held from it) or
// none, with /proc or without; a folder above made a link to one outside
// as the removal begins stops the clean-up there, nothing outside removed.
TEST_F(ClientFileTest, DeleteRemovesEmptyParentsInsideTheWorkspaceOnly) {
  const std::string outside = scratch / "outside";
  for (const bool noProc : {false, true}) {
    for (const bool rooted : {false, true}) {
      for (const bool linked : {false, true}) {
        if (linked && !rooted) continue;
        SCOPED_TRACE(std::string(noProc ? "without /proc, " : "") + (rooted ? "client root named" : "no client root") +
                     (linked ? ", a folder made a link" : ""));
        unlink((ws + "/d1").c_str());
        ASSERT_EQ(system(("rm -rf '" + ws + "' '" + outside + "'").c_str()), 0);
        for (const std::string& d : {ws, ws + "/d1", ws + "/d1/d2", ws + "/only", ws + "/dir", outside, outside + "/d2"})
          mkdir(d.c_str(), 0755);
        WriteAll(ws + "/d1/d2/f", "x", 0444);
        WriteAll(ws + "/only/g", "y", 0444);
        MidCallUser mu(MidCallUser::kChange, [&] {
          if (!linked) return;
          ASSERT_EQ(rename((ws + "/d1").c_str(), (outside + "/d1-was").c_str()), 0);
          ASSERT_EQ(symlink(outside.c_str(), (ws + "/d1").c_str()), 0);
        });
        const Vars root = rooted ? Vars{{"clientRoot", ws}} : Vars{};
        const auto with = [&](Vars v) {
          v.insert(v.end(), root.begin(), root.end());
          return v;
        };
        ScriptedPeer p;
        p.On("sync")
            .Send("client-DeleteFile", with({{"path", ws + "/d1/d2/f"}, {"rmdir", ""}}))
            .Send("client-DeleteFile", with({{"path", ws + "/missing"}, {"handle", "sync"}}))
            .Send("client-DeleteFile", with({{"path", ws + "/dir"}}))
            .Send("client-DeleteFile", with({{"path", ws + "/only/g"}, {"rmdir", ""}}));
        const WithoutProc without(noProc);
        RunScripted(p, "sync", &mu);
        EXPECT_TRUE(mu.handled.empty()) << mu.handled[0];
        EXPECT_FALSE(Exists(ws + "/only"));
        EXPECT_TRUE(Exists(ws + "/dir"));
        if (linked) {
          // The file went from the folder it was held in; the link stopped the rest.
          EXPECT_FALSE(Exists(outside + "/d1-was/d2/f"));
          EXPECT_TRUE(Exists(outside + "/d2"));
          EXPECT_TRUE(Exists(outside + "/d1-was/d2"));
        } else {
          EXPECT_FALSE(Exists(ws + "/d1"));
        }
        // The workspace root itself stays although it is now nearly empty.
        EXPECT_TRUE(Exists(ws));
      }
    }
  }
  unlink((ws + "/d1").c_str());
  ASSERT_EQ(system(("rm -rf '" + outside + "' '" + ws + "/dir'").c_str()), 0);
}

TEST_F(ClientFileTest, DeleteStopsAtRootEvenWhenEmpty) {
  WriteAll(ws + "/only", "x", 0444);
  peer.On("sync").Send("client-DeleteFile", {{"path", ws + "/only"}, {"rmdir", ""}});
  Run("sync", ws.c_str());
  EXPECT_FALSE(Exists(ws + "/only"));
  EXPECT_TRUE(Exists(ws));
}

TEST_F(ClientFileTest, MoveRefusesExistingTargetUnlessForced) {
  WriteAll(ws + "/a", "A");
  WriteAll(ws + "/b", "B");
  WriteAll(ws + "/c", "C");
  peer.On("move")
      .Send("client-MoveFile", {{"path", ws + "/a"}, {"path2", ws + "/b"}, {"type2", "0"}, {"confirm", "dm-Moved"}})
      .Send("client-MoveFile", {{"path", ws + "/c"}, {"path2", ws + "/sub/d"}, {"type2", "0"}, {"confirm", "dm-Moved"}})
      .Send("client-MoveFile", {{"path", ws + "/a"}, {"path2", ws + "/b"}, {"type2", "0"}, {"confirm", "dm-Moved"}, {"force", ""}})
      .Send("client-MoveFile", {{"path", ws + "/gone"}, {"path2", ws + "/x"}, {"type2", "0"}, {"confirm", "dm-Moved"}})
      .Await("dm-Moved")
      .Await("dm-Moved");
  Run("move");
  EXPECT_EQ(ui.handled, (std::vector<std::string>{ws + "/b - can't overwrite existing file.",
                                                   ws + "/gone - file does not exist."}));
  EXPECT_EQ(ReadAll(ws + "/b"), "A");
  EXPECT_EQ(ReadAll(ws + "/sub/d"), "C");
  EXPECT_EQ(peer.Received("dm-Moved").size(), 2u);
}

TEST_F(ClientFileTest, OpenDiffComparesATemporaryWithTheLocalFile) {
  std::string local = ws + "/local";
  WriteAll(local, "one\n");
  class DiffUser : public RecordingUser {
   public:
    using ClientUser::Diff;
    void Diff(FileSys* f1, FileSys* f2, FileSys*, int, char* flags, Error*) override {
      seen.push_back(ReadAll(f1->Path()->Text()) + "|" + f2->Path()->Text() + "|" + flags);
      temp = f1->Path()->Text();
    }
    std::vector<std::string> seen;
    std::string temp;
  } du;
  peer.On("diff")
      .Send("client-OpenDiff", {{"path", local}, {"handle", "diff"}, {"type", "0"}, {"diffFlags", "u"}})
      .Send("client-WriteDiff", {{"handle", "diff"}, {"data", "two\n"}})
      .Send("client-CloseDiff", {{"handle", "diff"}});
  peer.Start();
  Client c;
  c.SetPort(peer.Port().c_str());
  Error e;
  c.Init(&e);
  c.Run("diff", &du);
  c.Final(&e);
  peer.Join();
  ASSERT_EQ(du.seen.size(), 1u);
  EXPECT_EQ(du.seen[0], "two\n|" + local + "|u");
  EXPECT_FALSE(Exists(du.temp));
  EXPECT_EQ(ReadAll(local), "one\n");
}

// What a command told its user, messages and errors in one list in the
// order they came; at each message, which of the watched files were on
// disk by then.
class OrderedUser : public RecordingUser {
 public:
  void Message(Error* e) override {
    said.push_back("msg " + Text(e));
    std::string there;
    for (const std::string& p : watched) there += Exists(p) ? '1' : '0';
    onDisk.push_back(there);
  }
  void HandleError(Error* e) override { said.push_back("err " + Text(e)); }

  std::vector<std::string> watched;
  std::vector<std::string> said;
  std::vector<std::string> onDisk;
};

// Writes past the limit fail with "File too large" while one lives.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved);
    previous = signal(SIGXFSZ, SIG_IGN);
    struct rlimit now = saved;
    now.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &now);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);
  }

 private:
  struct rlimit saved;
  void (*previous)(int);
};

// A sync of new files, the server's message of each sent ahead of it:
// the files are made on workers while the next ones arrive, yet the user
// hears every message and failure in the server's order, each failure
// after its own file's message and before the next one's, and a message
// only once the files before it are on disk; a file that cannot be made,
// or whose write fails part-way, is declined to the server and fails the
// command while the others are made whole.
TEST_F(ClientFileTest, MessagesBetweenFilesMadeOnWorkersKeepTheServersOrder) {
  peer.SetProtocol("server2", "50");
  WriteAll(ws + "/taken", "a file where a folder should be");
  mkdir((ws + "/ro").c_str(), 0555);
  const bool root = geteuid() == 0;  // writes in a read-only folder anyway
  const std::string large(256 * 1024, 'L');
  struct Case {
    std::string rel;
    std::string data;
    bool fails;
  } cases[] = {
      {"a/one", "one\n", false},
      {"a/two", "two\n", false},
      {"a/" + std::string(NAME_MAX + 1, 'n'), "name too long\n", true},
      {"taken/under", "under a file\n", true},
      {"ro/inside", "in a read-only folder\n", !root},
      {"a/large", large, true},  // past the size limit below
      {"b/three", "three\n", false},
      {"b/four", std::string(1000, '4'), false},
  };
  OrderedUser user;
  std::vector<std::string> expected, acks;
  for (const Case& c : cases) {
    const std::string path = ws + "/" + c.rel;
    Error msg;
    msg.Set(MsgDm::SyncAdd) << ("//depot/" + c.rel).c_str() << "#1" << path.c_str();
    peer.On("sync").Send("client-Message", ScriptedPeer::Marshalled(msg));
    Transfer("sync", path, c.data, {{"type", "1"}, {"digest", Digest(c.data)}})
        .Send("client-Ack", {{"handle", "sync"}, {"confirm", "dm-Ok"}, {"decline", "dm-Failed"}});
    expected.push_back("msg //depot/" + c.rel + "#1 - added as " + path);
    if (c.fails) expected.push_back("err ... " + path);  // named, not its temporary
    acks.push_back(c.fails ? "dm-Failed" : "dm-Ok");
    user.watched.push_back(path);
  }
  {
    FileSizeLimit limit(64 * 1024);
    WithClient([&](Client& c) {
      c.Run("sync", &user);
      errors = c.GetErrors();
    });
  }

  ASSERT_EQ(user.said.size(), expected.size()) << ::testing::PrintToString(user.said);
  for (size_t i = 0; i < expected.size(); i++) {
    if (expected[i].compare(0, 8, "err ... ")) {
      EXPECT_EQ(user.said[i], expected[i]);
    } else {
      EXPECT_EQ(user.said[i].compare(0, 4, "err "), 0) << user.said[i];
      EXPECT_NE(user.said[i].find(expected[i].substr(8)), std::string::npos) << user.said[i];
    }
  }
  // At each file's message every file before it that could be made is there.
  const size_t n = sizeof cases / sizeof cases[0];
  ASSERT_EQ(user.onDisk.size(), n);
  for (size_t i = 0; i < n; i++)
    for (size_t j = 0; j < i; j++)
      EXPECT_EQ(user.onDisk[i][j], cases[j].fails ? '0' : '1') << cases[i].rel << " " << cases[j].rel;
  std::vector<std::string> got;
  for (const ScriptedPeer::Message& m : peer.Received())
    if (m.func == "dm-Ok" || m.func == "dm-Failed") got.push_back(m.func);
  EXPECT_EQ(got, acks);
  EXPECT_GT(errors, 0);
  for (const Case& c : cases) {
    const std::string path = ws + "/" + c.rel;
    EXPECT_EQ(Exists(path), !c.fails) << c.rel;
    if (!c.fails) {
      EXPECT_TRUE(ReadAll(path) == c.data) << c.rel;
    }
  }
  EXPECT_TRUE(Others(ws + "/a", {"one", "two"}).empty()) << Others(ws + "/a", {"one", "two"})[0];
}

// A connection that ends while files are still being made: the ones made
// are whole, and a failure among them still reaches the user before the
// command finishes.
TEST_F(ClientFileTest, AConnectionThatEndsMidSyncStillReportsTheFilesMadeMeanwhile) {
  peer.SetProtocol("server2", "50");
  WriteAll(ws + "/taken", "a file where a folder should be");
  const std::string ok = ws + "/ok", bad = ws + "/taken/under";
  Transfer("sync", ok, "fine\n", {{"type", "1"}});
  Transfer("sync", bad, "refused\n", {{"type", "1"}}).Cut();
  std::vector<std::string> atFinish;
  struct Finishing : OrderedUser {
    std::vector<std::string>* at = nullptr;
    void Finished() override { *at = said; }
  } finishing;
  finishing.at = &atFinish;
  WithClient([&](Client& c) { c.Run("sync", &finishing); });
  EXPECT_EQ(ReadAll(ok), "fine\n");
  bool told = false;
  for (const std::string& line : atFinish) told = told || line.find("under") != std::string::npos;
  EXPECT_TRUE(told) << ::testing::PrintToString(atFinish);
}

}  // namespace

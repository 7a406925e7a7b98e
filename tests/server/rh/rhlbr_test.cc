// Archive transfer through a running server: archives sent to the client in
// blocks, printed as text, and written by the client under a transfer
// handle that the submit acknowledgement checks in.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/db/dbschema.h"
#include "server/db/dbtableinfo.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmtables.h"
#include "server/lbr/lbr.h"
#include "server/rh/rh.h"
#include "server/rh/rhexternal.h"
#include "server/rh/rhpack.h"
#include <unistd.h>

#include "server/rh/rhmonitor.h"
#include "support/error.h"
#include "support/md5.h"
#include "support/msgserver.h"
#include "support/tunable.h"
#include "tests/server/dm/dmtest.h"
#include "tests/server/rh/rhtest.h"

namespace {

std::string V(Rpc* rpc, const char* name) {
  StrPtr* p = rpc->GetVar(name);
  return p ? std::string(p->Text(), p->Length()) : std::string();
}

DmrRev Revision(const char* file) {
  DmrRev r;
  r.REdfile = file;
  r.RErev = 1;
  r.REafile = file;
  r.REarev = "1.1";
  r.REatype = LbrKindBinary;
  return r;
}

// Server side: "send" streams the revision of "file" as a client file,
// "print" as text; "cancel" asks for the command to be ended first.
void SendCommand(Rpc* rpc, Error* e) {
  Rh* rh = static_cast<Rh*>(rpc);
  rh->StartCommand(Rh::kCmdPlain, 0, e);
  if (e->Test()) return;
  DmrRev rev = Revision(V(rh, "file").c_str());
  Lbr* a = rh->OpenRevArchive(rev, 0, 8, e);
  if (!a) return;
  if (rh->GetVar("cancel")) {
    FILE* f = fopen("terminate", "w");
    if (f) fclose(f);
  }
  if (rh->GetVar("print"))
    rh->PrintLbrText(nullptr, a, rh->GetVar("utf8") != nullptr, e);
  else
    rh->SendLbrContent("h", a, "client-OpenFile", "client-WriteFile", "client-CloseFile", e);
  delete a;
  if (!rh->Ended()) rh->EndCommand(e);
}

DmrWorking Opened() {
  DmrWorking w;
  w.WOcfile = "//ws/up";
  w.WOdfile = "//depot/up";
  w.WOclient = "ws";
  w.WOuser = "alice";
  w.WOaction = DmtActEdit;
  return w;
}

// Asks the client for a file's content as submit does: signed for
// "dm-Transfer", with the revision to write and the opened file.
void UploadCommand(Rpc* rpc, Error* e) {
  Rh* rh = static_cast<Rh*>(rpc);
  rh->StartCommand(Rh::kCmdPlain, 0, e);
  if (e->Test()) return;
  DmrRev rev = Revision("//depot/up");
  DmrWorking w = Opened();
  PackSignedRecordVar(rh, "depotRec", RhTableSchema(kDmtTabRev), &rev);
  PackSignedRecordVar(rh, "workRec", RhTableSchema(kDmtTabWorking), &w);
  rh->SetSignedVar("handle", StrRef("submit"));
  rh->SetSignedFunc2("dm-Transfer", 0, nullptr);
  rh->InvokeDuplexRev("client-SendFile");
  rh->FlushDuplex();
  rh->FlushSubmitBatch(2, e);
  if (!e->Test()) rh->EndCommand(e);
}

// Says a command is to stop once the file "terminate" exists.
class TerminatingMonitor : public RhMonitor {
 public:
  TerminatingMonitor() : RhMonitor(nullptr) {}
  bool IsAlive(Opt, int, Error* e) override {
    if (access("terminate", F_OK) != 0) return true;
    e->Set(MsgServer::CommandCancelled);
    return false;
  }
  void ClearTerminateCheck() override {}
  void Update(int, const StrPtr&, const StrPtr&, const StrPtr&, const StrPtr&, const StrPtr&,
              const StrPtr&, long long, Error*) override {}
  void Remove(int, Error*) override {}
};

RhMonitor* NewTerminatingMonitor(DbTables*) { return new TerminatingMonitor; }

const RpcDispatch kLbrServer[] = {
    {"user-send", SendCommand}, {"user-upload", UploadCommand}, {nullptr, nullptr}};

// Client side of an upload: open, the content in two blocks, then the
// acknowledgement with the digest "digest" (the true one when empty) and a
// size that is not what was sent.
std::string uploadDigest;
std::string writeHandle;
void ClientSendFile(Rpc* rpc, Error* e) {
  RhRecord(rpc, e);
  rpc->CopyVars();
  rpc->Invoke("dm-LbrOpen");
  for (const char* part : {"hello ", "world\n"}) {
    rpc->SetVar("handle", writeHandle.c_str());
    rpc->SetVar("data", part);
    rpc->Invoke("lbr-WriteFile");
  }
  MD5 md5;
  md5.Update(StrRef("hello world\n"));
  StrBuf digest;
  md5.Final(digest);
  rpc->CopyVars();
  if (uploadDigest.empty()) rpc->SetVar("digest", digest);
  else rpc->SetVar("digest", uploadDigest.c_str());
  rpc->SetVar("fileSize", "99999");
  rpc->Invoke("dm-SubmitFile");
}

const RpcDispatch kLbrClient[] = {
    {"client-OpenFile", RhRecord}, {"client-WriteFile", RhRecord},
    {"client-CloseFile", RhRecord}, {"client-SendFile", ClientSendFile},
    {nullptr, nullptr}};

class RhLbrTest : public RhServerTest {
 protected:
  void SetUp() override {
    RhServerTest::SetUp();
    RhInstallExternal();
    extraTables.push_back(kLbrServer);
    clientTables.push_back(kLbrClient);
    uploadDigest.clear();
    writeHandle = "submit";
    AddDepot();
  }

  void Store(const char* file, const std::string& content) {
    StoreArchive(file, "1.1", content);
  }

  std::string Stored(const char* file) {
    Error e;
    Lbr* a = Lbr::Create(LbrKindBinary, StrRef(file), StrRef(file + 2), StrRef("1.1"), &e);
    std::string out;
    a->Open(LbrRead, &e);
    char buf[256];
    int n;
    while (!e.Test() && (n = a->Read(buf, sizeof buf, &e)) > 0) out.append(buf, n);
    a->Close(&e);
    delete a;
    return e.Test() ? "<none>" : out;
  }
};

TEST_F(RhLbrTest, AnArchiveGoesOutInBlocksAndCommitsUnlessCancelled) {
  Store("//depot/big", std::string(10000, 'x'));
  AddUser("alice");
  Config("monitor", "1");
  RhMonitorFactory old = RhSetMonitorFactory(NewTerminatingMonitor);
  Connect();
  std::vector<Seen> got = Call("user-send", CommandVars("alice", {{"file", "//depot/big"}}));
  std::vector<std::string> seen;
  for (auto& s : got) {
    std::string line = s.func;
    if (s.func == "client-WriteFile") line += " " + std::to_string(s.Var("data").size());
    if (s.func == "client-CloseFile") line += s.Has("commit") ? " commit" : " no commit";
    seen.push_back(line);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"client-OpenFile", "client-WriteFile 4096",
                                            "client-WriteFile 4096", "client-WriteFile 1808",
                                            "client-CloseFile commit"}));

  got = Call("user-send", CommandVars("alice", {{"file", "//depot/big"}, {"cancel", ""}}));
  // The cancelled command ended before its close, which still comes.
  std::vector<Seen> after = Next();
  got.insert(got.end(), after.begin(), after.end());
  std::vector<std::string> funcs;
  bool committed = false;
  for (auto& s : got) {
    if (s.func == "client-WriteFile") funcs.push_back(s.func);
    if (s.func == "client-CloseFile") committed = s.Has("commit"), funcs.push_back(s.func);
  }
  EXPECT_EQ(funcs, (std::vector<std::string>{"client-CloseFile"}));
  EXPECT_FALSE(committed);
  Finish();
  RhSetMonitorFactory(old);
}

// However the content is read from disk, the client gets it in blocks of
// the buffer size with only the last one short, as reads of that size
// would give them.
TEST_F(RhLbrTest, BlocksAreOfTheBufferSizeWhateverTheFileSize) {
  struct Case {
    const char* bufsize;
    int block;
    std::vector<int> bytes;
  } cases[] = {
      {nullptr, 4096, {0, 1, 4096, 4097, 65536, 65537, 2 * 65536 + 100}},
      {"lbr.bufsize=1000", 1000, {999, 65000, 65001, 200003}},
      {"lbr.bufsize=300k", 307200, {700000}},
  };
  AddUser("alice");
  for (const Case& c : cases) {
    if (c.bufsize) qxtunable.Set(c.bufsize);
    Connect();
    for (int bytes : c.bytes) {
      std::string content;
      for (int i = 0; i < bytes; ++i) content.push_back(static_cast<char>('a' + (i * 7 + i / 13) % 26));
      std::string file = "//depot/f" + std::to_string(bytes);
      Store(file.c_str(), content);
      std::vector<Seen> got = Call("user-send", CommandVars("alice", {{"file", file}}));
      std::string sent;
      std::vector<int> sizes, want;
      bool committed = false;
      for (auto& s : got) {
        if (s.func == "client-WriteFile") {
          sizes.push_back(static_cast<int>(s.Var("data").size()));
          sent += s.Var("data");
        }
        if (s.func == "client-CloseFile") committed = s.Has("commit");
      }
      for (int left = bytes; left > 0; left -= c.block) want.push_back(left < c.block ? left : c.block);
      SCOPED_TRACE(std::string(c.bufsize ? c.bufsize : "default") + " " + std::to_string(bytes));
      EXPECT_EQ(sizes, want);
      EXPECT_TRUE(sent == content);
      EXPECT_TRUE(committed);
    }
    Finish();
    qxtunable.Unset("lbr.bufsize");
  }
}

TEST_F(RhLbrTest, PrintingCutsAtLinesAndNeverSplitsACharacter) {
  qxtunable.Set("lbr.bufsize=8");
  AddUser("alice");
  struct Case {
    const char* content;
    bool utf8;
    std::vector<std::string> blocks;
  } cases[] = {
      {"ab\ncdefghijklmn\xc3\xa9xyz", false, {"ab\n", "cdefghij", "klmn\xc3\xa9xy", "z"}},
      {"ab\ncdefghijklmn\xc3\xa9xyz", true, {"ab\n", "cdefghij", "klmn\xc3\xa9xy", "z"}},
      // The eighth byte starts a character: as text it goes to the next
      // block whole.
      {"abcdefg\xc3\xa9z", false, {"abcdefg\xc3", "\xa9z"}},
      {"abcdefg\xc3\xa9z", true, {"abcdefg", "\xc3\xa9z"}},
  };
  Connect();
  for (auto& c : cases) {
    Store("//depot/text", c.content);
    Vars v = {{"file", "//depot/text"}, {"print", ""}};
    if (c.utf8) v.push_back({"utf8", ""});
    std::vector<std::string> blocks;
    for (auto& s : Call("user-send", CommandVars("alice", v)))
      if (s.func == "client-OutputText") blocks.push_back(s.Var("data"));
    EXPECT_EQ(blocks, c.blocks) << c.content << " " << c.utf8;
  }
  Finish();
  qxtunable.Unset("lbr.bufsize");
}

TEST_F(RhLbrTest, UploadedContentIsCheckedInWithTheBytesThatArrived) {
  AddUser("alice");
  {
    DmContext dm(DmtTableList());
    Error e;
    dm.PutWorking(Opened(), &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
  }
  Connect();
  std::vector<Seen> got = Call("user-upload", CommandVars("alice"));
  for (auto& s : got) EXPECT_NE(s.func, "client-Message") << MessageText(s);
  EXPECT_EQ(Stored("//depot/up"), "hello world\n");
  {
    DmContext dm(DmtTableList());
    std::vector<DmrWorking> rows = AllRows<DmrWorking>(dm.Tables(), kDmtTabWorking);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].WOsize, 12);
  }

  // A digest that is not what arrived: nothing is checked in.
  Store("//depot/up", "old\n");
  uploadDigest = "0123456789ABCDEF0123456789ABCDEF";
  got = Call("user-upload", CommandVars("alice"));
  std::vector<std::string> errors;
  for (auto& s : got)
    if (s.func == "client-Message") errors.push_back(MessageText(s));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("corrupted during transfer"), std::string::npos) << errors[0];
  EXPECT_EQ(Stored("//depot/up"), "old\n");
  Finish();
}

TEST_F(RhLbrTest, WritesToAHandleNotRegisteredAreRefused) {
  Store("//depot/up", "old\n");
  AddUser("alice");
  Connect();
  writeHandle = "nosuch";
  std::vector<std::string> errors;
  for (auto& s : Call("user-upload", CommandVars("alice")))
    if (s.func == "client-Message") errors.push_back(MessageText(s));
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0], errors[1]);
  EXPECT_NE(errors[0].find("nosuch"), std::string::npos) << errors[0];
  // Nothing reached the real handle, so its content is not what the
  // client's digest says.
  EXPECT_NE(errors[2].find("corrupted during transfer"), std::string::npos) << errors[2];
  EXPECT_EQ(Stored("//depot/up"), "old\n");
  Finish();
}

}  // namespace

// The replica's connection to its master against a scripted master: archive
// fetches with their digest check, the relay of the master's client output,
// the answer to its challenge, reconnection after it went away, the
// on-demand fetch of a missing revision and the archive modes of pull.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "net/netendpoint.h"
#include "net/nettransport.h"
#include "rpc/rpc.h"
#include "rpc/rpcdispatch.h"
#include "rpc/rpcservice.h"
#include "server/dm/dmcommandenv.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmrows.h"
#include "server/lbr/lbr.h"
#include "server/lbr/lbrstatus.h"
#include "server/rh/rh.h"
#include "server/rh/rhexternal.h"
#include "server/rh/rplhooks.h"
#include "server/rh/rplservice.h"
#include "support/error.h"
#include "support/md5.h"
#include "support/msgserver.h"
#include "support/strops.h"
#include "support/tunable.h"
#include "tests/server/rh/rhtest.h"
#include "tests/support/tcptable.h"

namespace {

// A variable that the peer did not send reads as an empty string, so callers cannot tell unset
// from empty.
std::string V(Rpc* rpc, const char* name) {
  StrPtr* p = rpc->GetVar(name);
  return p ? std::string(p->Text(), p->Length()) : std::string();
}

std::string Md5(const std::string& s) {
  MD5 m;
  m.Update(StrRef(s.c_str()));
  StrBuf d;
  m.Final(d);
  return d.Text();
}

const char kContent[] = "hello\nworld\n";

// --- The scripted master, a process of its own ---

// Each request's function and variables, one line each, to "master.log".
void Log(Rpc* rpc, const std::string& what) {
  // Opened for appending on each call, since every connection is served by a process of its own
  // and all of them add to the same file.
  std::ofstream out("master.log", std::ios::app);
  out << what << " file=" << V(rpc, "lbrFile") << " rev=" << V(rpc, "lbrRev")
      << " type=" << V(rpc, "lbrType") << " user=" << V(rpc, "user") << " prog=" << V(rpc, "prog")
      << "\n";
}

// Answers a fetch by calling the functions that the request itself named: confirm twice with half
// of the content each, then save. The 12 bytes of kContent go out as 6 and 6, the 9 of the
// tampered text as 4 and 5, so the receiver has to join parts. Without the commit variable the
// replica must report a failed transfer and store nothing.
void SendContent(Rpc* rpc, const std::string& confirm, const std::string& save, bool commit,
                 const std::string& body = kContent) {
  size_t half = body.size() / 2;
  for (const std::string& part : {body.substr(0, half), body.substr(half)}) {
    rpc->SetVar("data", StrRef(part.c_str(), static_cast<int>(part.size())));
    rpc->Invoke(confirm.c_str());
  }
  if (commit) rpc->SetVar("commit", "");
  rpc->Invoke(save.c_str());
}

// Filled by MasterCryptoAnswer while MasterFetch waits for it in the same process. The brackets
// make an empty token visible in the log.
std::string cryptoToken;
void MasterCryptoAnswer(Rpc* rpc, Error*) { cryptoToken = "[" + V(rpc, "token") + "]"; }

// The file name picks the behaviour: a name without a branch here is simply answered with
// kContent, and the special ones delay that answer, break it off, change it or add to it.
void MasterFetch(Rpc* rpc, Error*) {
  std::string file = V(rpc, "lbrFile");
  // Copied out now, because the crypto branch handles another message on this connection before
  // they are used.
  std::string confirm = V(rpc, "confirm"), save = V(rpc, "save");
  Log(rpc, "rmt-FileFetch");
  if (file == "//depot/slow") sleep(2);
  // Gone in the middle of the request, before any answer.
  if (file == "//depot/gone") _exit(0);
  if (file == "//depot/out") {
    // Output for the replica's client: a text handle, a file by path and a
    // write to a handle never opened.
    rpc->SetVar("handle", "h");
    rpc->SetVar("output", "client-OutputText");
    rpc->SetVar("trans", "");
    rpc->Invoke("client-OpenFile");
    for (const char* d : {"abcdefghij", "klmn\nop", "qr"}) {
      rpc->SetVar("handle", "h");
      rpc->SetVar("data", d);
      rpc->Invoke("client-WriteFile");
    }
    rpc->SetVar("handle", "h");
    rpc->Invoke("client-CloseFile");
    rpc->SetVar("path", "/tmp/x");
    rpc->SetVar("handle", "p");
    rpc->Invoke("client-OpenFile");
    rpc->SetVar("handle", "nosuch");
    rpc->SetVar("data", "zz");
    rpc->Invoke("client-WriteFile");
  }
  if (file == "//depot/crypto") {
    // Names the function that the client's reply is to call, which is an entry of kMasterTable.
    rpc->SetVar("confirm", "master-Answer");
    rpc->SetVar("token", "CHALLENGE");
    rpc->SetVar("serverAddress", "10.9.9.9:1666");
    rpc->Invoke("client-Crypto");
    Error e;
    // Handles one message, the reply to the challenge. Without this wait the token would not be
    // there for the log line that follows.
    rpc->DispatchOne(rpc->GetService()->GetDispatcher());
    std::ofstream("master.log", std::ios::app) << "token=" << cryptoToken << "\n";
  }
  SendContent(rpc, confirm, save, file != "//depot/nocommit",
              file == "//depot/bad" ? std::string("tampered\n") : std::string(kContent));
  rpc->Release();
  // Gone after its answer, its end of the connection closed.
  if (file == "//depot/bye") {
    // The answer has to be on its way before the process ends, as _exit runs no cleanup that could
    // still send it.
    rpc->FlushTransport();
    _exit(0);
  }
}

void MasterRelease2(Rpc* rpc, Error*) { rpc->SetEndDispatch(); }

const RpcDispatch kMasterTable[] = {
    {"rmt-FileFetch", MasterFetch},
    {"master-Answer", MasterCryptoAnswer},
    {"release2", MasterRelease2},
    {nullptr, nullptr},
};

// --- The replica's test commands ---

// "fetch": RplService::FetchArchive of file#rev as type, with digest.
void FetchCommand(Rpc* rpc, Error* e) {
  // The cast holds because RhServerTest::Connect serves each connection through an Rh.
  Rh* rh = static_cast<Rh*>(rpc);
  rh->StartCommand(Rh::kCmdPlain, 0, e);
  if (e->Test()) return;
  rh->SetupRplService(0, e);
  if (e->Test()) return;
  // Kept apart from e: a failed fetch is reported to the client as a message, and the command can
  // still go to its normal end.
  Error fe;
  rh->GetRplService()->FetchArchive(StrRef(V(rh, "file").c_str()), StrRef(V(rh, "rev").c_str()),
                                    StrRef(V(rh, "type").c_str()),
                                    StrRef(V(rh, "digest").c_str()), &fe);
  if (fe.Test()) rh->ReportError(&fe);
  if (!rh->Ended()) rh->EndCommand(e);
}

// "read": the revision opened as a command reads it, its content as text.
void ReadCommand(Rpc* rpc, Error* e) {
  Rh* rh = static_cast<Rh*>(rpc);
  rh->StartCommand(Rh::kCmdPlain, 0, e);
  if (e->Test()) return;
  DmrRev rev;
  // The row is built here instead of being looked up, so a test needs at most an archive and no
  // stored revision.
  rev.REdfile = V(rh, "file").c_str();
  rev.RErev = 1;
  rev.REafile = rev.REdfile;
  rev.REarev = "1.1";
  rev.REatype = LbrKindBinary;
  std::unique_ptr<Lbr> a(rh->OpenRevArchive(rev, 0, 8, e));
  if (!a) return;
  a->Open(LbrRead, e);
  if (!e->Test()) {
    char buf[256];
    std::string out;
    int n;
    while ((n = a->Read(buf, sizeof buf, e)) > 0) out.append(buf, n);
    a->Close(e);
    rh->OutputText(StrRef(out.c_str()));
  }
  if (e->Test()) return;
  rh->EndCommand(e);
}

// The first time the queue is found empty ends a repeating pull; the file
// "sleeps" counts the waits before.
class CountingBeat : public PullHeartbeat {
 public:
  // A file carries the count because this object lives in the server's child process, out of the
  // test's reach. Each open truncates it, so it holds the latest count alone. The error is what
  // makes the repeating pull return, as it would otherwise go on waiting for new entries.
  void Beat(int, Error* e) override {
    std::ofstream("sleeps") << ++beats;
    e->Set(MsgServer::CommandCancelled);
  }
  int beats = 0;
};

// "pulltest": the archive modes of pull, by "mode".
void PullCommand(Rpc* rpc, Error* e) {
  Rh* rh = static_cast<Rh*>(rpc);
  rh->StartCommand(Rh::kCmdPlain, 0, e);
  if (e->Test()) return;
  // Mode u moves archives, d drops one entry and s gives the summary; whatever else comes lists
  // the entries.
  std::string mode = V(rh, "mode");
  if (mode == "u") {
    rh->SetupRplService(0, e);
    CountingBeat beat;
    // When the request has no interval, V gives an empty string and atoi makes it 0, which asks
    // for a single transfer.
    if (!e->Test()) RplPullArchives(rh, atoi(V(rh, "interval").c_str()), &beat, e);
  } else if (mode == "d") {
    RplDeleteTransfer(rh, StrRef(V(rh, "file").c_str()), StrRef(V(rh, "rev").c_str()), e);
  } else {
    RplListTransfers(rh, mode == "s", e);
  }
}

const RpcDispatch kReplicaTable[] = {
    {"user-fetch", FetchCommand},
    {"user-read", ReadCommand},
    {"user-pulltest", PullCommand},
    {nullptr, nullptr},
};

const RpcDispatch kOutputClient[] = {
    {"client-OpenFile", RhRecord},   {"client-WriteFile", RhRecord},
    {"client-CloseFile", RhRecord},  {"client-OutputBinary", RhRecord},
    {nullptr, nullptr},
};

class RplServiceTest : public RhServerTest {
 protected:
  void SetUp() override {
    RhServerTest::SetUp();
    RhInstallExternal();
    // Has to come before AddUser, which starts the service and with it the only reading of
    // extraTables.
    extraTables.push_back(kReplicaTable);
    clientTables.push_back(kOutputClient);
    AddDepot();
    AddUser("alice");
  }
  void TearDown() override {
    // Tunables belong to the whole process, so a test that stopped early would otherwise hand its
    // setting to the next one.
    qxtunable.Unset("lbr.verify.in");
    qxtunable.Unset("lbr.bufsize");
    RhServerTest::TearDown();
    // Killed only after the base class has waited for the replica's child, which may still be
    // talking to the master.
    if (master > 0) {
      kill(master, SIGKILL);
      waitpid(master, nullptr, 0);
    }
  }

  // The scripted master: each connection served by a process of its own.
  void StartMaster() {
    Error e;
    auto svc = std::make_unique<RpcService>();
    svc->Dispatcher(rpcServices);
    svc->Dispatcher(kMasterTable);
    svc->SetEndpoint("127.0.0.1:0", &e);
    svc->Listen(&e);
    ASSERT_FALSE(e.Test()) << Messages(e);
    std::string at(svc->GetEndPoint()->GetListenAddress(NetTransport::AF_PORT)->Text());
    fflush(nullptr);
    master = fork();
    ASSERT_GE(master, 0);
    if (master == 0) {
      // Ends the accepting process after 30 seconds even if the test process dies before TearDown
      // can kill it.
      alarm(30);
      for (;;) {
        Rpc* conn = new Rpc(svc.get());
        Error ce;
        conn->Connect(&ce);
        if (ce.Test()) _exit(2);
        if (fork() == 0) {
          std::ofstream("master.log", std::ios::app) << "connection\n";
          conn->Dispatch(Rpc::DfComplete, svc->GetDispatcher());
          conn->FlushTransport();
          _exit(0);
        }
        // The accepting process has to give up its own copy of the connection. Otherwise the
        // connection would stay open after the serving child exits, and the replica would not see
        // the close that the test of //depot/bye waits for.
        delete conn;
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
      }
    }
    svc->Unlisten();
    // The service exists since SetUp, but the replica's process is forked only in Connect and
    // starts with env as it is then. StartMaster therefore has to be called before Connect.
    env.Update("QXTARGET", at.c_str());
    masterPort = atoi(at.substr(at.rfind(':') + 1).c_str());
  }

  // Whether a connection to the master has had the master's end closed, as
  // this machine's socket table says (CLOSE_WAIT), within the serving
  // child's own bound: then the replica's next look at it sees the close.
  bool MasterCloseReached() {
    // childAlarm counts seconds and each try sleeps 10 ms, so 100 tries make up one second of it.
    for (int tries = 0; tries < childAlarm * 100; ++tries) {
      for (const TcpSocket& s : TcpSockets(1u << kTcpCloseWait))
        if (s.state == kTcpCloseWait && s.remotePort == masterPort) return true;
      usleep(10000);
    }
    return false;
  }

  std::string MasterLog() {
    std::ifstream in("master.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string Local(const char* file, const char* rev = "1.1", int kind = LbrKindBinary) {
    Error e;
    std::unique_ptr<Lbr> a(Lbr::Create(kind, StrRef(file), StrRef(file + 2), StrRef(rev), &e));
    a->Open(LbrRead, &e);
    std::string out;
    char buf[256];
    int n;
    while (!e.Test() && (n = a->Read(buf, sizeof buf, &e)) > 0) out.append(buf, n);
    a->Close(&e);
    return e.Test() ? "<none>" : out;
  }

  // The first message's text, or "" when the command sent none.
  static std::string FirstMessage(const std::vector<Seen>& got) {
    for (const Seen& s : got)
      if (s.func == "client-Message") return MessageText(s);
    return "";
  }

  std::vector<Seen> Fetch(const char* file, const char* type, const std::string& digest) {
    return Call("user-fetch", CommandVars("alice", {{"file", file},
                                                    {"rev", "1.1"},
                                                    {"type", type},
                                                    {"digest", digest}}));
  }

  void Queue(const char* file, const std::string& digest = "") {
    DmrLbr r;
    LbrStatus::Fresh(r);
    r.LSfile = file;
    r.LSrev = "1.1";
    r.LStype = LbrKindBinary;
    r.LSaction = 1;
    // The length of kContent, which the transfer listing gives back as the entry's size.
    r.LSsize = 12;
    // The 32 hex digits of a digest make the 16 bytes of the field.
    if (!digest.empty()) StrOps::XtoO(const_cast<char*>(digest.c_str()), r.LSdigest, 16);
    LbrStatus q;
    Error e;
    q.Do(LbrStatus::New, r, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
  }

  int Pending() {
    LbrStatus q;
    Error e;
    DmrLbr r;
    int n = 0;
    while (q.Scan(r, &e) != LbrStatus::Done) ++n;
    return n;
  }

  pid_t master = -1;
  int masterPort = 0;
};

// The tampered answer is fetched twice. With the check on, nothing may be stored; with it off, the
// same bytes are kept, so it is the check that makes the difference. An empty digest does not
// count as a mismatch, as //depot/b shows.
TEST_F(RplServiceTest, AFetchedRevisionIsCommittedOnlyWithItsExpectedContent) {
  StartMaster();
  std::string good = Md5(kContent);
  struct Case {
    const char* file;
    const char* type;
    std::string digest;
    bool verify;
    const char* message;  // "" when it succeeds
    const char* stored;   // what the local archive then holds
    int kind;
  } cases[] = {
      {"//depot/a", "1", good, true, "", kContent, LbrKindBinary},
      {"//depot/b", "1", "", true, "", kContent, LbrKindBinary},
      {"//depot/bad", "1", good, true, "depot/bad corrupted during transfer ", "<none>",
       LbrKindBinary},
      {"//depot/bad", "1", good, false, "", "tampered\n", LbrKindBinary},
      {"//depot/nocommit", "1", good, true,
       "Transfer of librarian file '//depot/nocommit' failed.", "<none>", LbrKindBinary},
      // A compressed binary copy comes as its raw bytes: no digest check.
      {"//depot/z", "65539", "00000000000000000000000000000000", true, "", kContent,
       LbrKindUncompress},
  };
  for (const Case& c : cases) {
    // Has to be settled before Connect, since the forked replica takes over the tunables as they
    // are at that moment.
    if (c.verify) qxtunable.Unset("lbr.verify.in");
    else qxtunable.Set("lbr.verify.in=0");
    Connect();
    std::string message = FirstMessage(Fetch(c.file, c.type, c.digest));
    if (*c.message) EXPECT_EQ(message.find(c.message), 0u) << c.file << ": " << message;
    else EXPECT_EQ(message, "") << c.file;
    EXPECT_EQ(Local(c.file, "1.1", c.kind), c.stored) << c.file;
    EXPECT_EQ(Finish(), 0);
  }
  std::string log = MasterLog();
  EXPECT_NE(log.find("rmt-FileFetch file=//depot/a rev=1.1 type=1 user=remote prog=qxd"),
            std::string::npos)
      << log;
  // The command passed type 65539, or 0x10003, but the master is asked for 4259847, or 0x410007:
  // the replica adds the bits 0x400004 to the type in its request for this archive.
  EXPECT_NE(log.find("file=//depot/z rev=1.1 type=4259847"), std::string::npos) << log;
}

TEST_F(RplServiceTest, TheMastersOutputReachesTheClientInWholeLines) {
  StartMaster();
  qxtunable.Set("lbr.bufsize=8");
  Connect();
  std::vector<Seen> got = Fetch("//depot/out", "1", "");
  qxtunable.Unset("lbr.bufsize");
  std::vector<std::string> seen;
  for (const Seen& s : got) {
    if (s.func == "client-OutputText")
      seen.push_back("text " + s.Var("data") + (s.Has("trans") ? " trans=" + s.Var("trans") : ""));
    else if (s.func == "client-OpenFile" || s.func == "client-WriteFile")
      seen.push_back(s.func + " " + s.Var("handle"));
    else if (s.func == "client-Message")
      seen.push_back("message " + MessageText(s));
  }
  // With a buffer of 8, the 10 bytes of the first write send abcdefgh and leave ij. The second
  // write completes ijklmn with its newline, which goes out as a line, and leaves op. The third
  // makes that opqr, which is sent when the handle is closed. The open by path and the write to
  // the unknown handle are passed on to the client under their own function names.
  EXPECT_EQ(seen, (std::vector<std::string>{"text abcdefgh trans=no", "text ijklmn\n trans=no",
                                            "text opqr trans=no", "client-OpenFile p",
                                            "client-WriteFile nosuch"}));
  EXPECT_EQ(Local("//depot/out"), kContent);
  EXPECT_EQ(Finish(), 0);
}

TEST_F(RplServiceTest, AChallengeIsAnsweredEmptyWithoutAServiceUserTicket) {
  StartMaster();
  Config("serviceUser", "svc");
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  // Points at a file that does not exist in the test's directory, so that tickets of the account
  // running the tests cannot supply an answer.
  env.Update("QXTICKETS", (std::string(cwd) + "/no-tickets").c_str());
  Connect();
  EXPECT_EQ(FirstMessage(Fetch("//depot/crypto", "1", "")), "");
  EXPECT_EQ(Finish(), 0);
  std::string log = MasterLog();
  // An answer that never came would be logged without the brackets, since only MasterCryptoAnswer
  // adds them.
  EXPECT_NE(log.find("token=[]"), std::string::npos) << log;
  EXPECT_NE(log.find("user=svc"), std::string::npos) << log;
}

// The master gone between two operations: once its close has reached this
// machine the next one goes on a new connection and succeeds. Gone in the
// middle of one: that one fails, and the next makes a new connection.
TEST_F(RplServiceTest, AnOperationAfterTheMasterWentAwayConnectsAfresh) {
  StartMaster();
  Connect();
  EXPECT_EQ(FirstMessage(Fetch("//depot/bye", "1", "")), "");
  // Without this wait the next fetch could still go out on the old connection and fail.
  ASSERT_TRUE(MasterCloseReached());
  EXPECT_EQ(FirstMessage(Fetch("//depot/a", "1", "")), "");
  EXPECT_NE(FirstMessage(Fetch("//depot/gone", "1", "")), "");
  EXPECT_EQ(FirstMessage(Fetch("//depot/b", "1", "")), "");
  EXPECT_EQ(Local("//depot/a"), kContent);
  EXPECT_EQ(Local("//depot/b"), kContent);
  EXPECT_EQ(Local("//depot/gone"), "<none>");
  EXPECT_EQ(Finish(), 0);
  std::string log = MasterLog();
  size_t connections = 0;
  for (size_t at = 0; (at = log.find("connection\n", at)) != std::string::npos; ++at) ++connections;
  // The first connection ends with //depot/bye, the second serves //depot/a and breaks off in
  // //depot/gone, and the third serves //depot/b.
  EXPECT_EQ(connections, 3u) << log;
}

TEST_F(RplServiceTest, CompressedConnectionsCarrySeveralFetches) {
  StartMaster();
  for (const char* level : {"1", "3"}) {
    qxtunable.Set((std::string("rpl.compress=") + level).c_str());
    Connect();
    // The second fetch shows that the compressed stream is still in step after the first one.
    for (const char* file : {"//depot/a", "//depot/b"})
      EXPECT_EQ(FirstMessage(Fetch(file, "1", Md5(kContent))), "") << level << " " << file;
    EXPECT_EQ(Finish(), 0);
    EXPECT_EQ(Local("//depot/b"), kContent) << level;
  }
  qxtunable.Unset("rpl.compress");
}

TEST_F(RplServiceTest, AMissingRevisionIsFetchedWhenACommandReadsIt) {
  StartMaster();
  StoreArchive("//depot/here", "1.1", "local\n");
  Connect();
  struct Case {
    const char* file;
    const char* text;
  } cases[] = {{"//depot/here", "local\n"}, {"//depot/a", kContent}, {"//depot/a", kContent}};
  // The first file is read from the local archive, the second has to be fetched, and the third
  // read of the same name has to find the copy that the fetch stored.
  for (const Case& c : cases) {
    std::vector<Seen> got = Call("user-read", CommandVars("alice", {{"file", c.file}}));
    ASSERT_FALSE(got.empty()) << c.file;
    EXPECT_EQ(got[0].Var("data"), c.text) << c.file << " " << MessageText(got[0]);
  }
  EXPECT_EQ(Finish(), 0);
  // Fetched once, and nothing left queued.
  std::string log = MasterLog();
  // The first and the last match fall on the same place when there is no more than one fetch; the
  // content checked above shows that there was one.
  EXPECT_EQ(log.find("rmt-FileFetch"), log.rfind("rmt-FileFetch")) << log;
  EXPECT_EQ(Pending(), 0);
}

TEST_F(RplServiceTest, WithoutAMasterAMissingRevisionFailsAsBefore) {
  Connect();
  std::vector<Seen> got = Call("user-read", CommandVars("alice", {{"file", "//depot/a"}}));
  ASSERT_FALSE(got.empty());
  EXPECT_NE(MessageText(got[0]), "");
  EXPECT_EQ(Finish(), 0);
  // The failed read must not leave an entry behind for a later pull to work on.
  EXPECT_EQ(Pending(), 0);
}

TEST_F(RplServiceTest, PullWithoutIntervalMovesOneEntryAndWithOneDrainsTheQueue) {
  StartMaster();
  Queue("//depot/a");
  Queue("//depot/b");
  // Already here with the expected content: dropped without a fetch.
  StoreArchive("//depot/c", "1.1", kContent);
  Queue("//depot/c", Md5(kContent));
  Connect();
  Call("user-pulltest", CommandVars("alice", {{"mode", "u"}}));
  // Three entries were queued, and a pull without an interval takes one of them, here //depot/a.
  EXPECT_EQ(Pending(), 2);
  EXPECT_EQ(Local("//depot/a"), kContent);
  EXPECT_EQ(Local("//depot/b"), "<none>");

  std::vector<Seen> listed = Call("user-pulltest", CommandVars("alice", {{"mode", "s"}}));
  ASSERT_FALSE(listed.empty());
  // The two entries left are //depot/b and //depot/c, at 12 bytes each. The second still counts,
  // although its archive is already here, because no pull has reached it yet.
  EXPECT_EQ(MessageText(listed[0]), "File transfers: 0 active/2 total, bytes: 0 active/24 total.");
  listed = Call("user-pulltest", CommandVars("alice", {{"mode", "l"}}));
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(MessageText(listed[0]).find("//depot/b 1.1 ltext new edit  12 0 "), 0u)
      << MessageText(listed[0]);

  Call("user-pulltest", CommandVars("alice", {{"mode", "u"}, {"interval", "50"}}));
  EXPECT_EQ(Pending(), 0);
  std::ifstream sleeps("sleeps");
  int count = 0;
  sleeps >> count;
  // One wait for two entries: the pull went through both without a pause in between.
  EXPECT_EQ(count, 1);
  EXPECT_EQ(Local("//depot/b"), kContent);
  EXPECT_EQ(Finish(), 0);
  std::string log = MasterLog();
  EXPECT_EQ(log.find("//depot/c"), std::string::npos) << log;
}

// No master is started, as mode d does not set up a connection to one.
TEST_F(RplServiceTest, PullDeleteRemovesOneEntry) {
  Queue("//depot/a");
  Queue("//depot/b");
  Connect();
  Call("user-pulltest", CommandVars("alice", {{"mode", "d"}, {"file", "//depot/a"}, {"rev", "1.1"}}));
  EXPECT_EQ(Finish(), 0);
  LbrStatus q;
  Error e;
  DmrLbr a, b;
  LbrStatus::Fresh(a);
  a.LSfile = "//depot/a";
  a.LSrev = "1.1";
  b = a;
  b.LSfile = "//depot/b";
  // The result is 0 for the entry that is gone and 1 for the one still queued.
  EXPECT_EQ(q.TransferPending(a, &e), 0);
  EXPECT_EQ(q.TransferPending(b, &e), 1);
}

}  // namespace

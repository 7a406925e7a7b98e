/*
 * Runs a real server in a forked child and talks to it over a loopback connection from the test
 * process. The service is set up once and kept; each connect forks a child that serves one
 * connection, and finishing closes it and hands back the child's exit status. Requests go out with
 * their variables, and the messages that come back are recorded as function name and variables.
 * The client's handlers are plain functions, so they reach the running test through file-wide
 * pointers. Helpers that fill tables and archives work on them directly from the test process.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

#include "net/netendpoint.h"
#include "net/netsslendpoint.h"
#include "net/netstdioendpoint.h"
#include "net/nettransport.h"
#include "rpc/rpcdispatch.h"
#include "server/db/dbarray.h"
#include "server/db/dbschema.h"
#include "server/db/dbtableinfo.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmttext.h"
#include "server/dm/dmrowconvert.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmserver.h"
#include "server/dm/dmttext.h"
#include "server/dm/dmvtype.h"
#include "server/lbr/lbr.h"
#include "server/rh/rh.h"
#include "server/rh/rhdispatch.h"
#include "server/rh/rhservice.h"
#include "support/error.h"
#include "support/strdict.h"
#include "support/msgserver.h"
#include "support/msgsupp.h"
#include "support/strdict.h"
#include "support/tunable.h"
#include "support/version.h"
#include "tests/server/rh/rhtest.h"

namespace {

const RhVersion kVersion = {"QXD/" QX_VERSION_STRING("QXD"), QX_VERSION_DATE};

// Where Record puts what arrives. It is null outside Call and Next, and a message handled then is
// dropped.
std::vector<Seen>* recording = nullptr;
std::string (*answerCrypto)(const std::string&) = nullptr;

void Record(Rpc* rpc, Error*) {
  Seen s;
  StrRef var, val;
  for (int i = 0; rpc->GetVar(i, var, val); ++i) s.vars[Text(var)] = Text(val);
  s.func = s.Var("func");
  if (recording) recording->push_back(s);
}

void Crypto(Rpc* rpc, Error* e) {
  Record(rpc, e);
  // Without an answer function the challenge is only recorded, and the server gets no reply.
  if (!answerCrypto) return;
  StrPtr* token = rpc->GetVar("token");
  std::string reply = answerCrypto(token ? Text(*token) : std::string());
  rpc->SetVar("token", StrRef(reply.c_str()));
  rpc->Invoke("crypto");
}

const RpcDispatch kClientTable[] = {
    {"client-Crypto", Crypto},      {"px-ClientCompress", Record},
    {"client-Message", Record},     {"client-OutputError", Record},
    {"client-OutputInfo", Record},  {"client-HandleError", Record},
    {"client-OutputText", Record},  {"state", Record},
    {"journalWait", Record},        {"funcHandler", Record},
    {nullptr, nullptr},
};

// Server side: reports what the protocol exchange left in the handler.
void Probe(Rpc* rpc, Error*) {
  Rh* rh = static_cast<Rh*>(rpc);
  rh->SetVar("streams", rh->ProtocolStreams());
  // The value -1 says that there is no revision format at all.
  rh->SetVar("revver", rh->RevisionFormat() ? rh->RevisionFormat()->Version() : -1);
  rh->SetVar("track", rh->TrackLevel());
  rh->SetVar("clientLevel", rh->ClientLevel());
  rh->SetVar("api", rh->ApiLevel());
  rh->SetVar("proxyMode", rh->ProxyMode());
  rh->SetVar("fileSize", rh->ProxyFileSize());
  rh->SetVar("replicaLevel", rh->ReplicaLevel());
  rh->SetVar("proxied", rh->IsProxied());
  rh->SetVar("peer", rh->PeerAddress());
  rh->SetVar("clientAddress", rh->ClientAddress());
  rh->SetVar("tag", rh->Tag());
  rh->SetVar("sendspec", rh->SendSpec());
  // The marker keeps a missing name apart from an empty one.
  rh->SetVar("app", rh->AppName() ? *rh->AppName() : StrRef("<none>"));
  const StrPtr* sa = rh->ServerAddress();
  rh->SetVar("serverAddress", sa ? *sa : StrRef("<none>"));
  rh->Invoke("state");
  // Ends the exchange; without it the client's Dispatch in Call would go on waiting.
  rh->Release();
}

// A handler that leaves a warning for the dispatcher's error hook.
void Warn(Rpc*, Error* e) { e->Set(MsgSupp::NoTransVar) << "arg" << "value"; }

// One that leaves only information, which is no failure: it ends its own
// exchange.
void Inform(Rpc* rpc, Error* e) {
  e->Set(MsgServer::ServerID) << "alpha";
  rpc->Release();
}

const RpcDispatch kProbeTable[] = {
    {"test-state", Probe}, {"test-warn", Warn}, {"test-info", Inform}, {nullptr, nullptr}};

}  // namespace

std::string Text(const StrPtr& s) { return std::string(s.Text(), s.Length()); }

void RhRecord(Rpc* rpc, Error* e) { Record(rpc, e); }

std::vector<std::string> Funcs(const std::vector<Seen>& got) {
  std::vector<std::string> out;
  for (auto& s : got) out.push_back(s.func);
  return out;
}

// Rebuilds the error from the recorded variables and formats it, so tests can compare the final
// text. Variables that hold no error give <bad>.
std::string MessageText(const Seen& s) {
  StrBufDict d;
  for (auto& v : s.vars) d.SetVar(StrRef(v.first.c_str()), StrRef(v.second.c_str()));
  Error e;
  if (!e.UnMarshall1(d)) return "<bad>";
  StrBuf b;
  e.Fmt(b);
  return Text(b);
}

Vars CommandVars(const std::string& user, Vars more) {
  Vars v = {{"client", "ws"}, {"cwd", "/home/ws"}, {"os", "UNIX"}, {"user", user}};
  // Appended after the defaults, and Call sets variables in this order, so a caller's own cwd or
  // client is set last.
  v.insert(v.end(), more.begin(), more.end());
  return v;
}

void RhServerTest::UpgradeTables() {
  DmContext dm(DmtTableList());
  Error e;
  dm.Upgrade(1, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
}

void RhServerTest::Config(const char* var, const char* value) {
  DmContext dm(DmtTableList());
  Error e;
  dm.SetConfig(StrRef("any"), StrRef(var), StrRef(value), &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
}

void RhServerTest::AddUser(const char* name, const char* password, int type, int strength) {
  // The password is stored with the server key, which comes from the settings that StartService
  // creates.
  if (!service) StartService();
  DmrUser u;
  u.USuser = name;
  u.UStype = type;
  u.USstrength = strength;
  if (password) DmtSetPassword(u.USpassword, StrRef(password), u.USuser, settings->ServerKey());
  StoreUser(u);
}

// Overwrites the mail address and full name in the caller's row with values made from the user
// name: alice gets alice@ws.
void RhServerTest::StoreUser(DmrUser& u) {
  DmContext dm(DmtTableList());
  u.USemail.Clear();
  u.USemail << u.USuser << "@ws";
  u.USfullname = u.USuser;
  Error e;
  dm.PutUser(u, 1, 1, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
}

void RhServerTest::Protect(const std::vector<const char*>& users, int perm) {
  DmContext dm(DmtTableList());
  DbArray rows(DmtTableList()[kDmtTabProtect].schema);
  for (const char* u : users) {
    DmrProtect p;
    p.PRuser = u;
    p.PRhost = "*";
    p.PRperm = perm;
    p.PRdfile = "//...";
    rows.Add(reinterpret_cast<char*>(&p));
  }
  Error e;
  dm.PutProtections(rows, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
}

void RhServerTest::SetUp() {
  DbRootTest::SetUp();
  QXTunable::SelectVariant(QXTunable::VariantServer);
  DmvInstallTypes();
  DmtInstallConverters();
  NetSslEndPoint::Install();
  NetStdioEndPoint::Install();
  Error::marshallAllArgs = true;
  qxtunable.Set("net.maxwait=10");
}

void RhServerTest::TearDown() {
  // Finish sets child back to -1, so this covers a test that did not call it. It has to run while
  // client still exists.
  if (child > 0) Finish();
  // The client was built on clientService, so it has to go first.
  client.reset();
  clientService.reset();
  service.reset();
  DbRootTest::TearDown();
}

void RhServerTest::StartService() {
  Error e;
  settings = new DmServer;
  settings->Configure(settings, nullptr, DmtTableList(), &env, nullptr, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  service = std::make_unique<RhService>(DmtTableList(), settings, &kVersion, 0, nullptr, &env, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  RhAddDispatchTables(service.get(), 0);
  service->Dispatcher(kProbeTable);
  // Read once, when the service starts; a table added to extraTables later has no effect on it.
  for (const RpcDispatch* t : extraTables) service->Dispatcher(t);
  service->SetEndpoint("127.0.0.1:0", &e);
  service->Listen(&e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  // The endpoint asks for port 0, which lets the system choose, so the real address is known only
  // after Listen.
  address = Text(*service->GetEndPoint()->GetListenAddress(NetTransport::AF_PORT));
}

void RhServerTest::Connect(const std::vector<std::pair<std::string, std::string>>& protocol) {
  if (!service) StartService();
  ASSERT_TRUE(service);
  // Empties the output buffers, so that the child does not start with a copy of text still waiting
  // to be written.
  fflush(nullptr);
  child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Ends a child that hangs, so that Finish does not wait for it forever.
    alarm(childAlarm);
    Error e;
    Rh* rh = new Rh(service.get());
    rh->Connect(&e);
    if (!e.Test()) rh->Serve();
    delete rh;
    // Leaves at once with _exit, or the child would go on into the rest of the test program.
    // Status 2 means that the connection was not made.
    _exit(e.Test() ? 2 : 0);
  }
  // Dropped before the service it was built on is replaced below.
  client.reset();
  clientService = std::make_unique<RpcService>();
  for (auto& p : protocol)
    clientService->SetProtocol(StrRef(p.first.c_str()), StrRef(p.second.c_str()));
  clientService->Dispatcher(kClientTable);
  for (const RpcDispatch* t : clientTables) clientService->Dispatcher(t);
  Error e;
  clientService->SetEndpoint(address.c_str(), &e);
  client = std::make_unique<Rpc>(clientService.get());
  client->Connect(&e);
  ASSERT_FALSE(e.Test()) << Messages(e);
}

std::vector<Seen> RhServerTest::Call(const std::string& func,
                                     const std::vector<std::pair<std::string, std::string>>& vars) {
  answerCrypto = cryptoAnswer;
  std::vector<Seen> got;
  recording = &got;
  for (auto& v : vars) client->SetVar(StrRef(v.first.c_str()), StrRef(v.second.c_str()));
  client->Invoke(func.c_str());
  client->Dispatch(Rpc::DfComplete, clientService->GetDispatcher());
  // The vector is local to this call, so the pointer must not outlast it.
  recording = nullptr;
  return got;
}

// Handles one message without sending a request first. A challenge is answered with the function
// that the last Call put in place.
std::vector<Seen> RhServerTest::Next() {
  std::vector<Seen> got;
  recording = &got;
  client->DispatchOne(clientService->GetDispatcher());
  recording = nullptr;
  return got;
}

Seen RhServerTest::State() {
  std::vector<Seen> got = Call("test-state");
  for (auto& s : got)
    if (s.func == "state") return s;
  ADD_FAILURE() << "no state reply";
  return Seen();
}

int RhServerTest::Finish() {
  // "release2" ends the server's loop, so that it closes first and the
  // client's close finds the end of stream at once.
  if (!client->Dropped()) client->ReleaseFinal();
  client->Disconnect();
  int status = 0;
  waitpid(child, &status, 0);
  child = -1;
  // This is the raw status from waitpid: it is 0 only when the child exited with 0, so an end by a
  // signal, such as the alarm, shows as well.
  return status;
}

void RhServerTest::AddDepot() {
  DmContext dm(DmtTableList());
  DmrDepot d;
  d.DPname = "depot";
  d.DPmap = "depot/...";
  Error e;
  dm.PutDepot(d, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
}

void RhServerTest::Workspace(int options) {
  // The workspace names alice as its owner, so the user is made first; this also starts the
  // service when there is none.
  AddUser("alice");
  DmContext dm(DmtTableList());
  DmrDomain ws;
  ws.DOname = "ws";
  ws.DOtype = 'c';
  ws.DOowner = "alice";
  ws.DOmount = "/home/ws";
  ws.DOoptions = options;
  Error e;
  dm.PutDomain(ws, 1, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
}

void RhServerTest::StoreArchive(const char* file, const char* rev, const std::string& content) {
  Error e;
  std::unique_ptr<Lbr> a(
      Lbr::Create(LbrKindBinary, StrRef(file), StrRef(file + 2), StrRef(rev), &e));
  ASSERT_TRUE(a) << Messages(e);
  a->Open(LbrWrite, &e);
  a->Write(content.data(), static_cast<int>(content.size()), &e);
  a->Close(&e);
  a->Checkin(&e);
  ASSERT_FALSE(e.Test()) << Messages(e);
}

// Stores the content as an archive and then a row that points to it: revision 3 gets archive 1.3,
// change 3 and the edit action, while revision 1 is an add. The first digest byte is set to the
// revision number to tell rows apart, so the digest is not that of the content.
void RhServerTest::StoreRevision(const char* file, int rev, const std::string& content) {
  std::string arev = "1." + std::to_string(rev);
  StoreArchive(file, arev.c_str(), content);
  DmContext dm(DmtTableList());
  DmrRev r;
  r.REdfile = file;
  r.RErev = rev;
  r.REaction = rev == 1 ? DmtActAdd : DmtActEdit;
  r.REchange = rev;
  r.REsize = static_cast<long long>(content.size());
  r.REdigest[0] = static_cast<unsigned char>(rev);
  r.REafile = file;
  r.REarev = arev.c_str();
  r.REatype = LbrKindBinary;
  Error e;
  dm.SubmitRev(nullptr, nullptr, r, 0, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
}

void RhServerTest::WholeDepotView() {
  DmContext dm(DmtTableList());
  DbArray view(DmtTableList()[kDmtTabView].schema);
  DmrView line;
  // Maps the whole depot one to one into ws, the client name that Workspace and CommandVars use
  // too.
  line.VIdfile = "//depot/...";
  line.VIvfile = "//ws/...";
  view.Add(reinterpret_cast<const char*>(&line));
  Error e;
  dm.PutView(StrRef("ws"), view, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
}

void RhServerTest::StoreOpened(const char* name, int action, int rev) {
  DmContext dm(DmtTableList());
  DmrWorking w;
  w.WOcfile = ("//ws/" + std::string(name)).c_str();
  w.WOdfile = ("//depot/" + std::string(name)).c_str();
  w.WOclient = "ws";
  w.WOuser = "alice";
  w.WOaction = action;
  w.WOhrev = w.WOwrev = rev;
  Error e;
  dm.PutWorking(w, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
}

// The pointer leads into the caller's vector, so it is good only while that vector lives
// unchanged; keep the result of Call in a variable first. Null means that no such message came,
// and of several the first is given.
const Seen* FindSeen(const std::vector<Seen>& got, const std::string& func) {
  for (const Seen& s : got)
    if (s.func == func) return &s;
  return nullptr;
}

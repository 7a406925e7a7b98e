#include "tests/client/testutil_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>

#include "net/nettransport.h"
#include "net/netendpoint.h"
#include "rpc/rpc.h"
#include "rpc/rpcdispatch.h"
#include "rpc/rpcservice.h"
#include "support/error.h"
#include "support/strbuf.h"
#include "support/strdict.h"

class PeerRpc : public Rpc {
 public:
  PeerRpc(RpcService* s, ScriptedPeer* o, int n) : Rpc(s), owner(o), connection(n) {}

  ScriptedPeer* owner;
  int connection;
  int depth = 0;
  bool done = false;
  std::vector<std::string> pending;  // commands that arrived while a script ran
};

namespace {

std::string Str(const StrPtr& s) { return std::string(s.Text(), static_cast<size_t>(s.Length())); }

void PeerAny(Rpc* rpc, Error*) { ScriptedPeer::Handle(static_cast<PeerRpc*>(rpc)); }

void PeerRelease2(Rpc* rpc, Error*) {
  ScriptedPeer::Handle(static_cast<PeerRpc*>(rpc));
  static_cast<PeerRpc*>(rpc)->done = true;
}

// Recorded too, so that a test sees where the client's acknowledgements of
// the window fall among its answers.
void PeerFlush2(Rpc* rpc, Error*) {
  ScriptedPeer::Handle(static_cast<PeerRpc*>(rpc));
  rpc->GotFlushed();
}

const RpcDispatch kPeerTable[] = {
    {"funcHandler", PeerAny},
    {"flush2", PeerFlush2},
    {"protocol", PeerAny},
    {"release2", PeerRelease2},
    {nullptr, nullptr},
};

}  // namespace

bool ScriptedPeer::Message::Has(const std::string& name) const {
  for (const auto& v : vars)
    if (v.first == name) return true;
  return false;
}

std::string ScriptedPeer::Message::Get(const std::string& name) const {
  for (const auto& v : vars)
    if (v.first == name) return v.second;
  return "";
}

ScriptedPeer::Script& ScriptedPeer::Script::Send(const std::string& func, Vars vars,
                                                 std::vector<std::string> args) {
  steps.push_back(Step{Step::Send, func, std::move(vars), std::move(args), {}, {}});
  return *this;
}

ScriptedPeer::Script& ScriptedPeer::Script::Send(const std::string& func, std::function<Vars()> make) {
  steps.push_back(Step{Step::Send, func, {}, {}, {}, std::move(make)});
  return *this;
}

ScriptedPeer::Script& ScriptedPeer::Script::Await(const std::string& func) {
  steps.push_back(Step{Step::Await, func, {}, {}, {}, {}});
  return *this;
}

ScriptedPeer::Script& ScriptedPeer::Script::Drop() {
  steps.push_back(Step{Step::Drop, "", {}, {}, {}, {}});
  return *this;
}

ScriptedPeer::Script& ScriptedPeer::Script::Cut() {
  steps.push_back(Step{Step::Cut, "", {}, {}, {}, {}});
  return *this;
}

ScriptedPeer::Script& ScriptedPeer::Script::Do(std::function<void()> action) {
  steps.push_back(Step{Step::Do, "", {}, {}, std::move(action), {}});
  return *this;
}

ScriptedPeer::Script& ScriptedPeer::Script::Hold() {
  steps.push_back(Step{Step::Hold, "", {}, {}, {}, {}});
  return *this;
}

ScriptedPeer::ScriptedPeer(const std::string& listenAt) : service(new RpcService) {
  service->Dispatcher(kPeerTable);
  Error e;
  service->SetEndpoint(listenAt.c_str(), &e);
  if (!e.Test()) service->Listen(&e);
  if (!e.Test()) {
    StrPtr* addr = service->GetEndPoint()->GetListenAddress(NetTransport::AF_PORT);
    if (addr) port = (listenAt.compare(0, 4, "ssl:") == 0 ? "ssl:" : "") + Str(*addr);
  }
}

ScriptedPeer::~ScriptedPeer() {
  if (thread.joinable()) {
    bool waiting;
    {
      std::lock_guard<std::mutex> lock(mu);
      stopping = true;
      waiting = served < wanted;
    }
    // A peer still accepting is woken by a connection that closes at once.
    if (waiting) {
      int fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(std::atoi(port.substr(port.rfind(':') + 1).c_str())));
      inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
      if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) shutdown(fd, SHUT_RDWR);
      if (fd >= 0) close(fd);
    }
    thread.join();
  }
  // Held connections end as their clients close them.
  for (std::thread& w : workers) w.join();
}

void ScriptedPeer::SetProtocol(const std::string& name, const std::string& value) {
  service->SetProtocol(StrRef(name.c_str()), StrRef(value.c_str()));
}

ScriptedPeer::Script& ScriptedPeer::On(const std::string& command) { return scripts[command]; }

// Lookup only: serving threads must not insert into the map.
const ScriptedPeer::Script& ScriptedPeer::ScriptFor(const std::string& command) const {
  static const Script kNone;
  const auto it = scripts.find(command);
  return it == scripts.end() ? kNone : it->second;
}

void ScriptedPeer::Start(int connections) {
  wanted = connections;
  thread = std::thread([this, connections] { Serve(connections); });
}

void ScriptedPeer::StartEach() {
  wanted = INT_MAX;
  thread = std::thread([this] { AcceptEach(); });
}

void ScriptedPeer::Join() {
  if (thread.joinable()) thread.join();
}

std::vector<ScriptedPeer::Message> ScriptedPeer::Received() {
  std::lock_guard<std::mutex> lock(mu);
  return received;
}

std::vector<ScriptedPeer::Message> ScriptedPeer::Received(const std::string& func) {
  std::vector<Message> out;
  for (const Message& m : Received())
    if (m.func == func) out.push_back(m);
  return out;
}

void ScriptedPeer::ServeOne(PeerRpc* rpc) {
  while (!rpc->done && rpc->Connected() && !rpc->Dropped()) {
    rpc->DispatchOne(service->GetDispatcher());
    while (!rpc->pending.empty() && !rpc->done) {
      std::string cmd = rpc->pending.front();
      rpc->pending.erase(rpc->pending.begin());
      Play(rpc, ScriptFor(cmd));
    }
  }
  rpc->Disconnect();
}

void ScriptedPeer::Serve(int connections) {
  for (int c = 1; c <= connections; ++c) {
    PeerRpc rpc(service.get(), this, c);
    Error e;
    rpc.Connect(&e);
    if (e.Test()) break;
    ServeOne(&rpc);
    std::lock_guard<std::mutex> lock(mu);
    served = c;
    if (stopping) break;
  }
}

void ScriptedPeer::AcceptEach() {
  for (int c = 1;; ++c) {
    auto rpc = std::make_shared<PeerRpc>(service.get(), this, c);
    Error e;
    rpc->Connect(&e);
    if (e.Test()) break;
    std::unique_lock<std::mutex> lock(mu);
    // The destructor's wake-up connection is not served.
    if (stopping) {
      lock.unlock();
      rpc->Disconnect();
      break;
    }
    workers.emplace_back([this, rpc] { ServeOne(rpc.get()); });
  }
}

void ScriptedPeer::Handle(PeerRpc* rpc) {
  ScriptedPeer* self = rpc->owner;
  self->Record(rpc);
  StrPtr* f = rpc->GetVar("func");
  std::string func = f ? Str(*f) : "";
  if (func.compare(0, 5, "user-") != 0) return;
  std::string cmd = func.substr(5);
  // Commands pipelined behind the one being played wait their turn.
  if (rpc->depth) {
    rpc->pending.push_back(cmd);
    return;
  }
  self->Play(rpc, self->ScriptFor(cmd));
}

void ScriptedPeer::Record(PeerRpc* rpc) {
  Message m;
  m.connection = rpc->connection;
  StrRef var, val;
  for (int i = 0; rpc->GetVar(i, var, val); ++i) {
    if (var == "func") m.func = Str(val);
    else m.vars.emplace_back(Str(var), Str(val));
  }
  for (int i = 0; i < rpc->GetArgc(); ++i) m.args.push_back(Str(*rpc->GetArgi(i)));
  std::lock_guard<std::mutex> lock(mu);
  received.push_back(std::move(m));
}

void ScriptedPeer::Play(PeerRpc* rpc, const Script& script) {
  ++rpc->depth;
  for (const Step& step : script.steps) {
    if (rpc->Dropped()) break;
    switch (step.kind) {
      case Step::Send:
        for (const auto& v : step.make ? step.make() : step.vars) rpc->SetVar(StrRef(v.first.c_str()), StrRef(v.second.data(), static_cast<int>(v.second.size())));
        for (const auto& a : step.args) rpc->SetVar(StrRef(""), StrRef(a.c_str()));
        rpc->Invoke(step.func.c_str());
        break;
      case Step::Await: {
        size_t seen;
        {
          std::lock_guard<std::mutex> lock(mu);
          seen = received.size();
        }
        for (bool found = false; !found && rpc->Connected() && !rpc->Dropped();) {
          rpc->DispatchOne(service->GetDispatcher());
          std::lock_guard<std::mutex> lock(mu);
          for (size_t i = seen; i < received.size(); ++i)
            if (received[i].func == step.func && received[i].connection == rpc->connection) found = true;
        }
        break;
      }
      case Step::Do:
        step.action();
        break;
      case Step::Hold:
        while (rpc->Connected() && !rpc->Dropped()) rpc->DispatchOne(service->GetDispatcher());
        rpc->done = true;
        --rpc->depth;
        return;
      case Step::Drop:
      case Step::Cut:
        // Sending last lets the close go without waiting for the client.
        if (step.kind == Step::Drop) rpc->Invoke("flush2");
        rpc->Disconnect();
        rpc->done = true;
        --rpc->depth;
        return;
    }
  }
  --rpc->depth;
  if (!rpc->done) rpc->Invoke("release");
}

ScriptedPeer::Vars ScriptedPeer::Marshalled(const Error& err) {
  StrBufDict d;
  err.Marshall1(d);
  Vars v;
  StrRef var, val;
  for (int i = 0; d.GetVar(i, var, val); i++)
    v.push_back({std::string(var.Text(), var.Length()), std::string(val.Text(), val.Length())});
  return v;
}

#include "tests/sandbox/broker/rawclient.h"

#include "rpc/rpcdispatch.h"
#include "support/error.h"

namespace {

std::string Str(const StrPtr& s) { return std::string(s.Text(), static_cast<size_t>(s.Length())); }

void Record(Rpc* rpc, Error*) {
  RawClient* self = static_cast<RawClient*>(rpc->GetDispatchData());
  RawClient::Seen m;
  StrRef var, val;
  for (int i = 0; rpc->GetVar(i, var, val); ++i) {
    if (var == "func") m.func = Str(val);
    else m.vars.emplace_back(Str(var), Str(val));
  }
  self->seen.push_back(m);
}

const RpcDispatch kRecordTable[] = {
    {"funcHandler", Record},
    {"protocol", Record},
    {nullptr, nullptr},
};

}  // namespace

std::string RawClient::Seen::Get(const std::string& name) const {
  for (const auto& v : vars)
    if (v.first == name) return v.second;
  return "";
}

RawClient::RawClient(const std::string& port, const Vars& protocol) {
  service.Dispatcher(kRecordTable);
  for (const auto& p : protocol)
    service.SetProtocol(StrRef(p.first.c_str()), StrRef(p.second.c_str()));
  Error e;
  service.SetEndpoint(port.c_str(), &e);
  rpc.reset(new Rpc(&service));
  rpc->SetDispatchData(this);
  if (!e.Test()) rpc->Connect(&e);
}

RawClient::~RawClient() {
  if (rpc->Connected()) {
    rpc->ReleaseFinal();
    rpc->FlushTransport();
    rpc->Disconnect();
  }
}

std::vector<RawClient::Seen> RawClient::Run(const std::string& func,
                                            const std::vector<std::string>& args,
                                            const Vars& vars) {
  for (const std::string& a : args) rpc->SetVar(StrRef(""), StrRef(a.c_str()));
  for (const auto& v : vars) rpc->SetVar(StrRef(v.first.c_str()), StrRef(v.second.c_str()));
  rpc->Invoke(func.c_str());
  rpc->FlushTransport();
  return Collect();
}

std::vector<RawClient::Seen> RawClient::Collect() {
  seen.clear();
  rpc->Dispatch(Rpc::DfComplete, service.GetDispatcher());
  return seen;
}

std::vector<std::string> RawClient::Messages(const std::vector<Seen>& seen) {
  std::vector<std::string> texts;
  for (const Seen& m : seen) {
    if (m.func != "client-Message") continue;
    Error e;
    StrBufDict d;
    for (const auto& v : m.vars) d.SetVar(StrRef(v.first.c_str()), StrRef(v.second.c_str()));
    e.UnMarshall1(d);
    StrBuf text;
    e.Fmt(text);
    std::string t = Str(text);
    while (!t.empty() && t.back() == '\n') t.pop_back();
    texts.push_back(t);
  }
  return texts;
}

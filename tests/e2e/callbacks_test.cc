// Callbacks of a command reach qxd as messages of their own; one that the
// server did not sign as it arrives changes nothing.

#include <memory>
#include <string>
#include <vector>

#include "rpc/rpc.h"
#include "rpc/rpcdispatch.h"
#include "rpc/rpcservice.h"
#include "support/error.h"
#include "support/strdict.h"
#include "tests/e2e/e2etest.h"

namespace {

const char kIllegal[] = "Illegal command usage.  Try 'qx help' for info.";

std::vector<std::string>* texts = nullptr;

void Message(Rpc* rpc, Error*) {
  Error e;
  if (!e.UnMarshall1(*rpc)) return;
  StrBuf b;
  e.Fmt(b);
  if (texts) texts->push_back(b.Text());
}

const RpcDispatch kClient[] = {{"client-Message", Message}, {nullptr, nullptr}};

// Sends one message on a connection of its own and gathers the texts of
// the errors the server answers with, up to its release.
std::vector<std::string> Send(const std::string& port, const char* func,
                              const std::vector<std::pair<std::string, std::string>>& vars) {
  RpcService service;
  service.Dispatcher(kClient);
  Error e;
  service.SetEndpoint(port.c_str(), &e);
  Rpc rpc(&service);
  rpc.Connect(&e);
  std::vector<std::string> got;
  if (e.Test()) return {"<no connection>"};
  texts = &got;
  for (auto& v : vars) rpc.SetVar(StrRef(v.first.c_str()), StrRef(v.second.c_str()));
  rpc.Invoke(func);
  rpc.Dispatch(Rpc::DfComplete, service.GetDispatcher());
  texts = nullptr;
  rpc.ReleaseFinal();
  rpc.Disconnect();
  return got;
}

class CallbacksTest : public QxdTest {};

TEST_F(CallbacksTest, ACallbackWithAStateTheServerDidNotSignIsRefused) {
  std::vector<std::pair<std::string, std::string>> vars = {
      {"client", "ws"}, {"cwd", "/"}, {"os", "UNIX"}, {"user", "alice"},
      {"func2", "00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF"},
      {"state", "7"}, {"action", "delete"}, {"haveRec", "x"}};
  for (const char* func : {"dm-TookFile", "dm-OpenFile", "dm-ReleaseFile", "lbr-ForsakeFile",
                           "server-DiffFile", "server-CmpFile"})
    EXPECT_EQ(Send(port, func, vars), std::vector<std::string>{kIllegal}) << func;
  // The server goes on serving commands.
  QxResult r = Qx({"counters"});
  EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace

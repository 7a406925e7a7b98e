// A bare RPC client for broker tests: it announces exactly the protocol
// variables it is given, invokes a function with arguments, and records
// every message that comes back up to the "release" that ends it.

#ifndef QX_TESTS_SANDBOX_BROKER_RAWCLIENT_H
#define QX_TESTS_SANDBOX_BROKER_RAWCLIENT_H

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "rpc/rpc.h"
#include "rpc/rpcservice.h"

class RawClient {
 public:
  using Vars = std::vector<std::pair<std::string, std::string>>;

  struct Seen {
    std::string func;
    Vars vars;
    std::string Get(const std::string& name) const;
  };

  RawClient(const std::string& port, const Vars& protocol);
  ~RawClient();

  bool Connected() const { return rpc && rpc->Connected(); }
  // The messages of one command, up to its release (not included).
  std::vector<Seen> Run(const std::string& func, const std::vector<std::string>& args = {},
                        const Vars& vars = {});
  // The messages up to the next release, without sending anything.
  std::vector<Seen> Collect();
  // The "client-Message" texts among them (each message's first fmt0 with
  // its arguments filled in).
  static std::vector<std::string> Messages(const std::vector<Seen>& seen);
  Rpc& Connection() { return *rpc; }

  std::vector<Seen> seen;  // filled while collecting

 private:
  RpcService service;
  std::unique_ptr<Rpc> rpc;
};

#endif

// RpcDispatcher: finds the handler of a function name in a stack of static
// tables (RpcDispatch rows, ended by a row with a null name); the most
// recently added table wins. Owns its list, not the tables. rpcServices is
// the library's table of protocol-level functions. One thread at a time.

#ifndef QX_RPC_RPCDISPATCH_H
#define QX_RPC_RPCDISPATCH_H

#include "support/vararray.h"

class Error;
class Rpc;

struct RpcDispatch {
  const char* opName;
  void (*function)(Rpc* rpc, Error* e);
};

class RpcDispatcher {
 public:
  RpcDispatcher() = default;
  RpcDispatcher(const RpcDispatcher&) = delete;
  RpcDispatcher& operator=(const RpcDispatcher&) = delete;

  void Add(const RpcDispatch* table) { tables.Put(const_cast<RpcDispatch*>(table)); }
  // Case-sensitive; null when no table has the name.
  const RpcDispatch* Find(const char* func) const;

 private:
  VarArray tables;
};

// "compress1", "compress2", "echo", "flush1", "flush2", "protocol",
// "release", "release2".
extern const RpcDispatch rpcServices[];

#endif

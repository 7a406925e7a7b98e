// RpcDispatcher: finds the handler of a function name in a stack of static
// tables (RpcDispatch rows, ended by a row with a null name); the most
// recently added table wins. Owns its list, not the tables. rpcServices is
// the library's table of protocol-level functions. One thread at a time.

#ifndef QX_RPC_RPCDISPATCH_H
#define QX_RPC_RPCDISPATCH_H

#include <string_view>
#include <unordered_map>

#include "support/vararray.h"

class Error;
class Rpc;

struct RpcDispatch {
  const char* opName;
  void (*function)(Rpc* rpc, Error* e);
  // What the table's own service says of the function (its bits are the
  // service's); the dispatcher ignores it.
  int marks = 0;
};

class RpcDispatcher {
 public:
  RpcDispatcher() = default;
  RpcDispatcher(const RpcDispatcher&) = delete;
  RpcDispatcher& operator=(const RpcDispatcher&) = delete;

  void Add(const RpcDispatch* table) {
    tables.Put(const_cast<RpcDispatch*>(table));
    byName.clear();
  }
  // Case-sensitive; null when no table has the name.
  const RpcDispatch* Find(const char* func) const;

 private:
  VarArray tables;
  // Every name's row as the search of the tables finds it, made at the
  // first Find after an Add: a bulk exchange looks a name up per message.
  mutable std::unordered_map<std::string_view, const RpcDispatch*> byName;
};

// "compress1", "compress2", "echo", "flush1", "flush2", "protocol",
// "release", "release2".
extern const RpcDispatch rpcServices[];

#endif

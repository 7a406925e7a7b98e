// DmRpc: the RPC connection of a server request handler, with the named
// handles that callbacks spanning several messages keep between them and the
// links a command sets while it forwards its work upstream. Owns the handle
// table (and so every handle still installed); borrows forwardTo and
// depotMap. One thread.

#ifndef QX_SERVER_LBR_DMRPC_H
#define QX_SERVER_LBR_DMRPC_H

#include "rpc/rpc.h"

class Handlers;
class MapTable;
class ProxySubmitCache;
class RpcService;

class DmRpc : public Rpc {
 public:
  // mode: the request handler passes 1; cache-on-submit acts only then.
  DmRpc(RpcService* service, int mode);
  ~DmRpc() override;

  int mode;
  // The upstream connection while a command is forwarded; else null.
  Rpc* forwardTo;
  Handlers* handles;
  // The command environment's depot map, set together with forwardTo; and
  // whether the root escapes its archive names (DmEscapeArchivePath).
  MapTable* depotMap;
  bool escapeArchiveNames = false;
  // What a forwarded submit caches here, while one is relayed; not owned.
  ProxySubmitCache* submitCache = nullptr;
};

#endif

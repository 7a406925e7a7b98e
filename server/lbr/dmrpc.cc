/*
 * Creates the handle table with the connection and deletes it with it.
 */
#include "server/lbr/dmrpc.h"

#include "support/handler.h"

DmRpc::DmRpc(RpcService* service, int m)
    : Rpc(service), mode(m), forwardTo(nullptr), handles(new Handlers), depotMap(nullptr) {}

DmRpc::~DmRpc() {
  delete handles;
  depotMap = nullptr;
}

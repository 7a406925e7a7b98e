#include "sandbox/cmd/routes.h"

#include "sandbox/broker/broker.h"

namespace Sand {

namespace {

// Every connection of the client service is a broker.
Broker* OwnerOf(Rpc* rpc) { return static_cast<Conn::Rpc*>(rpc)->Owner(); }

void OnProtocol(Rpc* rpc, Error*) { OwnerOf(rpc)->HandleC2BProtocol(); }
void OnFuncHandler(Rpc* rpc, Error*) { OwnerOf(rpc)->HandleC2BCommand(); }
void OnUserAdmin(Rpc* rpc, Error*) { OwnerOf(rpc)->AdminHandler(); }

}  // namespace

const RpcDispatch brokerDispatch[] = {
    {"protocol", OnProtocol},
    {"funcHandler", OnFuncHandler},
    {"user-admin", OnUserAdmin},
    {nullptr, nullptr},
};

}  // namespace Sand

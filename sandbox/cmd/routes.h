// The broker's routing table: which broker operation each function a client
// invokes reaches. The accept loop adds it to the client service's
// dispatcher; a function without a row of its own goes to "funcHandler",
// which forwards it to the local server. Constant data.

#ifndef QX_SANDBOX_CMD_ROUTES_H
#define QX_SANDBOX_CMD_ROUTES_H

#include "rpc/rpcdispatch.h"

namespace Sand {

extern const RpcDispatch brokerDispatch[];

}  // namespace Sand

#endif

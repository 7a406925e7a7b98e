// MsgRpc: catalogue messages of transports, RPC and SSL.
// Constant data in msgrpc.def, one entry a line; pass an entry to Error::Set.

#ifndef QX_SUPPORT_MSGRPC_H
#define QX_SUPPORT_MSGRPC_H

#include "support/errorid.h"

class MsgRpc {
 public:
#define QX_MSG(name, sev, argc, gen, sub, uniq, text) static const ErrorId name;
#include "support/msgrpc.def"
#undef QX_MSG
};

#endif

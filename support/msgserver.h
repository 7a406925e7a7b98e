// MsgServer: catalogue messages of server commands, request handling, logs and usage texts.
// Constant data in msgserver.def, one entry a line; pass an entry to Error::Set.

#ifndef QX_SUPPORT_MSGSERVER_H
#define QX_SUPPORT_MSGSERVER_H

#include "support/errorid.h"

class MsgServer {
 public:
#define QX_MSG(name, sev, argc, gen, sub, uniq, text) static const ErrorId name;
#include "support/msgserver.def"
#undef QX_MSG
};

#endif

// MsgClient: catalogue messages of the client side of commands: local files, merges, prompts.
// Constant data in msgclient.def, one entry a line; pass an entry to Error::Set.

#ifndef QX_SUPPORT_MSGCLIENT_H
#define QX_SUPPORT_MSGCLIENT_H

#include "support/errorid.h"

class MsgClient {
 public:
#define QX_MSG(name, sev, argc, gen, sub, uniq, text) static const ErrorId name;
#include "support/msgclient.def"
#undef QX_MSG
};

#endif

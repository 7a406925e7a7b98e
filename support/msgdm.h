// MsgDm: catalogue messages of the server data manager and its commands.
// Constant data in msgdm.def, one entry a line; pass an entry to Error::Set.

#ifndef QX_SUPPORT_MSGDM_H
#define QX_SUPPORT_MSGDM_H

#include "support/errorid.h"

class MsgDm {
 public:
#define QX_MSG(name, sev, argc, gen, sub, uniq, text) static const ErrorId name;
#include "support/msgdm.def"
#undef QX_MSG
};

#endif

// MsgOs: catalogue messages of operating-system failures and handles.
// Constant data in msgos.def, one entry a line; pass an entry to Error::Set.

#ifndef QX_SUPPORT_MSGOS_H
#define QX_SUPPORT_MSGOS_H

#include "support/errorid.h"

class MsgOs {
 public:
#define QX_MSG(name, sev, argc, gen, sub, uniq, text) static const ErrorId name;
#include "support/msgos.def"
#undef QX_MSG
};

#endif

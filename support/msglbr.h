// MsgLbr: catalogue messages of the server's librarian (archive files of
// every storage kind).
// Constant data in msglbr.def, one entry a line; pass an entry to Error::Set.

#ifndef QX_SUPPORT_MSGLBR_H
#define QX_SUPPORT_MSGLBR_H

#include "support/errorid.h"

class MsgLbr {
 public:
#define QX_MSG(name, sev, argc, gen, sub, uniq, text) static const ErrorId name;
#include "support/msglbr.def"
#undef QX_MSG
};

#endif

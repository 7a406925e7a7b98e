// MsgSupp: catalogue messages of the support library: options, dates,
// variables, translation, compression, discovery, regular expressions.
// Constant data in msgsupp.def, one entry a line; pass an entry to Error::Set.

#ifndef QX_SUPPORT_MSGSUPP_H
#define QX_SUPPORT_MSGSUPP_H

#include "support/errorid.h"

class MsgSupp {
 public:
#define QX_MSG(name, sev, argc, gen, sub, uniq, text) static const ErrorId name;
#include "support/msgsupp.def"
#undef QX_MSG
};

#endif

// MsgSpec: the comment blocks that head the form of each spec type, one
// catalogue entry a type (the variants of a kind share theirs), so that
// they can be translated like any other message.
// Constant data in msgspec.def, one entry a line; pass an entry to Error::Set.

#ifndef QX_SUPPORT_MSGSPEC_H
#define QX_SUPPORT_MSGSPEC_H

#include "support/errorid.h"

class MsgSpec {
 public:
#define QX_MSG(name, sev, argc, gen, sub, uniq, text) static const ErrorId name;
#include "support/msgspec.def"
#undef QX_MSG
};

#endif

// MsgDb: catalogue messages of the server database, journals, spec parsing
// and view-mapping wildcards.
// Constant data in msgdb.def, one entry a line; pass an entry to Error::Set.

#ifndef QX_SUPPORT_MSGDB_H
#define QX_SUPPORT_MSGDB_H

#include "support/errorid.h"

class MsgDb {
 public:
#define QX_MSG(name, sev, argc, gen, sub, uniq, text) static const ErrorId name;
#include "support/msgdb.def"
#undef QX_MSG
};

#endif

// MsgBroker: the broker's own catalogue messages, subsystem ES_BROKER.
// Constant data in msgbroker.def, one entry a line; pass an entry to
// Error::Set or to the Err throw helpers. Codes are what clients receive.

#ifndef QX_SANDBOX_MSGBROKER_H
#define QX_SANDBOX_MSGBROKER_H

#include "sandbox/errorcodes.h"
#include "support/errorid.h"

class MsgBroker {
 public:
#define QX_MSG(name, sev, argc, gen, sub, uniq, text) static const ErrorId name;
#include "sandbox/msgbroker.def"
#undef QX_MSG
};

#endif

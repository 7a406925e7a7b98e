#include "sandbox/msgbroker.h"

#define QX_MSG(name, sev, argc, gen, sub, uniq, text) \
  const ErrorId MsgBroker::name = {ErrorCode(sev, argc, gen, sub, uniq), text}; \
  static_assert((uniq) > 0 && (uniq) < 1024, #name ": unique code out of range");
#include "sandbox/msgbroker.def"
#undef QX_MSG

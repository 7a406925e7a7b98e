// MsgRefused: the broker's messages for outside texts that it refuses to
// paste into a command or a table, where they could add arguments or
// entries. Constant catalogue data (ES_BROKER), shared freely.

#ifndef QX_SANDBOX_MSGREFUSED_H
#define QX_SANDBOX_MSGREFUSED_H

#include "support/errorid.h"

class MsgRefused {
 public:
  static const ErrorId ProtectionUser;
  static const ErrorId ConfigureText;
};

#endif

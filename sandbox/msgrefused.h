// MsgRefused: the broker's messages for outside texts that it refuses to
// paste into a command or a table, where they could add arguments or
// entries, and the test of such texts. Constant catalogue data (ES_BROKER),
// shared freely.

#ifndef QX_SANDBOX_MSGREFUSED_H
#define QX_SANDBOX_MSGREFUSED_H

#include <string>

#include "sandbox/errorcodes.h"

class MsgRefused {
 public:
  static const ErrorId ProtectionUser;
  static const ErrorId ConfigureText;
  static const ErrorId ProtectionPath;
  static const ErrorId DepotName;
  static const ErrorId PortRange;
  static const ErrorId PortText;
  static const ErrorId CaseHandling;
  static const ErrorId TriggerPath;
};

namespace API {
// A blank, a tab, a line end or any other control character: a byte that
// could split the text into more words or lines where it is pasted.
bool HoldsSpaceOrControl(const std::string& text);
// The first piece of the path that the local server would read in a
// trigger line as its own (a double quote, or a variable such as
// "%user%"); empty when there is none.
std::string TriggerLineBreaker(const std::string& path);
}  // namespace API

#endif

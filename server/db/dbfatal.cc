#include "server/db/dbfatal.h"

#include <cstdlib>

#include "support/error.h"
#include "support/errorlog.h"

void DbFatal(const StrPtr& text) {
  // Fatal messages carry no catalogue code; the text must outlive the
  // error, and the process ends right after.
  static StrBuf msg;
  msg.Set(text);
  Error::EscapePercents(msg, 0);
  static ErrorId id;
  id.code = ErrorCode(E_FATAL, 0, GenericNone, 0, 0);
  id.fmt = msg.Text();
  AssertError.Set(id);
  AssertLog.Abort(&AssertError);
  std::exit(-1);
}

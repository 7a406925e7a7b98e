// Fatal programming and schema mistakes of the database engine: the message
// goes into the process-wide AssertError, AssertLog reports it and the
// process ends with exit status -1. Safe to call from any thread.

#ifndef QX_SERVER_DB_DBFATAL_H
#define QX_SERVER_DB_DBFATAL_H

#include "support/strbuf.h"

// The text is the whole message, placeholders already filled.
[[noreturn]] void DbFatal(const StrPtr& text);

#endif

// The text after the verb of "set [name#]var=value" and "unset [name#]var".
// Stateless.

#ifndef QX_SERVER_DM_DMTCONFIG_H
#define QX_SERVER_DM_DMTCONFIG_H

#include "support/strbuf.h"

class Error;

// wantValue: 1 for set (an '=' is required), 0 for unset (refused). On a
// usage error the outputs are left untouched. The server defaults to "any".
void DmtScanConfigCommand(const StrPtr& text, StrBuf& server, StrBuf& var, StrBuf& value,
                          int wantValue, Error* e);

#endif

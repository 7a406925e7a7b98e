// The dispatch tables of the server: every function name qxd answers, with
// its handler, in the tables the server registers on its service. Constant
// data; RhAddDispatchTables adds them in their fixed order (the last added
// is searched first, so later tables shadow earlier ones).

#ifndef QX_SERVER_RH_RHDISPATCH_H
#define QX_SERVER_RH_RHDISPATCH_H

#include "rpc/rpcdispatch.h"

class RpcService;
class StrPtr;

// A mark of a row of the command table: the command never changes the
// server's tables, whatever its options (what its start records, such as
// an access time, is not its change). Unmarked commands may.
constexpr int kRhReadsOnly = 1;

// Commands ("user-") and the callbacks they expect ("dm-", "server-").
extern const RpcDispatch rhCommandTable[];
// "errorHandler", "funcHandler", "crypto", "protocol".
extern const RpcDispatch rhProtocolTable[];
// "lbr-" archive transfer.
extern const RpcDispatch rhLbrTable[];
// "rmt-" requests of other servers.
extern const RpcDispatch rhRmtTable[];
// Commands run by the authentication server when one is configured.
extern const RpcDispatch rhAuthForwardTable[];

// Whether the command of the function name may change the server's tables:
// false only for a command of the command table marked kRhReadsOnly.
bool RhCommandMayWrite(const StrPtr& func);

// After the library's own table: commands, protocol level, archive
// transfer, server-to-server, then, with an authentication server, the
// forwarding table.
void RhAddDispatchTables(RpcService* service, int authServer);

#endif

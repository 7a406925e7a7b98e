#include "client/clienttrust.h"

#include "support/error.h"
#include "support/msgrpc.h"

// The trust file commands are not in this build yet: say so rather than
// pretend that a fingerprint was recorded.
void clientTrust(Client*, Error* e) { e->Set(MsgRpc::UnReg) << "trust"; }

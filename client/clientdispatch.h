// clientDispatch: the functions a server may invoke on a client while a
// command runs, registered once by every Client. The table is static and
// read-only; its handlers run on the thread that dispatches the connection.

#ifndef QX_CLIENT_CLIENTDISPATCH_H
#define QX_CLIENT_CLIENTDISPATCH_H

#include "rpc/rpcdispatch.h"

class Client;
class Error;

extern const RpcDispatch clientDispatch[];

// Output, messages and errors. Each reads the message being dispatched from
// the client; a fatal error is left in e and ends the command through
// clientFatalError, lesser ones are reported and cleared.
void clientOutputInfo(Client* client, Error* e);
void clientOutputError(Client* client, Error* e);
void clientOutputText(Client* client, Error* e);
void clientOutputBinary(Client* client, Error* e);
void clientFstatInfo(Client* client, Error* e);
void clientMessage(Client* client, Error* e);
void clientHandleError(Client* client, Error* e);
void clientErrorPause(Client* client, Error* e);
void clientAck(Client* client, Error* e);
// "errorHandler": ends the current command after a handler's failure.
void clientFatalError(Client* client, Error* e);

#endif

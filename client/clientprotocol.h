// The client functions that are not about files or prompts: the server's
// protocol values, the client half of a ping, and server-driven progress
// indicators. Handlers of the client function table; each reads the message
// being dispatched from the client and reports through the Error.

#ifndef QX_CLIENT_CLIENTPROTOCOL_H
#define QX_CLIENT_CLIENTPROTOCOL_H

class Client;
class Error;

// "fileSize" is cut to this many bytes of payload.
static const int kPingMaxPayload = 1000000;

void clientProtocol(Client* client, Error* e);
void clientPing(Client* client, Error* e);
void clientProgress(Client* client, Error* e);

#endif

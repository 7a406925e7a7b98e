// The trust command: records, lists and removes the trusted key
// fingerprints of servers in the trust file. It runs inside the client on a
// loopback connection; its arguments are those of the message the program
// built. Output goes to the client's current ClientUser.

#ifndef QX_CLIENT_CLIENTTRUST_H
#define QX_CLIENT_CLIENTTRUST_H

class Client;
class Error;

void clientTrust(Client* client, Error* e);

#endif

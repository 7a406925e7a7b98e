// The server functions through which a command talks with the user rather
// than with files: prompts (often for a password), new passwords and
// tickets, the authentication challenge, single sign-on and the command's
// input and its forms. Each reads the message being dispatched from the client and
// answers through it; failures stay in the dispatch error. They run on the
// thread that dispatches the connection.

#ifndef QX_CLIENT_CLIENTPROMPT_H
#define QX_CLIENT_CLIENTPROMPT_H

class Client;
class Error;

void clientPrompt(Client* client, Error* e);
void clientSetPassword(Client* client, Error* e);
void clientCrypto(Client* client, Error* e);
void clientSingleSignon(Client* client, Error* e);
void clientInputData(Client* client, Error* e);
// Lets the user edit a spec form in a temporary file and sends it back.
void clientEditData(Client* client, Error* e);

#endif

// The client functions through which the server looks at local files:
// "client-SendFile" streams a file to the server (or answers that it holds
// the same content), "client-CheckFile" tells whether a file exists, equals
// the server's copy, or which type a new file is added as. Run on the
// thread that dispatches the connection.

#ifndef QX_CLIENT_CLIENTSENDFILE_H
#define QX_CLIENT_CLIENTSENDFILE_H

class Client;
class Error;

void clientSendFile(Client* client, Error* e);
void clientCheckFile(Client* client, Error* e);

#endif

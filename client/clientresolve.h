// The client functions that carry a resolve between server and user: open a
// merge driver under the server's handle, feed it, resolve and answer with
// what was chosen; and run the dialog of a resolve that is not about
// content. The driver lives in the connection's Handlers table from the open
// to the close; the file a merge replaces is kept aside until the next
// merge or the command's end (Client::KeepMergeBackup). Run on the thread
// that dispatches the connection.

#ifndef QX_CLIENT_CLIENTRESOLVE_H
#define QX_CLIENT_CLIENTRESOLVE_H

#include <string>

class Client;
class Error;
class StrPtr;
struct ClientPlace;

// "client-OpenMerge2" and "client-OpenMerge3".
void clientOpenMerge(Client* client, Error* e);
void clientWriteMerge(Client* client, Error* e);
void clientCloseMerge(Client* client, Error* e);
// The server's record of the last merge did not stand: the workspace file
// that merge replaced is put back as it was (nothing when none was kept).
void clientUndoMerge(Client* client, Error* e);
// Keeps the workspace file at path aside as a merge's choice does, for
// clientUndoMerge to put back, in place of any file kept before: in its
// folder held in place (by path when none is), where it is put back too.
void clientKeepReplaced(Client* client, const StrPtr& path, const ClientPlace& place, Error* e);
void clientActionResolve(Client* client, Error* e);

#endif

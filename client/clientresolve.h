// The client functions that carry a resolve between server and user: open a
// merge driver under the server's handle, feed it, resolve and answer with
// what was chosen; and run the dialog of a resolve that is not about
// content. The driver lives in the connection's Handlers table from the open
// to the close; each file a merge replaces is kept aside until the
// command's end (Client::MergeBackups). Run on the thread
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
// The server's record of a merge or an accepted revision did not stand:
// the workspace file it replaced, named by the answer that told it (the
// variable mergeKept), is put back as it was; an undo that names no file
// kept puts back nothing.
void clientUndoMerge(Client* client, Error* e);
// Keeps the workspace file at path aside as a merge's choice does, beside
// those kept before, for clientUndoMerge to put back: in its folder held in
// place (by path when none is), where it is put back too.
void clientKeepReplaced(Client* client, const StrPtr& path, const ClientPlace& place, Error* e);
// An acknowledgement whose answer is to name what it replaced (an empty
// mergeKept) names the file the last transfer kept, if it kept one.
void clientNameKept(Client* client);
void clientActionResolve(Client* client, Error* e);

#endif

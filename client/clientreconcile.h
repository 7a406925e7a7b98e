// The client functions of reconcile: list one directory, check a file the
// server knows (remembering it), walk the workspace for files the server
// does not know, and forget what the checks remembered. The list of checked
// paths lives in the connection's Handlers table under "skipAdd" until the
// flush or the end of the connection. Run on the thread that dispatches the
// connection.

#ifndef QX_CLIENT_CLIENTRECONCILE_H
#define QX_CLIENT_CLIENTRECONCILE_H

#include "support/strhash.h"

class Client;
class Error;
class MapApi;
class StrArray;

void clientScanDir(Client* client, Error* e);
void clientReconcileEdit(Client* client, Error* e);
void clientReconcileAdd(Client* client, Error* e);
void clientReconcileFlush(Client* client, Error* e);

// Adds to list the local files at or under path that the view maps (the
// starting path itself is not mapped) and the ignore rules allow (unless
// noIgnore), depth first in sorted order; recurse enters subdirectories.
// Sets the process-wide case rule to the server's. Paths in skip, when
// given, are left out.
void clientTraverseDirs(Client* client, const char* path, int recurse, int noIgnore, MapApi* map,
                        StrArray* list, Error* e, const StrNameViewSet* skip = nullptr);

#endif

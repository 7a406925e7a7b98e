// What the server program gives the data manager of the layers above it
// (DmExternal): archive objects from the librarian. Connections to other
// servers are not made by this server yet, so their requests fail as they
// would without it. Install once, before the first connection is served.

#ifndef QX_SERVER_RH_RHEXTERNAL_H
#define QX_SERVER_RH_RHEXTERNAL_H

void RhInstallExternal();

#endif

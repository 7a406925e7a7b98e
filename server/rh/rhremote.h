// The start every server-to-server function ("rmt-") shares: the role
// check of the server spec and who may call.

#ifndef QX_SERVER_RH_RHREMOTE_H
#define QX_SERVER_RH_RHREMOTE_H

class DmFileMapper;
class Error;
class Rh;

// Access levels the functions need (protection bits).
enum { kRhRemoteRead = 0x02, kRhRemoteSuper = 0x40 };

// False with e set when server.rolechecks is on and the services word
// lacks bit.
bool RhRemoteServiceOffered(Rh* rh, long long bit, Error* e);

// Starts the command for the caller's "user": a user of type service that
// proved itself and holds access at level. With allowRemote, the caller
// "remote" (or one that names nobody) passes unproven with what the
// protections give "remote". With anyUser, a user of any type that proved
// itself passes too (what it reads is what its protections give it).
// mapper (may be null) is built for level; level 0 needs no access and
// builds none.
bool RhStartRemoteFunction(Rh* rh, int level, int allowRemote, DmFileMapper* mapper, Error* e,
                           bool anyUser = false);

#endif

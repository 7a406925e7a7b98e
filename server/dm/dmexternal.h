// What the data manager asks of the layers above it: archive objects made
// from a storage kind, connections to other servers for their "rmt-"
// requests, and the per-command table of remote depots. The librarian and
// the server-to-server code implement these; the server program installs
// one DmExternal with DmSetExternal before it serves (process-wide, set
// once before any thread starts). Without one, archive and remote requests
// fail with their usual messages.

#ifndef QX_SERVER_DM_DMEXTERNAL_H
#define QX_SERVER_DM_DMEXTERNAL_H

#include "support/strbuf.h"

class DbArray;
class DbPipe;
class DbRecord;
class DmServer;
class Error;
class Lbr;  // one revision of one archive file (the librarian's)
class MapTable;

// What a central authentication server answers to "rmt-Auth". The
// answers that would prove the user stay with it: it hands out only the
// challenge, and checks the client's answer itself (AuthCheck).
struct DmRemoteAuthAnswer {
  StrBuf token;       // the challenge; empty when the user has no secret
  StrBuf ticketLeft;  // decimal seconds
  StrBuf strength;    // decimal flag
  StrBuf jobview;
  StrBuf userType;
  StrBuf serverAddress;
};

// The authentication server's verdict on a client's answer.
struct DmRemoteAuthVerdict {
  enum { kNone = 0, kPassword = 1, kTicket = 2, kTicketBound = 3 };
  int matched = kNone;
  int ticketValid = 0;      // 1 valid, 0 none or logged out, -1 expired
  int passwordExpired = 0;
};

// One connection to another server, opened on its first request. Each
// request fills the error with the remote's failure and its own message.
class DmRemoteLink {
 public:
  virtual ~DmRemoteLink() {}
  // create: the remote may create the user ("use"), else only check it.
  // groups and protects receive rows of db.group and db.protect layout.
  virtual void Auth(const StrPtr& user, const StrPtr& peer, const StrPtr& client, int create,
                    const StrPtr& app, DmRemoteAuthAnswer& out, DbArray& groups,
                    DbArray& protects, Error* e) = 0;
  // The client's answer (and its second form, may be null) to the token of
  // the last Auth on this link, bound to chain when that is not empty.
  // Each token is answered once.
  virtual void AuthCheck(const StrPtr& response, const StrPtr* response2, const StrPtr& chain,
                         DmRemoteAuthVerdict& out, Error* e) = 0;
  // The counter advanced by value; out: its new value as decimal text.
  virtual void Sequence(const StrPtr& counter, int value, StrBuf& out, Error* e) = 0;
  // Every row of the named table, appended to rows (of that table's
  // layout); the number of rows.
  virtual int DbPipe(const StrPtr& table, DbArray& rows, Error* e) = 0;
};

// The remote depots of one command environment, numbered in the order
// they were added; depots of one address share one connection.
class DmRemoteDepotSet {
 public:
  virtual ~DmRemoteDepotSet() {}
  virtual void Add(const StrPtr& depot, const StrPtr& address) = 0;
  // A new archive object of the depot's remote server, the caller's.
  virtual Lbr* NewLbr(int index, const StrPtr& kind, const StrPtr& file, const StrPtr& rev) = 0;
  // The archive revision a NewLbr of the same arguments will soon read:
  // its fetch may start ahead. Nothing by default.
  virtual void Prefetch(int, const StrPtr&, const StrPtr&, const StrPtr&) {}
  // A new pipe over the remote's revision rows, the caller's; map may be
  // null (no limit) and is copied.
  virtual DbPipe* NewPipe(int index, int range, int dirs, const MapTable* map,
                          const DbRecord* layout) = 0;
  virtual void Stats(int kind, StrBuf& text) = 0;
  virtual int Killed(int kind) = 0;
  virtual void Reset() = 0;
};

class DmExternal {
 public:
  virtual ~DmExternal() {}
  // A new archive object for the storage kind, the caller's; caseFold:
  // the archive path was lower-cased. Null with e set on failure.
  virtual Lbr* NewLbr(int kind, const StrPtr& depotFile, const StrPtr& file, const StrPtr& rev,
                      int caseFold, Error* e) = 0;
  // Not yet connected; the caller's. label names it in messages. Null when
  // this program reaches no other server: requests then fail as they do
  // without an installed DmExternal.
  virtual DmRemoteLink* NewLink(const StrPtr& label, const StrPtr& address, int unicode,
                                DmServer* server) = 0;
  // Null when remote depots cannot be reached.
  virtual DmRemoteDepotSet* NewDepotSet(int capacity, int unicode, DmServer* server) = 0;
};

// Not owned; null uninstalls.
void DmSetExternal(DmExternal* x);
DmExternal* DmGetExternal();

#endif

// RplService: a replica's way to its master (QXTARGET) for one request
// handler: at most one connection (Rpl), made on first use and dropped when
// it breaks, announcing itself as a replica and, in mode 1, with the
// protocol variables of the handler's client. Forward relays one client
// command to the master and every message of the conversation back and
// forth until the master releases it; the server's own requests (archive
// fetches) run on the same connection, the master's client output during
// them relayed to the handler's client. Owns its connection; borrows the
// handler and the listening service. One thread.

#ifndef QX_SERVER_RH_RPLSERVICE_H
#define QX_SERVER_RH_RPLSERVICE_H

#include "rpc/rpc.h"
#include "rpc/rpcservice.h"
#include "support/strbuf.h"

class DmCommandEnv;
class Error;
class Handlers;
class Lbr;
class MD5;
class Rh;
class RhService;
class RplService;
class StrDict;

// The connection to the master, with what a request in progress keeps.
class Rpl : public Rpc {
 public:
  explicit Rpl(RplService* owner);
  ~Rpl() override;

  RplService* owner;
  // Relayed "client-OpenFile" handles (XferHandle).
  Handlers* handles;
  // Compression, once started, lasts as long as the connection.
  int compressed = 0;

  // One archive fetch: the local revision being written (owned while it
  // runs), the first failure, whether the master committed it, and the
  // digest to check it against (no accumulator: unchecked).
  Lbr* fetchArchive = nullptr;
  Error fetchError;
  int saved = 0;
  MD5* fetchDigest = nullptr;
  StrBuf expectedDigest;
};

class RplService : public RpcService {
 public:
  // mode 0: the server's own requests; 1: forwarding a client's command.
  RplService(Rh* rh, RhService* listening, int mode);
  ~RplService() override;

  int Mode() const { return mode; }
  // Connects when not connected, or when the connection was found broken
  // (the failure of the operation that broke it) or closed by the master.
  void Connect(Error* e);
  // Drops a broken or closed connection, its error, if any, into e (may
  // be null).
  void DropIfBroken(Error* e);
  // vars null: the handler's current message, arguments and variables
  // up to "func". Otherwise vars' variables up to its "func", whose value
  // names the function.
  void Forward(StrDict* vars, Error* e);
  // Copies archive revision file#rev (type: the decimal archive type) from
  // the master into the local archive, checked against digest (hex; may be
  // empty) unless lbr.verify.in is 0.
  void FetchArchive(const StrPtr& file, const StrPtr& rev, const StrPtr& type,
                    const StrPtr& digest, Error* e);

  // The variables every request of the server's own carries.
  void SetRequestVars();
  // Invokes func and dispatches the master's messages until it releases
  // the request; a send or receive failure into e.
  void RunRequest(const char* func, Error* e);

  Rh* GetRh() { return rh; }
  Rpl* GetRpl() { return rpl; }
  // The ticket file the service user's tickets are read from.
  const StrBuf& TicketFile() const { return tickets; }
  // The address the master was dialled at.
  const StrBuf& Dialled() const { return dialled; }

  // The journal pull (rpljournal.cc). The position is the state file's,
  // or the counters "journal" and "sequence" when it has none.
  void ReadPosition(int& journal, long long& offset, long long* modTime, Error* e);
  // mark (may be null): the master's mark of the position.
  void SavePosition(int journal, long long offset, const StrPtr* mark, Error* e);
  // One request for the journal from the position on, replayed as it
  // comes; prefix, filter and exclude may be null. pos (may be null) gets
  // the position the request started from.
  void PullJournal(const StrPtr* prefix, const StrPtr* filter, const StrPtr* exclude, StrBuf* pos,
                   Error* e);
  // The size of journal number (0: the current one) on the central server.
  void GetJournalSize(int number, const StrPtr* prefix, int& outNumber, long long& size,
                      Error* e);
  // State of the request running (rpljournal.cc).
  int readCounters = 0;
  // The mark of the position last read or saved; whether the counter
  // "sequence" may still hold a fallback of an earlier save.
  StrBuf positionMark;
  // The position last told of (a state file past the tables, a restore
  // without a mark), not told again.
  StrBuf told;
  int fallbackLeft = 1;
  long long expectedToken = 0;
  int expectedSequence = 1;
  Error savedError;
  // Set while a journal request of the server's own runs: an error the
  // master sends is its failure (savedError).
  int journalRequest = 0;
  int sizeNumber = -1;
  long long sizeBytes = -1;

 private:
  // One request of FetchArchive: the revision into the archive (a fresh
  // one renamed over it with replaceWhole), checked against digest when
  // one is given.
  void FetchInto(DmCommandEnv* env, const StrPtr& file, const StrPtr& rev, int lbrType,
                 bool replaceWhole, const StrPtr& digest, Error* e);

  Rh* rh;
  RhService* listening;
  int mode;
  Rpl* rpl;
  StrBuf version;
  StrBuf tickets;
  StrBuf dialled;
};

// Whether the peer of the connection closed its end (what it sent before
// may still wait to be read).
bool RplClosedByPeer(Rpc* rpc);

// The handler's current command, sent whole on up (to the server at the
// address to) after the variables of extra (may be null), and the
// conversation relayed both ways until up's server releases it; a broken
// or silent connection is an error in e. The client's conversation is the
// caller's to release.
void RplRelayCommand(Rh* rh, Rpc* up, const StrPtr& to, StrDict* extra, Error* e);

#endif

// The replica's side of the journal: where it is in the central server's
// journal (ReplicaPosition, the state file), the journal chunks and
// rotation notices the central server sends back while it serves a pull
// request, waiting for the replica to catch up with a position
// ("journalWait"), and the replay hook that keeps the replica's own login
// state of users. The pull requests themselves are RplService's.

#ifndef QX_SERVER_RH_RPLJOURNAL_H
#define QX_SERVER_RH_RPLJOURNAL_H

#include "server/db/dbjnlhook.h"
#include "support/strbuf.h"

class DmServer;
class Error;
class Rh;
class Rpc;
struct RpcDispatch;

struct ReplicaPosition {
  int journal = 0;
  long long offset = 0;
  // What the master said of the journal's bytes before the position (its
  // mark, one word): with it the master tells whether the position is in
  // its own history. Empty when not known.
  StrBuf mark;

  ReplicaPosition() = default;
  ReplicaPosition(int journal, long long offset) : journal(journal), offset(offset) {}

  // "N/offset[ mark]": N from the start of the text, offset after the
  // first "/" (0 without one), the mark the word after a blank.
  void Parse(const StrPtr& text);
  void Fmt(StrBuf& out) const;
  bool Before(const ReplicaPosition& other) const {
    return journal < other.journal || (journal == other.journal && offset < other.offset);
  }
};

// The state file as its one line says, or false when it is missing,
// unreadable or empty. modTime (may be null) is its modification time.
bool ReadStateFile(const StrPtr& name, ReplicaPosition& pos, long long* modTime);

// The scheduled-checkpoint file of a state file.
void ScheduledCheckpointName(const StrPtr& stateFile, StrBuf& name);
// Its text, or false when there is none.
bool ReadScheduledCheckpoint(const StrPtr& stateFile, StrBuf& text);

// A forwarded command waiting for the replica asks the journal pull for a
// round now, whether it sleeps its interval or its retry delay: a file
// beside the state file (its name with "WAKE"), there until the next
// round starts.
void RplRequestPull(Rh* rh);
bool RplPullRequested(Rh* rh);
// At the start of a round: the request it answers is gone.
// True when there was one.
bool RplTakePullRequest(Rh* rh);
// A journal round that began at startMs (wall clock) failed with e, or one
// went well: a file beside the state file (its name with "FAIL") tells the
// forwarded commands waiting for the replica in other processes. One that
// went well, when one of them asked for it (asked), leaves its start in
// another (the state file's name with "DONE").
void RplNoteRound(Rh* rh, long long startMs, const Error* failed, bool asked);
// Once a journal round is told by the master that the replica is ahead of
// it or apart from it (failed), a file in the root (kReplicaApartFile)
// keeps what it said, and every command through the replica but the few
// that mend it is refused with it (RplRefuseWhileApart), as db.halt stops
// writes; a round that goes well (failed null) removes it, and so does a
// restore. Other failures leave it as it is.
extern const char kReplicaApartFile[];
// The setting that confirms a restored position with no mark (its text,
// "N/offset"): until it names the position, the pull holds the replica.
extern const char kUnmarkedConfirm[];
// An archive the master refused as of no revision it has (a restore of
// another history) is kept too, and only a restore removes it
// (RplForgetHistory).
void RplNoteHistory(const Error* failed);
void RplForgetHistory();
// What the master said, false when the replica is not known to be apart.
bool RplApart(StrBuf& why);
// func: the command; e set when the replica is apart and func is not one
// that mends or looks into it.
void RplRefuseWhileApart(const StrPtr& func, Error* e);

// The state file's folder is one the replica can write in, and a state
// file that is a link names a file; else e says which.
void RplCheckStateFile(Rh* rh, Error* e);

// While a journal pull runs it holds its state file: another server's pull
// of the same file is refused, naming the holder. Released at its end.
class StateFileHold {
 public:
  ~StateFileHold();
  void Take(Rh* rh, Error* e);

 private:
  int fd = -1;
};
// Wall-clock milliseconds, as rounds are noted in.
long long RplNowMs();

// After a restore into the root: a state file there names where the
// replica stood before, not what the restored tables hold; it is set to
// their journal counter's start, from which a pull replays again what
// they may already hold (records are final images). Told unless quiet.
void RplPositionAfterRestore(const DmServer* server, int quiet, Error* e);

// The handler now runs a pull command: "journalWait" does not wait in it.
void RplSetPulling(Rh* rh, int on);
// Waits until the replica's own position reaches pos ("N/offset"), at most
// rpl.journalwait.timeout seconds, or until master (the connection the
// master asked on; may be null) is closed by the master; nothing without
// pos or in a pull.
void RplJournalWait(Rh* rh, const StrPtr* pos, Rpc* master, Error* e);

// A replica's processes name its own cure when a full disk stops writes.
void RplSetHaltCure();

// "rpl-JournalXfer", "rpl-JournalSize" and "journalWait" on the
// connection to the central server.
extern const RpcDispatch rplJournalTable[];

// Keeps db.user.rp, the replica's logins, beside the replayed db.user.
class UserHook : public DbJnlHook {
 public:
  explicit UserHook(Rh* rh) : rh(rh) {}
  void Put(int table, int op, int phase, const char* row, Error* e) override;
  void Del(int table, int phase, const char* row, Error* e) override;
  void GetLock(DbQuery* q) override;

 private:
  Rh* rh;
};

#endif

// The maintenance modes of qxd that run instead of serving: the journal
// modes (checkpoint, rotation, dump, replay), the database modes (server
// id, upgrades, fix-ups, Unicode switch, validation, cross-table check),
// running one command with every table locked, and the helpers they share
// with the request handler. Each mode builds a data-manager object of its
// own; the server state, options and arguments stay the caller's. One
// thread.

#ifndef QX_SERVER_DM_DMMAINT_H
#define QX_SERVER_DM_DMMAINT_H

#include "server/db/dbckpfile.h"
#include "support/strbuf.h"

class DmContext;
class DmServer;
class Error;
class ErrorLog;
class MD5;
class Options;
class StrDict;
struct DmrMessage;

// journal: null when journalling is off. option: the text after -j.
// keepCounter (a replica following its master): the journal counter is
// read, not increased, and "lastCheckpointAction" is left alone.
// prefixFromClient: the prefix argument came from a client and must stay
// under the root or the configured journal prefix.
void JournalMaintenance(const StrPtr* journal, DmServer* server, const StrPtr& option,
                        Options& opts, const StrPtr& root, int argc, const char* const* argv,
                        Error* e, int keepCounter = 0, int prefixFromClient = 0,
                        const DbSay& say = DbSay());

// A checkpoint or rotation that a process left on its way when it stopped
// (its record, kRotationRecord) is settled: its rotation made now when its
// checkpoint is whole and nothing followed it in the journal, else what it
// made removed and its number given back; which, is said on the error log
// (and the terminal). For the server's start; a checkpoint settles one
// itself before it takes its number.
void SettleCheckpoint(const StrPtr* journal, DmServer* server, const StrPtr& root, Error* e);

// The file beside the journal's real path in which a running server holds
// its journal for its life, and a restore for its length: neither runs
// while the other holds it. Without a journal ("-J off"), the one the
// root's own journal would have: the root is held all the same.
StrBuf DmJournalHoldPath(const StrPtr& journal);

// A file held for the life of the descriptor returned (flock, exclusive),
// its one line saying who holds it (holder); *made, when given, says
// whether this take made the file. -1 with heldBy the line of the one
// that holds it, or with e set when it could not be opened or written.
int DmHoldFile(const StrPtr& path, const StrPtr& holder, StrBuf& heldBy, Error* e,
               bool* made = nullptr);

// Whether the holder's line (as DmHoldFile gives it) is a restore's.
bool DmHeldByRestore(const StrPtr& heldBy);

// Such a hold, let go with its owner. Drop lets go at once, removing the
// file when its take made it (one that finds it gone takes another).
struct DmHeld {
  int fd = -1;
  bool made = false;
  StrBuf path;
  DmHeld() = default;
  DmHeld(const DmHeld&) = delete;
  DmHeld& operator=(const DmHeld&) = delete;
  ~DmHeld();
  void Drop();
};

// option: the text after -x.
void DatabaseMaintenance(const StrPtr* journal, const StrPtr& option, DmServer* server,
                         Options& opts, const StrPtr& root, int argc, const char* const* argv,
                         Error* e);

// Runs the command line with every table write-locked; its exit status,
// 0 when the locks failed.
int RunLockedCommand(const StrPtr& command, Error* e);

// 1, 2 or 4 by the case-handling mode, plus 8 when the counter "unicode"
// is set.
int JournalHeaderFlags(DmContext* dm, Error* e);

// "MD5 (name) = DIGEST" into name + ".md5" (and to standard output unless
// quiet); a failure is logged.
void WriteDigestFile(MD5& digest, const StrPtr& name, int quiet);

// A restore replaces the tables a replica's position in its master's
// journal belongs to, whatever its state file is called: this file in the
// root, made before the restore's first table change, says that the
// position is the restored tables' own (their counter "journal", offset 0)
// until a pull saves one past it.
extern const char kRestoredPositionMark[];
// The counter in which a replica's tables carry the position in its
// master's journal they were replayed to ("N/offset mark"), written with
// each replayed transaction before the state file: a state file past it
// names a position the tables do not hold.
extern const char kReplicaPositionCounter[];

// action "completed" (now) or "restored" (the restored checkpoint's time).
void SetLastCheckpointAction(DmContext* dm, const char* action, Error* e);

// The notice that table files will be created, for a database without
// the counter "upgrade"; to standard output and the log when given.
void ReportNewDatabase(DmContext* dm, const StrPtr& root, ErrorLog* log, Error* e);

// "lfmt0", "lfmt1" ... of out: the db.message format of each message of
// msgs, in the language set in row (row's table set is dm's).
void LoadMessageFormats(DmContext* dm, DmrMessage& row, StrDict* out, const Error& msgs,
                        Error* e);

#endif

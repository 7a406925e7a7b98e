// Checkpoint, dump and restore files of the table set: the names of a
// numbered checkpoint and its rotated journal, writing a checkpoint with
// its digest file and rotating the journal, dumping to a named file, and
// replaying a list of checkpoint and journal files. The journal counter
// and the server state stay the caller's: it passes the checkpoint number
// and the case flags. Also the check of a prefix that came from a client.
// One thread; the caller holds whatever locks span its whole operation.

#ifndef QX_SERVER_DB_DBCKPFILE_H
#define QX_SERVER_DB_DBCKPFILE_H

#include "support/strbuf.h"

class DbTables;
class Error;
class MD5;

struct DbCheckpointNames {
  StrBuf journal;     // the rotated journal, n - 1
  StrBuf checkpoint;  // checkpoint n
  StrBuf digest;      // the checkpoint's name without ".gz", plus ".md5"
};

// prefix empty: "journal." and "checkpoint."; otherwise prefix ".jnl." and
// prefix ".ckp.".
void DbCheckpointFileNames(const StrPtr& prefix, int n, int gzJournal, int gzCheckpoint,
                           DbCheckpointNames* out);

// A prefix sent by a client must be relative without "..", or lie under the
// server root or the directory of the configured journal prefix.
bool DbCheckJournalPrefix(const StrPtr& prefix, const StrPtr& root, const StrPtr& configured,
                          Error* e);

// "MD5 (name) = DIGEST" into name + ".md5", and to standard output unless
// quiet; a failure is logged, not returned.
void DbWriteDigestFile(MD5& digest, const StrPtr& name, int quiet);

// The case and Unicode flags of header records: 1, 2 or 4 for the case
// modes 0, 1 and 2, plus 8 with Unicode.
int DbJournalHeaderFlags(int unicode);

struct DbCheckpointOptions {
  int gzJournal = 0;
  int gzCheckpoint = 0;
  int quiet = 0;
  int checkpoint = 1;  // 0: rotate the journal only
  int headerFlags = DbJournalHeaderFlags(0);
};

// Checkpoint n of every table (when asked) with its digest file, then,
// when the table set has a journal at journalPath, its rotation to n - 1.
// A failed checkpoint leaves the journal alone. The caller holds the
// locks that keep checkpoint and rotation consistent.
void DbCheckpointFiles(DbTables* t, const StrPtr& root, const StrPtr& journalPath,
                       const StrPtr& prefix, int n, const DbCheckpointOptions& o, Error* e);

// A dump to name ("-" standard output, which gets no digest). level -1
// writes the current level with headers; 29 or below writes no headers.
void DbDumpFile(DbTables* t, const StrPtr& name, const StrPtr& root, int level, int scanKind,
                const char* table, const DbCheckpointOptions& o, Error* e);

// Whether a file to restore is as it was written: one with a digest file
// beside it (its name without ".gz", plus ".md5") matches that digest, and
// a checkpoint or dump ends with its end header. Otherwise false, with an
// error that names the file and the cure. Journals have neither.
bool DbCheckRestoreFile(const StrPtr& name, int gz, Error* e);
// The same for each file, before any of them is replayed.
bool DbCheckRestoreFiles(int count, const char* const* files, int gz, Error* e);

struct DbRestoreOptions {
  int flags = 0;  // DbReplay bits; with DbReplayXact the files are read line by line
  int batchSize = 5000;
  int gz = 0;
  int quiet = 0;
  int unchecked = 0;  // restore files that fail DbCheckRestoreFile as they are
  // The command that runs the same restore again, for the cure of one that
  // did not finish; empty: none is named.
  StrBuf command;
};

// What the caller does around the replay of each file: before it (a
// header in the journal that records it), after it (what a checkpoint's
// end header restored). An error stops the restore.
class DbRestoreSteps {
 public:
  virtual ~DbRestoreSteps() {}
  virtual void Before(const char* /*file*/, int /*flags*/, Error* /*e*/) {}
  virtual void After(const char* /*file*/, Error* /*e*/) {}
};

// A restore stands only whole. From before its first change of the
// tables until its last record is in and every table it wrote is synced,
// the root (the working folder) holds kRestoreMark, naming the command
// that runs it again; a root that holds it is not served (DbRestoreUnfinished).
// A restore into a marked root runs only with the same files, and finishes
// the one that was cut.
extern const char kRestoreMark[];

// Replays the files in order (once each passed the check above, unless
// unchecked); a file skipped as out of sequence is logged and counted, and
// the count ends in the error. Returns the number skipped. A restore that
// stops on an error, or is killed, leaves the root marked.
int DbRestoreFiles(DbTables* t, int count, const char* const* files, const DbRestoreOptions& o,
                   DbRestoreSteps* steps, Error* e);
int DbRestoreFiles(DbTables* t, int count, const char* const* files, int flags, int batchSize,
                   int gz, int quiet, Error* e);

// Whether the root (the working folder) holds a restore that did not
// finish, or one still running: e then says so, with the cure.
bool DbRestoreUnfinished(Error* e);

#endif

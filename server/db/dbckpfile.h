// Checkpoint, dump and restore files of the table set: the names of a
// numbered checkpoint and its rotated journal, writing a checkpoint with
// its digest file and rotating the journal, dumping to a named file, and
// replaying a list of checkpoint and journal files. The journal counter
// and the server state stay the caller's: it passes the checkpoint number
// and the case flags. Also the check of a prefix that came from a client.
// One thread; the caller holds whatever locks span its whole operation.

#ifndef QX_SERVER_DB_DBCKPFILE_H
#define QX_SERVER_DB_DBCKPFILE_H

#include <functional>

#include <string>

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

// Where a checkpoint's progress lines go in place of standard output.
using DbSay = std::function<void(const StrPtr& line)>;

// "MD5 (name) = DIGEST" into name + ".md5", whole or not at all, and to
// standard output unless quiet; false with e set when it could not be
// written. readOnly: left read-only, as a checkpoint's is.
bool DbWriteDigestFile(MD5& digest, const StrPtr& name, int quiet, bool readOnly, Error* e,
                       const DbSay& say = DbSay());
// The same with a failure logged, not returned (a dump's).
void DbWriteDigestFile(MD5& digest, const StrPtr& name, int quiet);
// The digest file of a checkpoint written from the file as it is (gz: read
// through gzip), read-only; false with e set when it could not be.
bool DbWriteDigestOf(const StrPtr& checkpoint, int gz, Error* e);

// The case and Unicode flags of header records: 1, 2 or 4 for the case
// modes 0, 1 and 2, plus 8 with Unicode.
int DbJournalHeaderFlags(int unicode);
// The case mode header flags record (0, 1 or 2); -1 when they record none.
int DbJournalHeaderCaseMode(int flags);
// Sets e to the mismatch of the server's case mode with a header's flags,
// each named as the other messages name them ("Unix-style (-C0)").
void DbSetCaseMismatch(int mode, int flags, Error* e);

// A journal position's mark: "journal/end/length/digest", the MD5 of the
// journal's last bytes before end (at most kDbMarkBytes of them). A
// replica keeps the mark of its position, a checkpoint the mark of the end
// of the journal it ends, so that its master tells a position in its own
// history from one in another's.
constexpr int kDbMarkBytes = 16384;
void DbFormatMark(int journal, long long end, const char* before, int length, StrBuf& mark);
// The mark of where a journal file ends now, as journal number journal;
// false with e set when it cannot be read.
bool DbMarkOfJournalEnd(const StrPtr& path, int journal, StrBuf& mark, Error* e);

struct DbCheckpointOptions {
  int gzJournal = 0;
  int gzCheckpoint = 0;
  int quiet = 0;
  DbSay say;  // empty: standard output
  int checkpoint = 1;  // 0: rotate the journal only
  int headerFlags = DbJournalHeaderFlags(0);
  // The checkpoint's start header carries the mark of the history it
  // ends: the end of the journal it rotates (markJournal), else
  // historyMark (a replica's: where it stands in its master's journal).
  int markJournal = 0;
  StrBuf historyMark;
};

// Checkpoint n of every table (when asked) with its digest file, both
// read-only once whole, then, when the table set has a journal at
// journalPath, its rotation to n - 1. A failed checkpoint leaves the
// journal alone. What failed without stopping it (its digest file, the
// compression of the rotated journal) goes to told, when given, as a
// warning; otherwise it is logged. The caller holds the locks that keep
// checkpoint and rotation consistent.
void DbCheckpointFiles(DbTables* t, const StrPtr& root, const StrPtr& journalPath,
                       const StrPtr& prefix, int n, const DbCheckpointOptions& o, Error* e,
                       Error* told = nullptr);

// The rotation alone: the live journal renamed to rotated (read-only), the
// next append making a new file, which starts with its header; with
// gzJournal the rotated journal is first renamed to its name without
// ".gz", then compressed beside its name and that copy removed (a failure
// there leaves it uncompressed, said in told). A reader of the old journal
// is never given other bytes than it had.
void DbRotateJournal(DbTables* t, const StrPtr& root, const StrPtr& journalPath,
                     const StrPtr& rotated, const DbCheckpointOptions& o, Error* e, Error* told);
// A rotated journal compressed into gz, whole and read-only, and then
// removed.
void DbCompressRotated(const StrPtr& plain, const StrPtr& gz, Error* e);
// The name without a trailing ".gz".
StrBuf DbWithoutGz(const StrPtr& name);
// Whether the file starts as a gzip stream does: a restore reads such a
// checkpoint or journal through gzip, with or without -z.
bool DbIsGzipFile(const StrPtr& name);

// Makes read-only every rotated journal, checkpoint and digest of prefix
// ("" for journal.N and checkpoint.N in the current folder) that is still
// writable, as its rotation would have left it had its mode change not
// failed or its process not been killed before it. The live journal is
// never touched; what cannot be changed stays as it is.
void DbSealRotated(const StrPtr& prefix, const StrPtr& liveJournal);

// The first checkpoint number from n on whose checkpoint, digest file and
// rotated journal (n - 1) are not on disk, nor any of a higher number: a
// backup is never written over, even once the journal counter went back
// (an in-place restore of an older checkpoint).
int DbFirstFreeCheckpoint(const StrPtr& prefix, const StrPtr& liveJournal, int n);

// Whether the journal file ends with a header of that type and the marker
// that closes it, nothing after.
bool DbJournalEndsWithHeader(const StrPtr& journal, int type);

// A checkpoint or rotation on its way, recorded whole in kRotationRecord
// (DbMarkFile) before its first change: the journal number it makes and
// the files it writes, so that whoever finds it left by a process that
// stopped settles it (dmmaint's SettleCheckpoint).
extern const char kRotationRecord[];
struct DbRotationRecord {
  int number = 0;       // the journal counter it makes (n)
  int keepCounter = 0;  // a replica's: the counter was not increased
  int checkpoint = 0;   // 0: a rotation only
  int gzJournal = 0;
  StrBuf checkpointName, digestName;  // checkpoint n and its digest file
  StrBuf rotated;                     // the rotated journal, n - 1
  StrBuf journal;                     // the live journal
  std::string Text() const;
  bool Parse(const std::string& text);
};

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

// A small file in the working folder saying that a piece of work is on its
// way: made whole (beside its name, synced, renamed in, the folder synced)
// and locked by the process doing the work until it removes it, or dies.
class DbMarkFile {
 public:
  explicit DbMarkFile(const char* n) : name(n) {}
  ~DbMarkFile();
  DbMarkFile(const DbMarkFile&) = delete;
  DbMarkFile& operator=(const DbMarkFile&) = delete;

  // True when it stands at its name now (e may still say its folder could
  // not be synced).
  bool Make(const std::string& text, Error* e);
  // One that stands, with its text: taken over (locked) unless held by a
  // live process. False when there is none (or it cannot be opened, in e).
  bool Take(std::string* text, bool* held, Error* e);
  // Removed, the folder synced before and after. e gets only what leaves
  // it standing; once its name is gone, a folder that cannot be synced is
  // logged as a warning (it may stand again after a power cut, and its
  // work is then settled as one that stopped).
  void Remove(Error* e);
  // The text of one that stands, and whether a live process holds it.
  static bool Read(const char* name, std::string* text, bool* held);

 private:
  const char* name;
  int fd = -1;
};

// A restore stands only whole. From before the first table it makes (the
// counters a maintenance mode reads first included) until its last record
// is in and every table it wrote is synced, the root (the working folder)
// holds kRestoreMark, naming the command that runs it again; a root that
// holds it is not served (DbRestoreUnfinished). A restore into a marked
// root runs only with the same files, and finishes the one that was cut.
extern const char kRestoreMark[];

class DbRestore {
 public:
  DbRestore(int count, const char* const* files, const DbRestoreOptions& o);
  DbRestore(const DbRestore&) = delete;
  DbRestore& operator=(const DbRestore&) = delete;

  // Before anything of the restore is made: every file checked (unless
  // unchecked) and readable, then the root marked, or its mark of the same
  // restore taken over. False, with e set, when the restore must not run;
  // a mark that stands by then is said in e with its cure.
  bool Begin(Error* e);
  // Replays the files in order; a file skipped as out of sequence is
  // logged and counted, and the count ends in the error. Returns the
  // number skipped. A restore that stops on an error, or is killed, leaves
  // the root marked.
  int Run(DbTables* t, DbRestoreSteps* steps, Error* e);

 private:
  int count;
  const char* const* files;
  DbRestoreOptions options;
  DbMarkFile mark{kRestoreMark};
  bool marked = false;
};

// Begin and Run of one restore.
int DbRestoreFiles(DbTables* t, int count, const char* const* files, const DbRestoreOptions& o,
                   DbRestoreSteps* steps, Error* e);
int DbRestoreFiles(DbTables* t, int count, const char* const* files, int flags, int batchSize,
                   int gz, int quiet, Error* e);

// A repair that may leave out rows (its first change to a table) and
// every one that did stands in the root as kRepairMark, naming the
// command and the tables whose rows it left out: a root that holds it is
// not served, nor restored into, until its db.* files are moved aside
// and the tables restored from the last checkpoint and the journal.
extern const char kRepairMark[];

// The repair of the table (every table when null) under that mark, made
// before the repair's first change; command is how it was run. The mark
// goes when no row was left out and the repair ended whole; otherwise e
// says which tables lost rows, and the cure.
void DbRepairTables(DbTables* t, const char* table, const StrPtr& command, Error* e);

// Whether the root (the working folder) holds a restore that did not
// finish, or one still running, or a repair that left out rows: e then
// says so, with the cure.
bool DbRestoreUnfinished(Error* e);

#endif

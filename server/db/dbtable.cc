/*
 * Presents one B-tree file as a table of records: key fields are packed into the tree's key, and
 * the rest go into its data behind a byte naming the schema version. A caller opens the table,
 * locks it, works through Get, Put, Del or a DbCursor, and unlocks it; a table whose file was not
 * opened has a null tree and mostly acts as empty. Changes go to the journal after the tree has
 * accepted them. The members key, data and packed are working buffers shared by these calls, so
 * each call overwrites what the last one left there.
 */
#include "server/db/dbtable.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "server/db/btcache.h"
#include "server/db/btcontext.h"
#include "server/db/btinflight.h"
#include "server/db/btree.h"
#include "server/db/dbdebug.h"
#include "server/db/dbjournal.h"
#include "server/db/dbschema.h"
#include "server/db/dbtableinfo.h"
#include "server/db/dbtemps.h"
#include "support/error.h"
#include "support/iofault.h"
#include "support/msgdb.h"
#include "support/tracker.h"
#include "support/tunable.h"

namespace {

bool FileExists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0;
}

const ErrorId kZeroedTable = {
    ErrorCode(E_FATAL, 1, GenericFault, 0, 0),
    "%table% holds only zeros, and the journal or its checkpoint may hold rows of it: the file is "
    "left as it is. Restore the tables from the last checkpoint and the journal (qxd -jr)."};
// Without a journal nothing tells whether the table held rows, nor holds
// them: the cures are those that exist then.
const ErrorId kZeroedTableNoJournal = {
    ErrorCode(E_FATAL, 2, GenericFault, 0, 0),
    "%table% holds only zeros, and no journal is kept here to tell whether it held rows or to "
    "restore them from: the file is left as it is. Restore the tables from the last checkpoint "
    "(qxd -jr) or from a backup of the server root; or, when nothing of %table% matters, move "
    "the file aside and it is made again, empty."};
const ErrorId kDamagedTable = {
    ErrorCode(E_FATAL, 2, GenericFault, 0, 0),
    "%table% is damaged (%damage%): it is not read, and the file is left as it is. Restore the "
    "tables from the last checkpoint and the journal (qxd -jr) into a new server root, or into "
    "this one once its db.* files are moved aside."};
const ErrorId kDamagedTableNoJournal = {
    ErrorCode(E_FATAL, 2, GenericFault, 0, 0),
    "%table% is damaged (%damage%): it is not read, and the file is left as it is. No journal is "
    "kept here to restore its rows from: restore the tables from the last checkpoint (qxd -jr) "
    "or from a backup of the server root, into a new server root or into this one once its db.* "
    "files are moved aside."};

// Whether the journal file may hold a row of the table, or follows a
// checkpoint that may: a checkpoint's rotation starts the journal with a
// header of type 2. Either test may see such text inside a value, which
// only errs on the side of keeping the file. No journal file: nothing was
// journaled yet.
bool JournalMayHoldRows(const char* journalPath, const char* table) {
  int fd = IoOpen(journalPath, O_RDONLY | O_CLOEXEC, 0);
  // Only a file that does not exist proves there are no rows; another failure to open it counts as
  // maybe.
  if (fd < 0) return errno != ENOENT;
  const std::string row = std::string("@") + table + "@";
  const std::string rotated = "@nx@ 2 ";
  // Enough of the tail is carried over to catch a match split between two blocks. For a table
  // "db.user" the longer text has 9 bytes, so 8 are kept.
  const size_t keep = std::max(row.size(), rotated.size()) - 1;
  std::string window;
  char block[1 << 16];
  bool found = false;
  for (;;) {
    ssize_t n = read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // A journal that cannot be read to its end may hold rows in the rest.
      found = true;
      break;
    }
    if (n == 0) break;
    window.append(block, static_cast<size_t>(n));
    if (window.find(row) != std::string::npos || window.find(rotated) != std::string::npos) {
      found = true;
      break;
    }
    if (window.size() > keep) window.erase(0, window.size() - keep);
  }
  close(fd);
  return found;
}

// Adds one time to a running total and raises the maximum when it is longer.
void Keep(int ms, int* total, int* max) {
  *total += ms;
  if (ms > *max) *max = ms;
}

}  // namespace

int DbThang::compare(const unsigned char* b, int length) const {
  // Without a layout the keys are compared as plain bytes.
  if (!layout) return BTBytes::compare(b, length);
  // The empty key (a walk's start) holds no fields to compare: it sorts
  // before every stored key.
  if (!this->length()) return length ? -1 : 0;
  return layout->Compare(Bytes(), static_cast<size_t>(this->length()),
                         reinterpret_cast<const char*>(b), static_cast<size_t>(length));
}

// A table flagged as not journaled gets a null journal here, so the later tests of that pointer
// also cover the flag.
DbTable::DbTable(DbTableInfo* ti, DbJournal* j)
    : schema(ti->schema),
      keyLayout(ti->key),
      info(ti),
      tree(nullptr),
      journal((ti->flags & DbTableNoJournal) ? nullptr : j),
      lockMode(0),
      key(ti->key),
      data(nullptr),
      keyCount(ti->key->Count()),
      fieldCount(ti->schema->Count()),
      createdForReplay(0),
      btOptions((ti->flags & DbTableNoWriterPid) ? BTree::OptFormat | BTree::OptNoWriterPid
                                                  : BTree::OptFormat) {
  ResetTrack();
  if (DbDebugLevel() >= 3) DbDebugPrintf("Table %s datasize %d.\n", Name(), schema->RecordSize());
}

// A file made only for a replay is removed again unless a Put cleared the mark. The tree is closed
// first.
DbTable::~DbTable() {
  delete tree;
  tree = nullptr;
  if (createdForReplay) Unlink(nullptr);
}

const char* DbTable::Name() const { return info->name; }

// Opening twice does nothing. Success sets tree; a file that is absent and not to be created
// leaves it null without an error; a failure leaves it null with e set. An obsolete table is
// created only for a replay, and is marked so that it goes away if no row is put in it.
void DbTable::Open(int openMode, Error* e) {
  if (tree) return;
  createdForReplay = 0;
  bool obsolete = info->levelObsolete != 0;
  bool exists = FileExists(Name());
  int flags = O_RDWR | O_CREAT;
  if (openMode == OpenReplay) {
    if (obsolete && !exists) createdForReplay = 1;
  } else if (openMode == OpenNoCreate || openMode == OpenExisting || obsolete) {
    if (!exists) return;
    // A file it may not write (a copy of a root to look at) is only read.
    flags = openMode == OpenExisting && !obsolete && access(Name(), W_OK) == 0 ? O_RDWR : O_RDONLY;
  }
  unsigned pageSize = qxtunable.Get(TUN_DBOPEN_PAGESIZE);
  unsigned pages = qxtunable.Get(info->wideCache == 1 ? TUN_DBOPEN_CACHE_WIDE : TUN_DBOPEN_CACHE);
  // Errors gather in a local object, so the tests below see only what this open did, whatever the
  // caller's e already held.
  Error oe;
  // The lambda takes flags by reference: once MakeAside has made the file and O_CREAT is dropped,
  // the open below runs without it.
  auto openTree = [&](int options) {
    return new BTree(Name(), flags, 0666, pageSize * pages, 0, pageSize, options,
                     qxtunable.Get(TUN_DBOPEN_FREEPCT), &oe);
  };
  if (!exists && (flags & O_CREAT)) {
    if (!MakeAside(pageSize, &oe)) {
      createdForReplay = 0;
      *e = oe;
      e->Set(MsgDb::DbOpen) << Name();
      return;
    }
    // Made whole: it is opened as it is, never made again in place.
    flags &= ~O_CREAT;
  }
  BTree* t = openTree(btOptions);
  const char* jnl = JournalFile();
  if (oe.Test() && t->CreationCut()) {
    // Zeros where a table was: made again only when no row of it is lost.
    delete t;
    t = nullptr;
    // Cleared so that the outcome below alone decides. A journaled table with no journal is
    // refused, as is one whose journal is "-" or may hold its rows; otherwise the file is made
    // again in place.
    oe.Clear();
    const bool journaled = !(info->flags & DbTableNoJournal);
    if (journaled && !jnl)
      oe.Set(kZeroedTableNoJournal) << Name() << Name();
    else if (journaled && (!strcmp(jnl, "-") || JournalMayHoldRows(jnl, Name())))
      oe.Set(kZeroedTable) << Name();
    else
      t = openTree(btOptions | BTree::OptRemakeCut);
  } else if (oe.Test() && t->Context()->ErrorCode() == BTContext::ErrCorrupt) {
    // Its meta page is not a table's: named with its cure, not just as corrupt.
    oe.Clear();
    oe.Set(jnl ? kDamagedTable : kDamagedTableNoJournal) << Name() << "its first page is no table's header";
    delete t;
    t = nullptr;
  }
  if (!oe.Test()) {
    // The first table opened fixes the mode, unless -C did.
    int stored = t->CaseOrder();
    if (stored && !StrPtr::foldingSet) {
      StrPtr::SetCaseUse(stored - 1);
    } else if (stored && stored - 1 != StrPtr::caseUse) {
      oe.Set(MsgDb::CaseMismatch);
    } else if (!stored && flags != O_RDONLY) {
      // The order is written under the write lock. A file opened for reading only is left
      // unrecorded.
      if (t->Lock(true, false, &oe) == BTree::Ok) {
        t->SetCaseOrder(StrPtr::caseUse + 1);
        t->Unlock(&oe);
      }
      // From here on the mode is fixed, and a table that recorded another one is refused.
      if (!oe.Test()) StrPtr::foldingSet = 1;
    }
  }
  if (oe.Test()) {
    delete t;
    // Otherwise the destructor would unlink a file that could not be opened.
    createdForReplay = 0;
    *e = oe;
    e->Set(MsgDb::DbOpen) << Name();
    return;
  }
  tree = t;
}

bool DbTable::MakeAside(unsigned pageSize, Error* e) {
  // A table is made whole under a name of its own, then linked in: a
  // creation that fails or is killed leaves nothing at the table's name
  // that stops the next one (a file of zeros or half a first page).
  const std::string made = DbTableAsideName(Name());
  const std::string madeInFlight = made + BTInFlight::kSuffix;
  DbHoldTemps();
  // Leftovers of an earlier attempt go first, because O_EXCL would refuse to create over them.
  IoUnlink(made.c_str());
  IoUnlink(madeInFlight.c_str());
  {
    // The tree lives in its own block so that it is closed before the file gets the table's name.
    BTree t(made.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600, 4 * pageSize, 0, pageSize, btOptions,
            qxtunable.Get(TUN_DBOPEN_FREEPCT), e);
    // Synced before the link, so the table's name does not appear ahead of its contents.
    if (!e->Test()) t.Sync(e);
  }
  // Another process may have made one first: that one stands.
  if (!e->Test() && IoLink(made.c_str(), Name()) != 0 && errno != EEXIST) e->Sys("link", Name());
  // After a link the file has two names, and removing this one leaves the table. After a failure
  // it removes the remains.
  IoUnlink(made.c_str());
  IoUnlink(madeInFlight.c_str());
  return !e->Test();
}

// The open journal's name goes first, then journalPath; an empty name counts as no journal. The
// path still serves tables whose own journal pointer is null.
const char* DbTable::JournalFile() const {
  const char* jnl = journal ? journal->Name() : journalPath ? journalPath->Text() : nullptr;
  return jnl && *jnl ? jnl : nullptr;
}

// Mode 1 locks for reading, 2 for writing and 0 unlocks; the result is 0 on success and 1 on
// failure. Without a tree only the mode is noted, which lets the lock tests in Get and Put pass on
// a table that has no file.
int DbTable::Lock(int mode, int flag, Error* e) {
  if (!tree) {
    lockMode = mode;
    return 0;
  }
  if (mode) {
    if (lockMode) {
      lockMode = mode;
      return 0;
    }
    // Damage found by an earlier lock refuses this one without reading the file again.
    if (damage.Length()) {
      e->Set(JournalFile() ? kDamagedTable : kDamagedTableNoJournal) << Name() << damage;
      return 1;
    }
    int before = timer.Time();
    int r = tree->Lock(mode == 2, flag != 0, e);
    // A table a dead writer left behind is looked at once it is completed:
    // until then its pages may be torn, and the completion mends them.
    if (r == BTree::Ok && checkShape && !shapeChecked && !tree->Incomplete()) {
      shapeChecked = true;
      if (!tree->ShapeSound(&damage)) {
        // The damage is what gets reported, so an error from giving the lock back is dropped.
        Error ignored;
        tree->Unlock(&ignored);
        e->Set(JournalFile() ? kDamagedTable : kDamagedTableNoJournal) << Name() << damage;
        return 1;
      }
    }
    if (r == BTree::Ok) {
      int now = timer.Time();
      // Index 0 holds read times and 1 write times. With the timer at 100 before the call and 130
      // after it, 30 is kept as wait; an unlock at 180 then adds 50 as held.
      Keep(now - before, &totalWait[mode - 1], &maxWait[mode - 1]);
      ++(mode == 2 ? writeLocks : readLocks);
      lockStart = now;
      lockMode = mode;
      return 0;
    }
    // A result that is neither Ok nor Failed also returns 1, but adds no message here.
    if (r == BTree::Failed) e->Set(MsgDb::Locking) << Name();
    return 1;
  }
  // Unlocking a table that is not locked succeeds and does nothing.
  if (!lockMode) return 0;
  int r = tree->Unlock(e);
  // With flag set, the time held is left out of the statistics.
  if (!flag) {
    int m = lockMode - 1;
    Keep(timer.Time() - lockStart, &totalHeld[m], &maxHeld[m]);
  }
  // Writes that failed at the unlock still gave the file lock back.
  if (r == BTree::Ok || !tree->Locked()) lockMode = 0;
  if (r == BTree::Ok) return 0;
  if (r == BTree::Failed) e->Set(MsgDb::Locking) << Name();
  return 1;
}

// Clears packed first, so whatever another step had built in it is gone afterwards.
void DbTable::PackKey(const char* record, DbThang& k) {
  packed.Clear();
  schema->Pack(record, 0, keyCount, packed);
  k.Set(packed.Text(), packed.Length());
}

void DbTable::Trace(const char* what, const char* record) {
  DbDebugPrintf("%s %s: ", what, Name());
  schema->Dump(record);
}

bool DbTable::Unpack(const DbThang& k, const DbThang& d, char* record, bool keyToo,
                     const ErrorId& formatMsg, Error* e) {
  DbSchema* v = nullptr;
  // The first data byte names the version that wrote the row. Empty data gives -1, which matches
  // no schema and ends in the format error.
  int version = d.length() > 0 ? static_cast<unsigned char>(d.Bytes()[0]) : -1;
  if (version == schema->Version())
    v = schema;
  else if (version >= 0)
    v = schema->FindVersion(version);
  if (!v) {
    e->Set(MsgDb::Stumblebum);
    e->Set(formatMsg) << Name() << version;
    return false;
  }
  // The key is always in the newest layout and goes in first, so an up converter run by the next
  // call finds the key fields in the record.
  if (keyToo) schema->Unpack(k.Bytes(), 0, keyCount, record);
  // Starts one byte in, past the version, and at field keyCount: the key fields must be the first
  // keyCount fields in every version.
  v->Unpack(d.Bytes() + 1, keyCount, v->Count(), record);
  return true;
}

// The record brings the key fields and receives the rest. False with no error set means that the
// row, or the table's file, is not there.
bool DbTable::Get(char* record, Error* e) {
  ++gets;
  if (!Locked()) {
    e->Set(MsgDb::ReadNoLock) << Name();
    return false;
  }
  if (!tree) return false;
  PackKey(record, key);
  int r = tree->Get(key, data, e);
  if (r == BTree::NotFound) return false;
  if (r == BTree::NotLocked) {
    e->Set(MsgDb::ReadNoLock) << Name();
    return false;
  }
  if (r != BTree::Ok) {
    e->Set(MsgDb::Read) << Name();
    return false;
  }
  // With caseUse 1 the key fields are also filled from key after the lookup; otherwise the record
  // keeps the ones the caller passed.
  if (!Unpack(key, data, record, StrPtr::caseUse == 1, MsgDb::GetFormat, e)) return false;
  if (DbDebugLevel() >= 4) Trace("dbget", record);
  return true;
}

// Inserts the row or replaces the one with the same key. It needs the write lock, and does nothing
// when there is no tree.
void DbTable::Put(const char* record, Error* e) {
  ++puts;
  if (lockMode != 2) {
    e->Set(MsgDb::WriteNoLock) << Name();
    return;
  }
  if (!tree) return;
  // A row is on its way in, so a file made for a replay is now worth keeping.
  createdForReplay = 0;
  packed.Clear();
  // The version takes a single byte, which Unpack reads back unsigned, so versions must stay
  // within 0 to 255.
  char vb = static_cast<char>(schema->Version());
  packed.Append(&vb, 1);
  schema->Pack(record, keyCount, fieldCount, packed);
  // Has to come before PackKey, which empties packed and fills it with the key.
  data.Set(packed.Text(), packed.Length());
  PackKey(record, key);
  if (DbDebugLevel() >= 3) Trace("dbput", record);
  int r = tree->Put(key, data, e);
  // The tree's answer picks the journal operation: DbJnlPv for a new row, DbJnlRv for a replaced
  // one. Any other result returns before the journal is reached.
  int op;
  if (r == BTree::Ok) {
    op = DbJnlPv;
  } else if (r == BTree::Replaced) {
    op = DbJnlRv;
  } else {
    if (r == BTree::KeyTooLong)
      e->Set(MsgDb::KeyTooBig);
    else if (r == BTree::NotLocked)
      e->Set(MsgDb::WriteNoLock) << Name();
    else
      e->Set(MsgDb::Write) << Name();
    return;
  }
  if (journal) journal->PutRecord(Name(), schema, op, record, e);
}

// True only when a row was removed. A missing row gives false with no error and leaves no journal
// entry, since nothing changed.
bool DbTable::Del(const char* record, Error* e) {
  ++deletes;
  if (lockMode != 2) {
    e->Set(MsgDb::DelNoLock) << Name();
    return false;
  }
  if (!tree) return false;
  PackKey(record, key);
  int r = tree->Delete(key, e);
  if (r == BTree::NotFound || r == BTree::Ok) {
    if (DbDebugLevel() >= 3) Trace("dbdel", record);
    if (r == BTree::NotFound) return false;
    if (journal) journal->PutRecord(Name(), schema, DbJnlDv, record, e);
    return true;
  }
  if (r == BTree::NotLocked)
    e->Set(MsgDb::DelNoLock) << Name();
  else
    e->Set(MsgDb::Delete) << Name();
  return false;
}

// Writes a journal record only: the tree is not consulted and no lock is asked for.
void DbTable::Verify(const char* record, Error* e) {
  if (journal) journal->PutRecord(Name(), schema, DbJnlVv, record, e);
}

void DbTable::DropChanges() {
  if (tree) tree->DropChanges();
}

bool DbTable::Changed() const { return tree && tree->Changed(); }

// True while a write-locked, journaled table has changes that do not yet carry a journal mark.
bool DbTable::NeedsJournalMark() const {
  return tree && journal && lockMode == 2 && tree->Changed() && !tree->JournalMarked();
}

// The general write error is added only when the tree reported none of its own.
void DbTable::MarkJournal(const std::string& file, uint64_t inode, uint64_t at, Error* e) {
  if (tree && tree->MarkJournal(file, inode, at, e) != BTree::Ok && !e->Test())
    e->Set(MsgDb::Write) << Name();
}

void DbTable::Journaled() {
  if (tree) tree->Journaled();
}

bool DbTable::JournaledUnwritten() const { return tree && tree->JournaledUnwritten(); }

// Only the yes or no matters here; the position RedoPending fills in is thrown away.
bool DbTable::Incomplete() const {
  std::string file;
  uint64_t inode, at;
  return tree && (tree->NeedsWriter() || tree->RedoPending(&file, &inode, &at));
}

bool DbTable::RedoPending(std::string* file, uint64_t* inode, uint64_t* at) const {
  return tree && tree->RedoPending(file, inode, at);
}

// The journal is set aside so that rows put during the redo are not journaled. EndRedo must follow
// before another BeginRedo, or the saved pointer would be overwritten with null.
void DbTable::BeginRedo() {
  redoSaved = journal;
  journal = nullptr;
  if (tree) tree->RedoStart();
}

void DbTable::EndRedo(bool whole) {
  journal = redoSaved;
  redoSaved = nullptr;
  if (tree) tree->RedoDone(whole);
}

bool DbTable::FileLocked() const { return tree && tree->Locked(); }

// Asks for write mode even where there is no tree to flush.
void DbTable::Flush(Error* e, bool whole) {
  if (lockMode != 2) {
    e->Set(MsgDb::ScanNoLock) << Name();
    return;
  }
  if (tree) tree->Flush(e, whole);
}

void DbTable::TrimCache() {
  if (tree && tree->Cache()) tree->Cache()->trim();
}

void DbTable::Sync(Error* e) {
  if (tree) tree->Sync(e);
}

// Repairing needs the write lock, checking only some lock. Returns 1 for a missing lock or when
// the tree reports trouble, and 0 when no file is open.
int DbTable::Validate(Error* e, int repair) {
  if (repair ? lockMode != 2 : !Locked()) {
    e->Set(MsgDb::ScanNoLock) << Name();
    return 1;
  }
  if (!tree) return 0;
  DbDebugPrintf("%s %s\n", repair ? "Repairing" : "Validating", Name());
  DbThang k(keyLayout);
  return tree->Validate(repair, &k) ? 1 : 0;
}

bool DbTable::RepairLost() const { return tree && tree->RepairLost(); }

int DbTable::UnlockCount() { return tree ? tree->UnlockCount() : 0; }

uint32_t DbTable::Checksum() { return tree ? tree->Checksum() : 0; }
uint32_t DbTable::PeekGeneration() {
  // The file is looked for first, because OpenNormal would create a missing one. A failed open is
  // not reported and the result is 0.
  if (!tree && FileExists(Name())) {
    Error e;
    Open(OpenNormal, &e);
  }
  return tree ? tree->PeekGeneration() : 0;
}

void DbTable::ClearUnlockCount(Error* e) {
  if (lockMode != 2) {
    e->Set(MsgDb::ScanNoLock) << Name();
    return;
  }
  if (tree) tree->ClearUnlockCount();
}

void DbTable::Reorder(StrBuf* out, int kind, int pageLimit, Error* e) {
  if (lockMode != 2) {
    e->Set(MsgDb::ScanNoLock) << Name();
    return;
  }
  if (!tree) return;
  double a = 0.8, b = 0.083;
  if (kind == 1) {
    a = 0.5;
    b = 0.5;
  } else if (kind == 2) {
    a = 0.0;
    b = 1.0;
  }
  unsigned count = 0;
  DbThang resume(keyLayout);
  for (;;) {
    // Each call goes on from the key the last one left in resume; an empty key afterwards ends the
    // loop.
    int r = tree->Resequence(resume, a, b, &count, e);
    if (e->Test() || r != 0 || resume.length() == 0) break;
    // The limit is tested between calls, so it can be passed: with a limit of 100, a step that
    // takes count from 90 to 130 is the last one. A limit of 0 means none.
    if (pageLimit && count >= static_cast<unsigned>(pageLimit)) break;
  }
  if (e->Test()) return;
  out->Append(Name());
  out->Append(" reordered ");
  *out << static_cast<int>(count);
  out->Append(" pages");
}

void DbTable::PrintStats(StrBuf* out, int option, Error* e) {
  if (!Locked()) {
    e->Set(MsgDb::ScanNoLock) << Name();
    return;
  }
  if (!tree) return;
  out->Append(Name());
  out->Append("\n");
  tree->PrintStats(*out, option, e);
}

// Asks the file system by name, but only while the table is open; otherwise, or when stat fails,
// the size is 0.
long long DbTable::FileSize() {
  if (!tree) return 0;
  struct stat st;
  if (stat(Name(), &st) != 0) return 0;
  return st.st_size;
}

// e may be null, as from the destructor, and then a failed removal goes unreported. The lock mode
// and the damage findings are reset because they belonged to the removed file, and a new one must
// be checked afresh.
void DbTable::Unlink(Error* e) {
  delete tree;
  tree = nullptr;
  lockMode = 0;
  shapeChecked = false;
  damage.Clear();
  if (FileExists(Name()) && IoUnlink(Name()) != 0 && e) e->Sys("unlink", Name());
  // The record of pages in flight goes with the table it was made for.
  IoUnlink((std::string(Name()) + BTInFlight::kSuffix).c_str());
}

namespace {

struct TableTrack {
  bool locks, rows, totals, maxima;
};

// Decides which groups of counters pass their thresholds at this level, so that TrackOver and
// TrackReport judge by the same tests.
TableTrack TrackedGroups(int level, int readLocks, int writeLocks, int gets, int scans, int puts,
                         int deletes, const int* totalWait, const int* totalHeld,
                         const int* maxWait, const int* maxHeld) {
  Tracker t(level);
  TableTrack g;
  g.locks = t.Over(TT_LOCKS, readLocks) || t.Over(TT_LOCKS, writeLocks);
  g.rows = t.Over(TT_ROWS_READ, gets + scans) || t.Over(TT_ROWS_WRITTEN, puts + deletes);
  g.totals = t.Over(TT_READ_WAIT, totalWait[0]) || t.Over(TT_WRITE_WAIT, totalWait[1]) ||
             t.Over(TT_READ_HELD, totalHeld[0]) || t.Over(TT_WRITE_HELD, totalHeld[1]);
  // After a single lock of a kind the maximum equals the total (one wait of 40 ms gives 40 and
  // 40), so maxima are shown only from the second lock on.
  g.maxima = (readLocks > 1 || writeLocks > 1) &&
             (t.Over(TT_READ_WAIT, maxWait[0]) || t.Over(TT_WRITE_WAIT, maxWait[1]) ||
              t.Over(TT_READ_HELD, maxHeld[0]) || t.Over(TT_WRITE_HELD, maxHeld[1]));
  return g;
}

}  // namespace

bool DbTable::TrackOver(int level) {
  TableTrack g = TrackedGroups(level, readLocks, writeLocks, gets, scans, puts, deletes,
                               totalWait, totalHeld, maxWait, maxHeld);
  // Maxima are not asked for: each is at most its total, which is tested against the same
  // threshold.
  return g.locks || g.rows || g.totals || (tree && tree->CountsOver(level));
}

void DbTable::TrackReport(int level, StrBuf* out) {
  if (!TrackOver(level)) return;
  TableTrack g = TrackedGroups(level, readLocks, writeLocks, gets, scans, puts, deletes,
                               totalWait, totalHeld, maxWait, maxHeld);
  out->Append("--- ");
  out->Append(Name());
  out->Append("\n");
  if (tree) tree->PrintCounts(level, out);
  if (g.locks || g.rows) {
    out->Append("---   locks read/write ");
    *out << readLocks;
    out->Append("/");
    *out << writeLocks;
    out->Append(" rows get+pos+scan put+del ");
    *out << gets;
    out->Append("+");
    *out << positions;
    out->Append("+");
    *out << scans;
    out->Append(" ");
    *out << puts;
    out->Append("+");
    *out << deletes;
    out->Append("\n");
  }
  // Prints wait and held for reading, a slash, then the same for writing: waits of 5 and 0 with
  // holds of 20 and 3 give "5ms+20ms/0ms+3ms".
  auto times = [&](const char* title, const int* wait, const int* held) {
    out->Append(title);
    *out << wait[0];
    out->Append("ms+");
    *out << held[0];
    out->Append("ms/");
    *out << wait[1];
    out->Append("ms+");
    *out << held[1];
    out->Append("ms\n");
  };
  if (g.totals) times("---   total lock wait+held read/write ", totalWait, totalHeld);
  if (g.maxima) times("---   max lock wait+held read/write ", maxWait, maxHeld);
}

// Restarts the timer along with the counters. A lock held across the call is measured from here,
// as lockStart goes back to 0 with the clock.
void DbTable::ResetTrack() {
  gets = puts = deletes = positions = scans = readLocks = writeLocks = 0;
  for (int m = 0; m < 2; ++m) totalWait[m] = totalHeld[m] = maxWait[m] = maxHeld[m] = 0;
  timer.Start();
  lockStart = 0;
  if (tree) tree->ClearCounts();
}

void DbTable::Stats(int level, DbTableStats* s) {
  s->reported = TrackOver(level);
  // Below the thresholds only reported is set; the caller must not read the other fields.
  if (!s->reported) return;
  s->name = Name();
  s->nameLength = static_cast<int>(strlen(Name()));
  // The zeros stand when no tree is open. The copies below depend on the order in which Counts
  // fills the array.
  unsigned c[5] = {0, 0, 0, 0, 0};
  if (tree) tree->Counts(level, c);
  s->pagesRead = c[0];
  s->pagesWritten = c[1];
  s->pagesCached = c[2];
  s->reorderedInternal = c[3];
  s->reorderedLeaf = c[4];
  s->gets = gets;
  s->puts = puts;
  s->deletes = deletes;
  s->positions = positions;
  s->scans = scans;
  s->readLocks = readLocks;
  s->writeLocks = writeLocks;
  s->waitRead = totalWait[0];
  s->waitWrite = totalWait[1];
  s->heldRead = totalHeld[0];
  s->heldWrite = totalHeld[1];
  s->maxWaitRead = maxWait[0];
  s->maxWaitWrite = maxWait[1];
  s->maxHeldRead = maxHeld[0];
  s->maxHeldWrite = maxHeld[1];
}

// In state 0 the next Scan starts at the first row, in 1 it goes on from the last row read, and in
// 2 it seeks to key first.
DbCursor::DbCursor(DbTable* t, int k)
    : table(t), scan(nullptr), key(t->keyLayout), data(nullptr), state(0), kind(k) {}

DbCursor::~DbCursor() {
  // Once Unlink has dropped the tree there is nothing left to close the scan through.
  if (scan && table->tree) {
    Error e;
    table->tree->CloseScan(scan, &e);
  }
}

// Reads the next row into the record. False without an error means the end of the table, or no
// file; callers must test e to tell these from a failure.
bool DbCursor::Scan(char* record, Error* e) {
  ++table->scans;
  if (!table->Locked()) {
    e->Set(MsgDb::ScanNoLock) << table->Name();
    return false;
  }
  BTree* t = table->tree;
  if (!t) return false;
  // The scan is opened on first use, so a cursor can be made before its table is locked.
  if (!scan) {
    scan = t->OpenScan(e, kind == 1);
    if (!scan) {
      e->Set(MsgDb::Scan) << table->Name();
      return false;
    }
  }
  int r = 0;
  if (state == 0)
    r = scan->SeekStart(e);
  else if (state == 2)
    r = scan->Seek(key, e);
  if (r == 0 && !scan->AtEnd()) r = scan->Next(key, data, e);
  else if (r == 0)
    return false;
  if (r != 0 || e->Test()) {
    e->Set(MsgDb::Scan) << table->Name();
    return false;
  }
  // Set only after a row was read. A seek that ran off the end leaves state at 2, and the next
  // Scan seeks the same key again.
  state = 1;
  if (!table->Unpack(key, data, record, true, MsgDb::ScanFormat, e)) return false;
  if (DbDebugLevel() >= 5) table->Trace("dbscan", record);
  return true;
}

// Only notes where to go, and the next Scan does the seek, so no lock is needed here. Null goes
// back to the start; otherwise the key fields of the record are packed into the cursor's own key.
void DbCursor::Pos(const char* record) {
  ++table->positions;
  if (!record) {
    state = 0;
    return;
  }
  if (DbDebugLevel() >= 5) table->Trace("dbpos", record);
  table->PackKey(record, key);
  state = 2;
}

#include "server/db/dbatomic.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "server/db/btcache.h"
#include "server/db/dbcrashpoint.h"
#include "server/db/dbjournalfile.h"
#include "server/db/dbjournalspill.h"
#include "server/db/dbjournalstr.h"
#include "server/db/dbquery.h"
#include "server/db/dbreplay.h"
#include "server/db/dbtable.h"
#include "server/db/dbtables.h"
#include "server/db/dbtemps.h"
#include "support/error.h"
#include "support/fileio.h"
#include "support/iofault.h"
#include "support/lockfile.h"
#include "support/msgdb.h"
#include "support/strbuf.h"

const char DbAtomic::kRedoFile[] = "db.redo";

namespace {

const ErrorId kRedoLeft = {
    ErrorCode(E_FAILED, 0, GenericFault, 0, 0),
    "Changes not made: db.redo holds the commit of a writer that stopped, which the next command "
    "completes, so nothing of this one was written. Run the command again."};

const ErrorId kRedoWaited = {
    ErrorCode(E_FAILED, 0, GenericFault, 0, 0),
    "Changes not made: another writer's commit held db.redo for more than %seconds% seconds, so "
    "nothing of this one was written. Run the command again."};

// How long a commit waits for another writer's to leave db.redo: far
// longer than any commit takes, a huge one's write-back included, short of
// a writer stopped or a disk hung.
const int kRedoWaitSeconds = 60;

// Info, not a failure: the command's work stands.
const ErrorId kWriteBackLate = {
    ErrorCode(E_INFO, 0, GenericNone, 0, 0),
    "The changes were made and journaled, but the table files could not all be written "
    "(%reason%): db.redo completes them at the next write."};

const ErrorId kLeftHalfDone = {
    ErrorCode(E_FAILED, 0, GenericFault, 0, 0),
    "A command stopped inside its group of table changes after a table page was written, so the "
    "group could not be undone."};

// Info, not a failure: the command's work stands.
const ErrorId kRedoStands = {
    ErrorCode(E_INFO, 0, GenericNone, 0, 0),
    "The changes were made, but the journal could not take them (%reason%) and db.redo, which "
    "holds them, could not be removed: the next write completes them from it."};

// The redo file: "redo <journal size when it was made>\n", then the
// group's journal text.
const char kRedoTag[] = "redo ";

bool ReadAll(int fd, long long from, StrBuf* out) {
  out->Clear();
  char block[65536];
  for (;;) {
    ssize_t n = pread(fd, block, sizeof block, static_cast<off_t>(from));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out->Append(block, static_cast<int>(n));
    from += n;
  }
}

long long FileSize(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 ? static_cast<long long>(st.st_size) : 0;
}

// Whether the journal holds text at or past offset from (the journal may
// have been rotated since: then anywhere in the new one). *begun: it ends,
// from that offset, in a part of text, which a writer killed inside its
// append leaves.
bool JournalHolds(const char* path, long long from, const StrPtr& text, bool* begun, Error* e) {
  *begun = false;
  int fd = IoOpen(path, O_RDONLY, 0);
  if (fd < 0) {
    if (errno == ENOENT) return false;
    e->Sys("open", path);
    return false;
  }
  struct stat st;
  const bool rotated = fstat(fd, &st) == 0 && st.st_size < from;
  if (rotated) from = 0;
  StrBuf tail;
  bool ok = ReadAll(fd, from, &tail);
  close(fd);
  if (!ok) {
    e->Sys("read", path);
    return false;
  }
  *begun = !rotated && tail.Length() > 0 && tail.Length() < text.Length() &&
           !memcmp(tail.Text(), text.Text(), static_cast<size_t>(tail.Length()));
  return memmem(tail.Text(), static_cast<size_t>(tail.Length()), text.Text(),
                static_cast<size_t>(text.Length())) != nullptr;
}

// Makes the names of the table folder (the current one) durable: the redo
// file's link must outlive a power cut once the group counts as written.
bool SyncFolder() {
  int fd = IoOpen(".", O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0) return false;
  const bool ok = FdSync(fd, true, ".");
  close(fd);
  return ok;
}

// Tries of a clean-up call that a second fault may fail.
const int kCleanUpAttempts = 3;

// After the journal or the folder refused the group: its redo file must
// not complete it later. Removed, or else emptied through the descriptor
// (what Recover takes for no group); false when neither could be done.
bool DropRedoFile(int fd) {
  for (int i = 0; i < kCleanUpAttempts; ++i)
    if (IoUnlink(DbAtomic::kRedoFile) == 0 || errno == ENOENT) return true;
  for (int i = 0; i < kCleanUpAttempts; ++i)
    if (IoFtruncate(fd, 0, DbAtomic::kRedoFile) == 0) return true;
  return false;
}

// The redo file in place: none (or removed while looked at), its live
// writer's (who holds it locked until it has removed it), or a dead
// writer's, which only a writer holding every table completes. A shared
// probe: two writers looking at once must not take each other for the
// file's live writer.
enum RedoState { kRedoAbsent, kRedoLive, kRedoOrphan };

RedoState ProbeRedo() {
  int fd = IoOpen(DbAtomic::kRedoFile, O_RDONLY | O_NOFOLLOW, 0);
  if (fd < 0) return kRedoAbsent;
  struct stat st;
  RedoState state = kRedoLive;
  if (lockFile(fd, LockSharedNoWait) == 0)
    state = fstat(fd, &st) == 0 && st.st_nlink > 0 ? kRedoOrphan : kRedoAbsent;
  close(fd);
  return state;
}

// Waits, bounded, for the redo file now in place to go: the state it
// ends in, live when the bound ran out.
RedoState WaitForRedo(int seconds) {
  struct timespec step = {0, 100 * 1000};
  const long long maxStep = 2 * 1000 * 1000;
  struct timespec start, now;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    const RedoState state = ProbeRedo();
    if (state != kRedoLive) return state;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long waitedMs = (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (waitedMs >= seconds * 1000LL) return state;
    nanosleep(&step, nullptr);
    if (step.tv_nsec < maxStep) step.tv_nsec *= 2;
  }
}

// Recover's own lock sets must not start another.
bool recovering = false;

struct Recovering {
  Recovering() { recovering = true; }
  ~Recovering() { recovering = false; }
};

}  // namespace

DbAtomic::DbAtomic(DbTables* t, bool crashPoints) : tables(t), open(0), before(0) {
  DbJournalFile* j = tables->Journal();
  if (!j) return;
  open = 1;
  // What the lock set changed before the group goes to the journal and the
  // tables first, so that a group that fails can be undone alone.
  Error pe;
  j->Flush(&pe);
  for (int i = 0; i < tables->Count() && !pe.Test(); ++i) {
    DbTables::Slot& s = tables->GetSlot(i);
    if (s.heldMode == 2 && s.table && s.table->Changed()) s.table->Flush(&pe);
  }
  before = j->PendingLength();
  DbCrashPointArm(crashPoints);
  j->Hold(1);
  BTCache::HoldDirty(true);
  tables->SetGroupOpen(true);
}

DbAtomic::~DbAtomic() {
  // Neither committed nor undone: its caller left on a failure inside it
  // (an early return), and a part of its work must not stand.
  if (open && tables->Journal()) Drop();
  End();
  DbQuery::ReleaseKept(tables);
  DbCrashPointArm(false);
}

void DbAtomic::End() {
  if (!open) return;
  open = 0;
  tables->SetGroupOpen(false);
  BTCache::HoldDirty(false);
  if (DbJournalFile* j = tables->Journal()) j->Hold(0);
}

// Nothing of the group reached the journal: nor may it reach the tables.
// The caller reports what JournalFailed made of it.
void DbAtomic::Fail(Error* e) {
  End();
  tables->JournalFailed(*e);
  tables->HandOut(e);
}

// The command's own failure says what went wrong: while nothing of the
// group is out, it goes without a word; else writes stop as at a journal
// failure, which says why.
void DbAtomic::Drop() {
  DbJournalFile* j = tables->Journal();
  // Nothing to drop: a group left before its first change (a refusal) must
  // not stop writes for want of something to undo.
  if (j->PendingLength() == before && !j->Failed()) {
    End();
    return;
  }
  if (!j->Undoable()) {
    Error why;
    why.Set(kLeftHalfDone);
    End();
    tables->JournalFailed(why);
    return;
  }
  End();
  j->Forget();
  for (int i = 0; i < tables->Count(); ++i) {
    DbTables::Slot& s = tables->GetSlot(i);
    if (s.heldMode == 2 && s.table) s.table->DropChanges();
  }
}

void DbAtomic::Undo(Error* e) {
  if (open && tables->Journal()) Fail(e);
}

void DbAtomic::Commit(Error* e) {
  DbJournalFile* j = tables->Journal();
  if (!open || !j) return;
  if (j->PendingLength() == before) {
    End();
    return;
  }
  // Text that could not be written before (or spilled) fails the group
  // now; no redo file may carry it.
  if (j->Failed()) {
    j->Flush(e);
    Fail(e);
    return;
  }
  j->Seal();
  StrBuf head, temp;
  head << kRedoTag << FileSize(j->Name()) << "\n";
  // Made aside, as a table is: one this process leaves when it dies is
  // removed with the other temporaries no live process holds.
  DbHoldTemps();
  temp << DbTableAsideName(kRedoFile).c_str();

  // The redo file is complete, and on disk, before its name appears, and
  // its writer holds its lock for as long as the file matters.
  int fd = IoOpen(temp.Text(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
  const char* failed = "write";
  Error fault;
  bool placed = fd >= 0 && lockFile(fd, LockExclusive) == 0 &&
                !DbFaultPoint("redo", "write", kRedoFile, &fault) &&
                FdWriteAll(fd, head.Text(), static_cast<size_t>(head.Length()), kRedoFile);
  if (placed) {
    DbJournalPending text(j->SpillFile(), j->Pending());
    const char* piece;
    int n = 0;
    while (placed && (n = text.Next(&piece, &fault)) > 0)
      placed = FdWriteAll(fd, piece, static_cast<size_t>(n), kRedoFile);
    if (n < 0) placed = false;
  }
  if (placed && !FdSync(fd, false, kRedoFile)) {
    placed = false;
    failed = "fsync";
  }
  // Another group's file, its writer committing other tables: this one
  // waits for it, then goes after it in the journal. Completing it here
  // instead would put its pages under this group's hold and this group's
  // text in the journal ahead of its own redo file.
  RedoState waited = kRedoAbsent;
  const int bound = DbWaitBound(kRedoWaitSeconds);
  bool told = false;
  while (placed && IoLink(temp.Text(), kRedoFile) < 0) {
    placed = false;
    if (errno != EEXIST) break;
    // Its own tables stay locked while it waits: whoever runs it is told
    // once why nothing happens.
    if (!told) {
      Error waits;
      waits.Set(MsgDb::RedoWaiting) << bound;
      tables->Tell(waits);
      told = true;
    }
    DbHoldPoint("redo-wait");
    waited = WaitForRedo(bound);
    placed = waited == kRedoAbsent;
  }
  if (fd >= 0) IoUnlink(temp.Text());
  if (placed && !SyncFolder()) {
    placed = false;
    failed = "fsync";
    if (!DropRedoFile(fd)) {
      Error why;
      why.Sys(failed, kRedoFile);
      Stands(fd, why);
      return;
    }
  }
  if (!placed) {
    if (fault.Test()) *e = fault;
    else if (waited == kRedoOrphan) e->Set(kRedoLeft);
    else if (waited == kRedoLive) e->Set(kRedoWaited) << bound;
    else e->Sys(failed, kRedoFile);
    if (fd >= 0) close(fd);
    Fail(e);
    return;
  }
  DbCrashPoint("redo");
  DbHoldPoint("redo");

  // The caller reports the group written once this returns: the journal
  // must keep it through a power cut. An append whose sync fails is cut
  // off again, and the group undone, so what the caller is told is what
  // stays.
  j->SyncAppends(true);
  j->WriteSealed(e);
  j->SyncAppends(false);
  if (e->Test()) {
    if (!DropRedoFile(fd)) {
      Stands(fd, *e);
      e->Clear();
      return;
    }
    close(fd);
    Fail(e);
    return;
  }
  DbCrashPoint("journal");
  End();

  // From here the group is made: the journal holds it and the redo file
  // completes it. A table that cannot be written back now does not undo
  // it, so the caller is told it was made, and why the tables wait.
  // Past a table that could not be written the others are still written
  // whole: left to their unlocks, a failure there would leave a part.
  Error back;
  for (int i = 0; i < tables->Count(); ++i) {
    DbTables::Slot& s = tables->GetSlot(i);
    if (s.heldMode != 2 || !s.table) continue;
    Error failed;
    if (!DbFaultPoint("writeback", "write", s.table->Name(), &failed)) {
      // All of a table or none: a writer killed halfway must not leave
      // pages handed out that its completion, working on the table as it
      // was, hands out again.
      s.table->Flush(&failed, true);
      DbCrashPoint("table");
    }
    if (failed.Test() && !back.Test()) back = failed;
  }
  // Tables not all written back keep the redo file for Recover.
  if (!back.Test()) {
    IoUnlink(kRedoFile);
  } else {
    StrBuf reason;
    DbTables::FmtReason(back, &reason);
    Error late;
    late.Set(kWriteBackLate) << reason;
    tables->Notice(late);
  }
  close(fd);
  DbQuery::ReleaseKept(tables);
  DbCrashPoint("done");
}

// A group whose redo file stays, though the journal or the folder
// refused it: the file completes it at the next write (Recover), so it is
// made, and the caller told so. Its changes here go unwritten: Recover
// puts them in from the file.
void DbAtomic::Stands(int fd, const Error& why) {
  End();
  DbJournalFile* j = tables->Journal();
  j->Forget();
  // What fails after it undoes none of it.
  j->MadeAside();
  for (int i = 0; i < tables->Count(); ++i) {
    DbTables::Slot& s = tables->GetSlot(i);
    if (s.heldMode == 2 && s.table) s.table->DropChanges();
  }
  close(fd);
  StrBuf reason;
  DbTables::FmtReason(why, &reason);
  Error stands;
  stands.Set(kRedoStands) << reason;
  tables->Notice(stands);
  DbQuery::ReleaseKept(tables);
}

bool DbAtomic::Orphaned() { return !recovering && ProbeRedo() == kRedoOrphan; }

bool DbAtomic::Recover(DbTables* tables, Error* e) {
  if (recovering) return false;
  int fd = IoOpen(kRedoFile, O_RDONLY | O_NOFOLLOW, 0);
  if (fd < 0) return false;
  Recovering busy;
  // Its writer holds it while it commits, and holds its tables' locks:
  // waiting for every table here would wait for that commit.
  if (lockFile(fd, LockSharedNoWait) < 0) {
    close(fd);
    return false;
  }
  lockFile(fd, LockUnlock);
  // The tables first, then the file: a recoverer holding the file while it
  // waits for a table would look to that table's writer like a live
  // writer's, and the writer would go on over the dead group's tables.
  DbQuery q(tables);
  if (!q.LockAllTables(2, e)) {
    close(fd);
    return false;
  }
  // With every table locked no commit is under way: only another writer's
  // brief look can hold the file now (it looks again and comes back).
  struct stat st;
  if (lockFile(fd, LockExclusiveNoWait) < 0 || fstat(fd, &st) < 0 || st.st_nlink == 0) {
    close(fd);
    return false;
  }
  StrBuf content;
  if (!ReadAll(fd, 0, &content)) {
    e->Sys("read", kRedoFile);
    close(fd);
    return false;
  }
  const char* nl = static_cast<const char*>(memchr(content.Text(), '\n', content.Length()));
  const int tagLength = static_cast<int>(sizeof kRedoTag - 1);
  if (!nl || strncmp(content.Text(), kRedoTag, tagLength)) {
    // Not one this system wrote whole: there is nothing to complete.
    IoUnlink(kRedoFile);
    close(fd);
    return false;
  }
  long long base = strtoll(content.Text() + tagLength, nullptr, 10);
  StrRef text(nl + 1, static_cast<int>(content.End() - (nl + 1)));

  DbJournalFile* j = tables->Journal();
  bool begun = false;
  if (j && !JournalHolds(j->Name(), base, text, &begun, e) && !e->Test()) {
    // What the dead writer left of this text goes: written again whole,
    // no record of it may stand in the journal twice.
    if (begun) j->ReplaceTailFrom(base);
    j->Write(text, e);
    if (!e->Test()) j->Sync(e);
  }
  if (e->Test()) {
    close(fd);
    return false;
  }
  // The records are in the journal once: applying them again must not
  // journal them a second time.
  const long long pending = j ? j->PendingLength() : 0;
  if (j) j->Hold(1);
  const int mode = tables->OpenMode();
  DbJournalStrPtr r(text);
  tables->Replay(&r, DbReplayForce | DbReplayLockAll, 1 << 30, nullptr, e);
  tables->SetOpenMode(mode);
  if (j) {
    j->Discard(pending);
    j->Hold(0);
  }
  q.UnlockAll();
  if (!e->Test()) tables->Flush(e);
  if (!e->Test()) IoUnlink(kRedoFile);
  close(fd);
  if (!e->Test()) {
    DbCrashPointArm(true);
    DbCrashPoint("recovered");
    DbCrashPointArm(false);
  }
  return !e->Test();
}

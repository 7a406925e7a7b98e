/*
 * Fetches a change that is not yet submitted, takes local edits to it and announces both.
 * performUpdate() picks the query for the kind of change, and the opened, update and shelve
 * handlers put the replies into the form's fields and the file, job and shelf sets. Files and jobs
 * added or removed locally go into the same fields and sets and are announced together by a timer;
 * mUpdateInFlight keeps them out while a reply that replaces them is awaited. File states come
 * apart from this through fstatPendingChange(), which fileHash() starts when mFilesNeedRefresh is
 * set.
 */
#include "desktop/obj/pendingchange.h"

#include <QCoreApplication>
#include <QTimer>

#include "desktop/core/util/escapedpath.h"
#include "desktop/core/util/path.h"
#include "desktop/core/util/wildcard.h"
#include "desktop/obj/filemanager.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/job.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "desktop/op/fstatflags.h"
#include "support/msgdm.h"

namespace Obj {

namespace {

// How long local edits settle before one update announces them.
const int kSettleMs = 50;

// "opened" knows "-u" above this level; shelved queries need one above 27.
const int kOpenedUserLevel = 26;

}  // namespace

Ptr<PendingChange> PendingChange::Create(Stash* stash, const QString& name) {
  Ptr<PendingChange> change(new PendingChange(stash, name));
  change->init();
  return change;
}

PendingChange::PendingChange(Stash* stash, const QString& name) : Changelist(PENDING_CHANGE, stash, name) {}

QString PendingChange::TranslatedDefaultName() { return QCoreApplication::translate("Obj::PendingChange", "default"); }

bool PendingChange::IsValidDescription(const QString& text) {
  const QString trimmed = text.trimmed();
  return !trimmed.isEmpty() && trimmed != QLatin1String("<enter description here>");
}

// Only the default change starts with values of its own. It is left partially valid: its owner may
// be known, but its files and jobs have not been read.
void PendingChange::init() {
  if (name() != DefaultName()) return;
  if (Op::Context* c = context()) {
    const Op::Configuration config = c->configuration();
    setValue(QStringLiteral("User"), config.user());
    setValue(QStringLiteral("Client"), config.client());
  }
  markPartiallyValid();
}

// Fills in the owner of the default change from the stash's configuration, but only once both user
// and client are known. A change that is still partially valid is not marked dirty again.
void PendingChange::checkDefaultState(Stash* stash) {
  if (name() != DefaultName() || !stash) return;
  const Op::Configuration config = stash->configuration();
  if (config.user().isEmpty() || config.client().isEmpty()) return;
  setValue(QStringLiteral("User"), config.user());
  setValue(QStringLiteral("Client"), config.client());
  if (!isPartiallyValid()) dirty(stash);
}

// Sorts names into codes that the rest of the class tests: -2 for the default change, -1 for a
// name that merely begins with the default's name, 0 for a new form or a name that is no number,
// and the number itself otherwise, so "123" gives 123. The exact comparison has to come first,
// since startsWith() would accept the default name too.
int PendingChange::changeNum() const {
  const QString n = name();
  if (n == DefaultName()) return -2;
  if (n.startsWith(DefaultName())) return -1;
  if (n == NewFormName()) return 0;
  bool ok = false;
  const long number = n.toLong(&ok);
  return ok ? static_cast<int>(number) : 0;
}

bool PendingChange::exists() const {
  if (name() == DefaultName()) return true;
  if (!Form::exists()) return false;
  // Asked by every list lookup: it must not start a fetch of its own.
  return heldValue(QStringLiteral("Status")).toString() != QLatin1String("submitted");
}

QString PendingChange::description() const { return changeNum() == -1 ? QString() : Form::description(); }

bool PendingChange::matchesCurrentUser() const {
  Op::Context* c = context();
  return c && c->compareSpecNames(c->configuration().user(), user()) == 0;
}

bool PendingChange::matchesCurrentClient() const {
  Op::Context* c = context();
  return c && c->compareSpecNames(c->configuration().client(), value(QStringLiteral("Client")).toString()) == 0;
}

// Compares with the given stash's configuration, where matchesCurrentClient() goes by the
// configuration of this object's own context.
bool PendingChange::isCurrentClient(Stash* stash) const {
  Op::Context* c = stash ? stash->context() : nullptr;
  return c && c->compareSpecNames(stash->configuration().client(), value(QStringLiteral("Client")).toString()) == 0;
}

bool PendingChange::showShevledFiles() const {
  Stash* s = stash();
  // A shelf of exactly the limit is still shown; without a stash the limit is 1000.
  return shelveFileCount() <= (s ? s->maxChangelistFileCount() : 1000);
}

// ---- fetching

void PendingChange::performUpdate(Stash* stash) {
  Op::Context* c = stash ? stash->context() : nullptr;
  // Nothing to fetch still ends the refresh, so that callers waiting for
  // it are answered.
  if (!c) {
    markValid(false);
    return;
  }
  if (!exists()) {
    markValid(true);
    return;
  }
  const int number = changeNum();
  if (number == -1) {
    // A change numbered -1 is asked for by its client and user, with the plain default name,
    // because its own name is known only on this side. The listener word matches the names of the
    // handlers, openedTaggedData() and openedDone().
    Op::Operation* op = Op::Operation::Create(Op::OP_OPENED);
    op->addArgs({QStringLiteral("-C"), value(QStringLiteral("Client")).toString(), QStringLiteral("-c"), DefaultName()});
    if (stash->serverVersion() > kOpenedUserLevel) op->addArgs({QStringLiteral("-u"), user()});
    op->setIsTagged(true);
    op->addListener(this, "opened");
    // Set before the task is scheduled, so that no local edit slips in between and no early reply
    // finds the flag unset.
    mUpdateInFlight = true;
    c->scheduleTask(op);
  } else if (canEdit()) {
    Op::Operation* op = Op::Operation::Create(Op::OP_CHANGE);
    op->addArg(QStringLiteral("-o"));
    // The default change (-2) and a new one (0) have no number to pass; the command then returns
    // the form for a change not yet numbered.
    if (number > 0) op->addArg(name());
    op->addListener(this, "update");
    op->setIsTagged(true);
    mUpdateInFlight = true;
    c->scheduleTask(op);
  } else if (name() != NewFormName()) {
    Changelist::performUpdate(stash);
  } else {
    markValid(true);
  }
  // The shelf is read by a second, independent query, and only if one is known from an earlier
  // reply. Its rows arrive in shelveTaggedData().
  if (mShelvedFiles || !mShelvedFileRevisions.isEmpty()) {
    Op::Operation* op = Op::Operation::Create(Op::OP_DESCRIBE);
    op->addArgs({QStringLiteral("-S"), name()});
    op->setIsTagged(true);
    op->addListener(this, "shelve");
    c->scheduleTask(op);
  }
}

void PendingChange::updateData(const Op::TagDict& row) {
  const QString depotFile = row.value(QStringLiteral("depotFile"));
  if (!depotFile.isEmpty()) addFileEscaped(depotFile);
  // A row without a Status says nothing about a shelf, so mShelvedFiles then keeps its value.
  if (!row.value(QStringLiteral("Status")).isEmpty()) mShelvedFiles = row.contains(QStringLiteral("shelved"));
  Form::updateData(row);
}

void PendingChange::openedTaggedData(const Op::Operation&, const Op::TagDict& row) {
  Stash* s = stash();
  // Must test the same level as performUpdate(): above it the server was given "-u" and has
  // filtered the rows, below it rows of other users arrive too and are dropped here.
  if (s && s->serverVersion() > kOpenedUserLevel) {
    updateData(row);
    return;
  }
  Op::Context* c = context();
  if (c && c->compareSpecNames(row.value(QStringLiteral("User")), value(QStringLiteral("User")).toString()) == 0)
    updateData(row);
}

void PendingChange::openedDone(const Op::Operation&) {
  clearPartiallyValid();
  mFilesNeedRefresh = showFiles();
  // Local edits of this change count again once its files are read.
  mUpdateInFlight = false;
  markValid(true);
}

void PendingChange::updateDone(const Op::Operation& operation) {
  // With no query of performUpdate() marked as running, the reply goes to the base class alone and
  // the file and job sets stay as they are.
  if (!mUpdateInFlight) {
    Form::updateDone(operation);
    return;
  }
  // Cleared ahead of the failure check, since a flag left set would make jobAdded(), fileAdded()
  // and their counterparts ignore edits from then on.
  mUpdateInFlight = false;
  if (!operation.succeeded()) {
    markValid(false);
    return;
  }
  clearPartiallyValid();
  // The sets are rebuilt from the fields just received, because later edits are checked against
  // the sets: adding a file that the reply already listed then changes nothing.
  setJobList(value(QStringLiteral("Jobs")).toStringList());
  setFileListEscaped(value(QStringLiteral("Files")).toStringList());
  mFilesNeedRefresh = showFiles();
  Form::updateDone(operation);
}

void PendingChange::processDone(const Op::Operation& operation) {
  if (!exists()) {
    Changelist::processDone(operation);
    return;
  }
  if (operation.succeeded())
    mFilesNeedRefresh = showFiles();
  else
    mUpdateInFlight = false;
  Changelist::processDone(operation);
}

void PendingChange::updateMessage(const Op::Operation& operation, const Op::Message& message) {
  // The server no longer knows the number. The list of pending changes is marked dirty along with
  // this object, so that the two do not disagree.
  if (message.checkId(MsgDm::NoSuchChange)) {
    if (Stash* s = stash()) {
      if (Ptr<FormList> list = s->formListForType(PENDING_CHANGE)) list->dirty(s);
    }
    setExists(false);
  }
  Form::updateMessage(operation, message);
}

// ---- shelf

void PendingChange::shelveTaggedData(const Op::Operation&, const Op::TagDict& row) {
  if (row.value(QStringLiteral("Change")) != name()) return;
  // Keeps the object alive if its last other owner lets go during the loop. An object that no Ptr
  // holds is not wrapped, as the temporary Ptr would become its only owner.
  Ptr<PendingChange> hold(refCount() > 0 ? this : nullptr);
  Stash* s = stash();
  const int limit = s ? s->maxChangelistFileCount() : 1000;
  // Files are numbered from 0, so the presence of index limit means at least limit + 1 files. With
  // a limit of 1000, depotFile1000 is the 1001st; revisions are then still recorded, but no file
  // objects are made.
  const bool tooMany = row.contains(QStringLiteral("depotFile") + QString::number(limit));
  QHash<QString, int> read;
  GrowingYield yield;
  for (int i = 0;; ++i) {
    const QString index = QString::number(i);
    const QString path = Core::EscapedPath::QXEscapedToUnescaped(row.value(QStringLiteral("depotFile") + index));
    // The numbered fields have no count; the first missing or empty path ends them.
    if (path.isEmpty()) break;
    const QString rev = row.value(QStringLiteral("rev") + index);
    if (!rev.isEmpty()) {
      read.insert(path, static_cast<int>(rev.toUInt()));
      if (!tooMany && s) {
        if (Ptr<ShelvedFile> f = s->createShelveFile(path, name())) f->update(row, i);
      }
    }
    yield.step();
  }
  // Replaced in one step after the loop, so that files gone from the shelf vanish and a half-read
  // shelf is never seen here.
  mShelvedFileRevisions = read;
}

void PendingChange::shelveMessage(const Op::Operation&, const Op::Message& message) {
  if (message.checkId(MsgDm::BadChange) || message.checkId(MsgDm::ExCHANGE)) setExists(false);
}

void PendingChange::shelveDone(const Op::Operation&) {
  if (!exists()) return;
  // Slots of the signals below may drop the last reference to this change, and it is still used
  // after them.
  Ptr<PendingChange> hold(refCount() > 0 ? this : nullptr);
  emitUpdatedSignals();
  emit shelvedFilesDone();
  if (Stash* s = stash()) s->sendSignal(nullptr, Stash::Updated, this, Stash::UpdateData());
}

void PendingChange::announce() {
  Ptr<PendingChange> hold(refCount() > 0 ? this : nullptr);
  emitUpdatedSignals();
  if (Stash* s = stash()) s->sendSignal(nullptr, Stash::Updated, this, Stash::UpdateData());
}

// ---- file-state queries

void PendingChange::fstatPendingChange(Stash* stash, FstatType type) {
  Op::Context* c = stash ? stash->context() : nullptr;
  // While an unresolved probe runs, further queries of either kind are turned away, since the
  // opened query shares mUnresolvedSeen and fstatDone() with it.
  if (!c || mUnresolvedProbePending) return;
  if (type == FstatOpenedFiles && !showFiles()) return;
  Op::FstatFlags flags;
  flags.setServerVersion(stash->serverVersion());
  flags.setHasClient(stash->isClientValid());
  Op::Operation* op = nullptr;
  QString path;
  if (type == FstatShelvedFiles) {
    op = Op::Operation::Create(Op::OP_FSTAT);
    op->setIsTagged(true);
    connect(op, &Op::Operation::fstatData, this, &PendingChange::fstatShelvedData);
    connect(op, &Op::Operation::done, this, &PendingChange::fstatShelvedDone);
    flags.setAncillaryFlags(Op::FstatAncillary_BothPaths);
    flags.setRestrictFlags(Op::FstatRestrict_Shelved);
    path = Core::Path::DepotRootPath() + Core::Wildcard::Recurse();
  } else {
    // The query runs over the client's root, so it makes sense only for a change of that client.
    // Returning before mFilesNeedRefresh is cleared matters: fileHash() reads the flag to learn
    // that no query was sent.
    if (!isCurrentClient(stash) || !stash->fileManager()) return;
    mFilesNeedRefresh = false;
    mUnresolvedSeen = false;
    op = stash->fileManager()->createFstatOperation(false);
    connect(op, &Op::Operation::fstatData, this, &PendingChange::fstatData);
    connect(op, &Op::Operation::done, this, &PendingChange::fstatDone);
    if (type == FstatUnresolved) {
      mUnresolvedProbePending = true;
      // One row is enough to tell whether there is an unresolved file at all.
      op->addArg(QStringLiteral("-m1"));
    }
    flags.setAncillaryFlags(Op::FstatAncillary_SizeAndDigest | Op::FstatAncillary_H | Op::FstatAncillary_BothPaths);
    flags.setRestrictFlags(Op::FstatRestrict_Mapped |
                           (type == FstatUnresolved ? Op::FstatRestrict_Unresolved : Op::FstatRestrict_Opened));
    path = stash->clientRootPath() + Core::Wildcard::Recurse();
  }
  op->addArgs(flags.format());
  const int number = changeNum();
  // A new form and a change numbered -1 have names the server does not know, so their files are
  // looked up under the default change.
  const QString change = name() == NewFormName() || number == -1 ? DefaultName() : name();
  op->addArgs({QStringLiteral("-e"), change, path});
  c->scheduleTask(op);
}

void PendingChange::fstatData(const Op::Operation&, const Op::Fstat& row) {
  if (row.unresolved) mUnresolvedSeen = true;
}

void PendingChange::fstatDone(const Op::Operation&) {
  mUnresolvedProbePending = false;
  // Announces only a real change of the unresolved state, while waiting callers get their signal
  // either way.
  if (mUnresolvedSeen != mUnresolvedFiles) {
    mUnresolvedFiles = mUnresolvedSeen;
    announce();
  }
  emit fstatPendingDone();
}

void PendingChange::fstatShelvedData(const Op::Operation&, const Op::Fstat& row) {
  Stash* s = stash();
  if (!s) return;
  const QString path = row.depotPath;
  Ptr<ShelvedFile> f = s->findShelveFile(path, name());
  // Past the limit, only file objects that already exist are updated and no new ones are made.
  if (!f && mShelvedFileRevisions.size() > s->maxChangelistFileCount()) return;
  if (!f) f = s->createShelveFile(path, name());
  if (f) f->update(row);
  // Once a shelf is known, its revisions come from shelveTaggedData(); until then they are
  // gathered here, and fstatShelvedDone() sets mShelvedFiles if there were any.
  if (!mShelvedFiles) mShelvedFileRevisions.insert(path, row.haveRevision);
}

void PendingChange::fstatShelvedDone(const Op::Operation&) {
  if (!mShelvedFiles && !mShelvedFileRevisions.isEmpty()) mShelvedFiles = true;
  emit shelvedFilesDone();
}

// ---- child objects

QHash<QString, Ptr<File>> PendingChange::fileHash(Stash* stash) {
  dirtyIfPartiallyValid();
  QHash<QString, Ptr<File>> out;
  out.reserve(qMax(1, fileCount()));
  if (!stash) return out;
  if (mFilesNeedRefresh) fstatPendingChange(stash, FstatOpenedFiles);
  for (const QString& path : fileList()) {
    const Ptr<File> file = stash->createFile(path);
    if (!file) continue;
    // A query that was sent has cleared the flag. If it is still set, fstatPendingChange()
    // returned early, for instance because the change belongs to another client, and each file is
    // refreshed by itself.
    if (mFilesNeedRefresh) file->validate(stash, 0, false);
    out.insert(file->hashKey(), file);
  }
  mFilesNeedRefresh = false;
  return out;
}

// Files and jobs share one hash under their hash keys. Jobs are looked up through the job list;
// names it gives no object for are left out, and jobs already valid or updating are not asked for
// again.
ObjectHash PendingChange::objectList(Stash* stash) {
  ObjectHash out;
  const QHash<QString, Ptr<File>> files = fileHash(stash);
  out.reserve(qMax(1, files.size() + jobCount()));
  for (auto it = files.cbegin(); it != files.cend(); ++it) out.insert(it.key(), Ptr<Object>(it.value()));
  const Ptr<FormList> list = stash ? stash->formListForType(JOB) : Ptr<FormList>();
  if (auto* jobs = qobject_cast<JobFormList*>(list.get())) {
    for (const QString& name : jobList()) {
      const Ptr<Job> job = jobs->jobForID(name);
      if (!job) continue;
      if (!job->isValid() && !job->isUpdating()) job->validate(stash, 0, true);
      out.insert(job->hashKey(), Ptr<Object>(job));
    }
  }
  return out;
}

QHash<QString, Ptr<ShelvedFile>> PendingChange::shelveFileHash() {
  dirtyIfPartiallyValid();
  QHash<QString, Ptr<ShelvedFile>> out;
  out.reserve(qMax(1, mShelvedFileRevisions.size()));
  Stash* s = stash();
  if (!s) return out;
  for (auto it = mShelvedFileRevisions.cbegin(); it != mShelvedFileRevisions.cend(); ++it)
    if (const Ptr<ShelvedFile> f = s->createShelveFile(it.key(), name())) out.insert(f->hashKey(), f);
  return out;
}

QStringList PendingChange::shelvedFilesList() const {
  QStringList out = mShelvedFileRevisions.keys();
  // The hash has no order of its own, so the paths are sorted to give the same list each time.
  out.sort();
  return out;
}

QStringList PendingChange::filePathList() const { return value(QStringLiteral("Files")).toStringList(); }

// ---- editing

void PendingChange::setFiles(const QStringList& files) { setValue(QStringLiteral("Files"), files); }

void PendingChange::setFiles(const QVector<Ptr<Object>>& files) {
  QStringList paths;
  // Objects that are not file specs are skipped. Paths are escaped here, while the overload for
  // strings stores its list as given.
  for (const Ptr<Object>& o : files)
    if (auto* f = qobject_cast<FileSpec*>(o.get())) paths << Core::EscapedPath::UnescapedToQXEscaped(f->path());
  setValue(QStringLiteral("Files"), paths);
}

void PendingChange::setDescription(const QString& text) { setValue(QStringLiteral("Description"), text); }

void PendingChange::setChangeType(ChangelistType type) { setValue(QStringLiteral("Type"), ChangeTypeToString(type)); }

void PendingChange::setJobs(const QVector<Ptr<Object>>& jobs, const QString& status) {
  QStringList names;
  for (const Ptr<Object>& j : jobs) {
    if (!qobject_cast<Job*>(j.get())) continue;
    // A status follows the job's name after a tab; with an empty status the name stands alone.
    names << (status.isEmpty() ? j->name() : j->name() + QLatin1Char('\t') + status);
  }
  setValue(QStringLiteral("Jobs"), names);
}

void PendingChange::clearFiles() {
  // The set and the field both hold the files and have to be emptied together, or fileAdded()
  // would take a removed file for one already present.
  clearFileSet();
  setValue(QStringLiteral("Files"), QStringList());
}

void PendingChange::jobAdded(const QString& job) {
  // During a fetch the edit is dropped, as the reply brings the whole job list. A job already in
  // the set changes nothing and starts no timer.
  if (mUpdateInFlight || !addJob(job)) return;
  setValue(QStringLiteral("Jobs"), jobList());
  runTimer();
}

void PendingChange::jobRemoved(const QString& job) {
  if (mUpdateInFlight || !removeJob(job)) return;
  setValue(QStringLiteral("Jobs"), jobList());
  runTimer();
}

void PendingChange::fileAdded(File* file) {
  if (mUpdateInFlight || !file) return;
  const QString path = file->depotPath();
  if (path.isEmpty() || !addFileUnescaped(path)) return;
  runTimer();
  QStringList files = value(QStringLiteral("Files")).toStringList();
  // The set is given the plain path, the field the escaped one; fileRemoved() has to escape in the
  // same way to find the entry.
  files << Core::EscapedPath::UnescapedToQXEscaped(path);
  setValue(QStringLiteral("Files"), files);
}

void PendingChange::fileRemoved(File* file) {
  if (mUpdateInFlight || !file) return;
  const QString path = file->depotPath();
  if (path.isEmpty() || !removeFileUnescaped(path)) return;
  runTimer();
  QStringList files = value(QStringLiteral("Files")).toStringList();
  if (files.removeOne(Core::EscapedPath::UnescapedToQXEscaped(path))) setValue(QStringLiteral("Files"), files);
}

void PendingChange::runTimer() {
  if (!mSettleTimer) {
    mSettleTimer = new QTimer(this);
    mSettleTimer->setSingleShot(true);
    connect(mSettleTimer, &QTimer::timeout, this, &PendingChange::timerUpdate);
  }
  // Starting a running timer sets it back, so edits at 0, 30 and 60 ms lead to one update at about
  // 110 ms.
  mSettleTimer->start(kSettleMs);
}

void PendingChange::timerUpdate() {
  mSettleTimer->stop();
  markValid(true);
}

void PendingChange::markValidOther() {
  if (changeNum() != -1) return;
  setValue(QStringLiteral("Files"), fileList());
  mFilesNeedRefresh = showFiles();
  markValid(true);
}

}  // namespace Obj

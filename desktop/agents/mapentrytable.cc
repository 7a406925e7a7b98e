/*
 * Turns view lines into entries and hands them to a table. A builder builds at once or waits for a
 * form refresh, a command or an agent, and it ends in buildAndEmitDone() or fail(), whichever
 * comes first. buildTable() parses what the source left behind: view text, collected pairs or two
 * lists. Exclude and plus marks travel as a prefix on the left side until ExtractState() strips
 * them, and MapEntryTable::set() then folds plus into include.
 */
#include "desktop/agents/mapentrytable.h"

#include <QRegularExpression>

#include "desktop/agents/streambranchviewagent.h"
#include "desktop/core/util/stringutil.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "desktop/op/formhandler.h"

bool MapEntry::isEqual(const QString& left, bool compareRight, const QString& right, bool compareState,
                       State state) const {
  return mLeft == left && (!compareRight || mRight == right) && (!compareState || mState == state);
}

// The first pattern wants at least one character after "..." or a numbered wildcard, the second a
// "..." that does not follow a slash. So "//depot/.../x.c" and "//depot/rel..." match, while
// "//depot/main/..." does not; a "*" plays no part.
bool MapEntry::hasEmbeddedWild() const {
  static const QRegularExpression followed(QStringLiteral("(\\.\\.\\.|%%[0-9]).+"));
  static const QRegularExpression inside(QStringLiteral("[^/]\\.\\.\\."));
  return followed.match(mLeft).hasMatch() || inside.match(mLeft).hasMatch();
}

// The text is changed in place and only one mark is taken: "-//depot/a" gives Exclude and leaves
// "//depot/a".
MapEntry::State MapEntry::ExtractState(QString& text) {
  if (text.startsWith(QLatin1Char('-'))) {
    text.remove(0, 1);
    return Exclude;
  }
  if (text.startsWith(QLatin1Char('+'))) {
    text.remove(0, 1);
    return Plus;
  }
  return Include;
}

// Null entries are dropped and the plus flag is worked out afresh on each call. The
// embedded-wildcard flag is left alone, because the client builder sets it in buildTable(), before
// this runs.
void MapEntryTable::set(const QList<Ptr<MapEntry>>& entries) {
  QList<Ptr<MapEntry>> kept;
  bool plus = false;
  for (const Ptr<MapEntry>& e : entries) {
    if (!e) continue;
    if (e->isStateEqual(MapEntry::Plus)) {
      plus = true;
      // An entry has no setter for its state, so a plus line is replaced by a new include entry
      // and the one passed in stays as it was.
      kept << Ptr<MapEntry>(new MapEntry(e->leftSide(), e->rightSide(), MapEntry::Include));
    } else {
      kept << e;
    }
  }
  mPlusMappings = plus;
  mEntries = kept;
}

// Starts from the first entry's side and only ever shortens it: "//depot/main/..." and
// "//depot/maint/..." give "//depot/main". Excluded lines count too, and an empty table gives an
// empty string.
QString MapEntryTable::commonPrefix(bool left) const {
  if (mEntries.isEmpty()) return QString();
  QString prefix = left ? mEntries.first()->leftSide() : mEntries.first()->rightSide();
  for (const Ptr<MapEntry>& e : mEntries) {
    const QString& side = left ? e->leftSide() : e->rightSide();
    const int n = qMin(prefix.size(), side.size());
    int same = 0;
    while (same < n && prefix.at(same) == side.at(same)) ++same;
    prefix.truncate(same);
    if (prefix.isEmpty()) return QString();
  }
  return prefix;
}

QString MapEntryTable::commonLHS() const { return commonPrefix(true); }

QString MapEntryTable::commonRHS() const { return commonPrefix(false); }

Op::Context* MapEntryTableBuilder::context() const { return mStash ? mStash->context() : nullptr; }

// mEnded makes a second trigger harmless. The signals are cut before building so that a late form
// update cannot come in, and the table may have been deleted meanwhile, hence the check on the
// guarded pointer.
void MapEntryTableBuilder::buildAndEmitDone() {
  if (mEnded) return;
  mEnded = true;
  disconnectWaiting();
  const QList<Ptr<MapEntry>> entries = buildTable();
  if (mTable) {
    mTable->set(entries);
    mTable->emitDone(mTable);
  }
  // This can run inside a signal delivered to the builder, so deletion waits for the event loop.
  deleteLater();
}

// The table is emptied before the error goes out, so a handler of either signal already finds it
// without entries.
void MapEntryTableBuilder::fail(const QString& message) {
  if (mEnded) return;
  mEnded = true;
  disconnectWaiting();
  if (mTable) {
    mTable->set({});
    mTable->emitError(message);
    mTable->emitDone(mTable);
  }
  deleteLater();
}

void MapEntryTableBuilder::disconnectWaiting() {
  if (mStash) disconnect(mStash, nullptr, this, nullptr);
  if (mWaiting) disconnect(mWaiting.get(), nullptr, this, nullptr);
  mWaiting.reset();
  mWaitingFor = nullptr;
}

// mWaiting keeps the form alive while the refresh runs; mWaitingFor is only compared with the
// pointer the store reports.
void MapEntryTableBuilder::refreshThenBuild(const Ptr<Obj::Form>& form, const QString& failure) {
  mWaitingFor = form.get();
  mWaiting = form;
  mFailure = failure;
  form->setValidateOnConnection(false);
  connect(form.get(), qOverload<>(&Obj::Object::updated), this, [this] {
    if (!mEnded) formReady();
  });
  // A failed refresh emits no updated(), only the store's formUpdated.
  connect(mStash, &Obj::Stash::formUpdated, this, &MapEntryTableBuilder::onFormUpdated);
  // Asked for last, so that whatever the refresh emits, even at once, finds both connections in
  // place.
  form->dirty(mStash);
}

void MapEntryTableBuilder::onFormUpdated(Obj::Form* form, bool success) {
  if (form == mWaitingFor && !success) fail(mFailure);
}

// A valid branch with a view is built before start() returns, so done can arrive during this call
// and must be connected beforehand.
void MapEntryTableFromBranch::start(Obj::Stash* stash, Ptr<Obj::Branch> branch, MapEntryTable* table) {
  if (!table) return;
  mTable = table;
  if (!stash || !branch) {
    fail(tr("Need a valid stash and branch to build the map table."));
    return;
  }
  mStash = stash;
  mBranch = branch;
  if (branch->isValid() && !branch->view().isEmpty()) {
    buildAndEmitDone();
    return;
  }
  refreshThenBuild(branch, tr("Could not read the branch to build the map table."));
}

QList<Ptr<MapEntry>> MapEntryTableFromBranch::buildTable() {
  QList<Ptr<MapEntry>> out;
  if (!mBranch) return out;
  for (const QString& line : Op::FormHandler::SplitLines(mBranch->view())) {
    const QStringList words = Op::FormHandler::SplitWords(line);
    // Anything but a left and a right side is skipped, blank lines included.
    if (words.size() != 2) continue;
    QString left = words.at(0);
    const MapEntry::State state = MapEntry::ExtractState(left);
    out << Ptr<MapEntry>(new MapEntry(left, words.at(1), state));
  }
  return out;
}

void MapEntryTableFromClient::clear() {
  mTable.clear();
  mStash.clear();
  mClient.reset();
  mLastLocalPath.clear();
  mPairs.clear();
}

void MapEntryTableFromClient::start(Obj::Stash* stash, Ptr<Obj::Client> client, MapEntryTable* table) {
  if (!table) return;
  if (!stash || !client) {
    mTable = table;
    fail(tr("Need a valid stash and client to build the map table."));
    return;
  }
  // clear() also drops the table and the stash, so the members are set only after it.
  clear();
  mTable = table;
  mStash = stash;
  mClient = client;
  if (client->isValid()) {
    gotClient();
    return;
  }
  refreshThenBuild(mClient, tr("Could not read the workspace to build the map table."));
}

// Reached directly from start() or after a refresh. A form can be valid and still describe a
// workspace that does not exist, so both are asked.
void MapEntryTableFromClient::gotClient() {
  if (!mClient->isValid() || !mClient->exists()) {
    fail(tr("Workspace '%1' does not exist; no map table was built.").arg(mClient->name()));
    return;
  }
  runWhere();
}

QString MapEntryTableFromClient::localRoot() const {
  return mClient && mClient->isValid() ? mClient->value("Root").toString() : QString();
}

// Without a context no command can run and the table is built from the pairs held so far.
// Otherwise a workspace named ws is asked for "//ws/...", and the rows come back through
// whereTaggedData().
void MapEntryTableFromClient::runWhere() {
  Op::Context* c = context();
  if (!c || !mClient) {
    buildAndEmitDone();
    return;
  }
  const QString path = QStringLiteral("//%1/...").arg(mClient->name());
  Op::Operation* op = Op::Operation::Create(Op::OP_WHERE);
  op->addListener(this, "where");
  op->addArgs({QStringLiteral("-T"), QStringLiteral("tag"), path});
  op->setIsTagged(false);
  c->scheduleTask(op);
}

// Depends on the order of the rows. If //depot/a/... and then //depot/b/... report the same local
// path, the second is stored as "+//depot/b/...". An unmap row gets "-" and clears the remembered
// path, so the row after it is never a plus.
void MapEntryTableFromClient::whereTaggedData(const Op::Operation&, const Op::TagDict& row) {
  QString left = row.value(QStringLiteral("depotFile"));
  const QString local = row.value(QStringLiteral("path"));
  if (row.contains(QStringLiteral("unmap"))) {
    left.prepend(QLatin1Char('-'));
    mLastLocalPath.clear();
  } else {
    // A second line onto the same local path maps in addition.
    if (!mLastLocalPath.isEmpty() && mLastLocalPath == local) left.prepend(QLatin1Char('+'));
    mLastLocalPath = local;
  }
  mPairs << left << local;
}

void MapEntryTableFromClient::whereDone(const Op::Operation&) { buildAndEmitDone(); }

QList<Ptr<MapEntry>> MapEntryTableFromClient::buildTable() {
  QList<Ptr<MapEntry>> out;
  for (int i = 0; i + 1 < mPairs.size(); i += 2) {
    QString left = mPairs.at(i);
    const MapEntry::State state = MapEntry::ExtractState(left);
    Ptr<MapEntry> e(new MapEntry(left, mPairs.at(i + 1), state));
    // Set on the table directly and never cleared here: one such line is enough.
    if (mTable && !mTable->hasEmbeddedWilds() && e->hasEmbeddedWild()) mTable->setEmbeddedWilds(true);
    out << e;
  }
  return out;
}

MapEntryTableFromStream::MapEntryTableFromStream(Obj::Stash* stash, Ptr<Obj::Stream> stream, MapEntryTable* table)
    : mStream(stream) {
  mStash = stash;
  mTable = table;
}

// The agent has no other owner. This runs through deleteLater(), so the agent is not destroyed in
// the middle of its own done signal.
MapEntryTableFromStream::~MapEntryTableFromStream() { delete mAgent; }

void MapEntryTableFromStream::start() {
  if (!mStash) {
    buildAndEmitDone();
    return;
  }
  delete mAgent;
  mAgent = new Obj::StreamBranchViewAgent(mStash);
  mAgent->setStreamName(mStream ? mStream->name() : QString());
  connect(mAgent, &Obj::StreamBranchViewAgent::done, this, &MapEntryTableFromStream::onAgentDone);
  mAgent->run();
}

void MapEntryTableFromStream::onAgentDone(bool) { buildAndEmitDone(); }

// Sides are paired by position up to the shorter list. Dequoting comes before ExtractState(),
// which only sees a mark at the very front. With no agent, as after a start without a stash, the
// result is empty.
QList<Ptr<MapEntry>> MapEntryTableFromStream::buildTable() {
  QList<Ptr<MapEntry>> out;
  if (!mAgent) return out;
  const QStringList lefts = mAgent->left();
  const QStringList rights = mAgent->right();
  for (int i = 0; i < lefts.size() && i < rights.size(); ++i) {
    QString left = CoreStringUtil::Dequote(lefts.at(i));
    const MapEntry::State state = MapEntry::ExtractState(left);
    out << Ptr<MapEntry>(new MapEntry(left, CoreStringUtil::Dequote(rights.at(i)), state));
  }
  return out;
}

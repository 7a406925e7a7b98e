/*
 * Builds the list in two halves that meet in handleUpdate. buildOperation picks the command that
 * finds default changes, or none when the filter is the connection's own user and workspace. The
 * manager turns the rows into changes, and its updateDone starts the fetch of the numbered list.
 * When that list signals updated(), handleUpdate drops numbers that are gone, adds the default
 * change and marks the whole valid. mRunOpened tells the manager which command's rows it reads,
 * and mSeenChanges which changes had rows in this run.
 */
#include "desktop/obj/pendingchangefilterlist.h"

#include <QMetaMethod>

#include "desktop/core/util/wildcard.h"
#include "desktop/obj/client.h"
#include "desktop/obj/pendingchange.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"

namespace Obj {

namespace {

// "opened" knows "-u" above this level.
const int kOpenedUserLevel = 26;

QString OtherDefaultName(const QString& user, const QString& client) {
  return PendingChange::DefaultName() + QLatin1String(" - ") + user + QLatin1Char('@') + client;
}

}  // namespace

// ---- order

ID::ID(const QString& name) : mText(name) {
  bool ok = false;
  // A name that is no number gets -1, which operator< takes as "compare by text".
  mNumber = name.toInt(&ok);
  if (!ok) mNumber = -1;
}

// Gives "default", "default - ann@ws", 1250, 1240 in that order. Two IDs with the same number are
// equal whatever their text, so a map keyed by ID keeps one of them.
bool ID::operator<(const ID& other) const {
  if (mNumber < 0) return other.mNumber >= 0 || mText < other.mText;
  if (other.mNumber < 0) return false;
  return mNumber > other.mNumber;
}

// ---- manager

PendingChangeFilterFormListMgr::PendingChangeFilterFormListMgr() : FormListMgr(nullptr, QStringLiteral("Change")) {}

// Null when the manager has no list or one of another class; callers check for it.
PendingChangeFilterFormList* PendingChangeFilterFormListMgr::owner() const {
  return qobject_cast<PendingChangeFilterFormList*>(formList());
}

void PendingChangeFilterFormListMgr::initializeList() {
  copyFormsToPrevious();
  setHasCompleteList(true);
}

void PendingChangeFilterFormListMgr::insertDefaultChange() {
  Stash* s = stash();
  // The store owns the one default change of the connection, so that object is inserted and no
  // second one is made.
  if (s && s->defaultChange()) insertForm(Ptr<Form>(s->defaultChange()));
}

void PendingChangeFilterFormListMgr::updateStarted() {
  mSeenChanges.clear();
  FormListMgr::updateStarted();
}

// Takes one row of either command; "opened" names the user in "User", "clients" in "Owner". It
// returns true on each path, also for rows it skips.
bool PendingChangeFilterFormListMgr::updateProcess(const Op::TagDict& row) {
  PendingChangeFilterFormList* list = owner();
  Stash* s = stash();
  Op::Context* c = s ? s->context() : nullptr;
  if (!list || !c) return true;
  const QString user = retrieveUserFilterValue();
  QString rowClient, rowUser, change;
  if (mRunOpened) {
    rowClient = row.value(QStringLiteral("Client"));
    rowUser = row.value(QStringLiteral("User"));
    change = row.value(QStringLiteral("Change"));
    // Up to this server level buildOperation cannot send the user with "opened", so rows of other
    // users arrive and are dropped here.
    if (s->serverVersion() <= kOpenedUserLevel && !user.isEmpty() && c->compareSpecNames(rowUser, user) != 0)
      return true;
  } else {
    rowClient = row.value(QStringLiteral("Client"));
    rowUser = row.value(QStringLiteral("Owner"));
    change = PendingChange::DefaultName();
  }
  const Op::Configuration config = c->configuration();
  const bool otherClient = c->compareSpecNames(rowClient, config.client()) != 0;
  const bool otherUser = c->compareSpecNames(rowUser, config.user()) != 0;
  const bool defaultRow = change == PendingChange::DefaultName();
  // The plain name is kept for the connection's own default change. With the connection at
  // ann@ws1, a default row of bob in ws2 becomes "default - bob@ws2".
  if (defaultRow && (otherClient || otherUser)) change = OtherDefaultName(rowUser, rowClient);
  const Ptr<Form> form = listedForm(change);
  // The own default change is listed, but its files are not touched by these rows.
  if (!otherClient && !otherUser) return true;
  auto* pending = qobject_cast<PendingChange*>(form.get());
  // Only the first row of a change in this run clears its files. With three opened files in
  // "default - bob@ws2", row one clears and adds, and rows two and three only add.
  if (!mSeenChanges.contains(change)) {
    if (defaultRow && pending) {
      pending->clearFiles();
      pending->setValue(QStringLiteral("Client"), rowClient);
      pending->setValue(QStringLiteral("User"), rowUser);
    }
    mSeenChanges.insert(change, true);
  }
  // Only "opened" rows describe files; a "clients" row tells no more than that the change exists.
  if (defaultRow && mRunOpened && pending) pending->updateData(row);
  return true;
}

// On success the update may stay open: if the numbered list starts a fetch, handleUpdate closes it
// later. On failure it ends at once and the numbered list is not asked.
void PendingChangeFilterFormListMgr::updateDone(bool ok, bool final) {
  if (!final) return;
  if (!ok) {
    FormListMgr::updateDone(false, true);
    return;
  }
  PendingChangeFilterFormList* list = owner();
  // After "clients" no files were read, so the changes must not be marked as if they had been.
  if (mRunOpened && list) {
    for (auto it = mSeenChanges.cbegin(); it != mSeenChanges.cend(); ++it)
      if (const Ptr<PendingChange> p = list->pendingChangeForID(it.key())) p->markValidOther();
  }
  // The numbered changes end the update when they are fetched.
  if (list && list->validateNumberedChangeList()) return;
  FormListMgr::updateDone(true, true);
}

// ---- list

PendingChangeFilterFormList::PendingChangeFilterFormList(Stash* stash, bool watchOpenedFiles)
    : FormList(PENDING_CHANGE, new PendingChangeFilterFormListMgr, stash),
      mNumberedChanges(new ChangePathFormList(PENDING_CHANGE, stash)) {
  Op::Context* c = stash ? stash->context() : nullptr;
  // The pointer also serves as a flag: handleUpdate probes for unresolved files only when the
  // watch exists.
  if (watchOpenedFiles && c) mOpenedFilesSniffer = new OpenedFilesSniffer(c, this);
  connect(filter(), &FormListFilter::dataChanged, this, &PendingChangeFilterFormList::onFilterChanged);
  if (c)
    connect(c, QOverload<bool, bool, bool>::of(&Op::Context::clientChanged), this,
            &PendingChangeFilterFormList::handleClientChanged);
}

PendingChangeFilterFormList::~PendingChangeFilterFormList() {
  delete mOpenedFilesSniffer;
  mOpenedFilesSniffer = nullptr;
  // numberedChanges() hands the numbered list to others, so it may outlive this one and must not
  // signal into a half-destroyed object.
  if (mNumberedListConnected && mNumberedChanges)
    disconnect(mNumberedChanges.get(), SIGNAL(updated()), this, SLOT(handleUpdate()));
}

PendingChangeFilterFormListMgr* PendingChangeFilterFormList::pendingChangeFilterFormListManager() const {
  return qobject_cast<PendingChangeFilterFormListMgr*>(manager());
}

// "default" means the store's own default change, whatever forms the list holds; it is null
// without a store.
Ptr<Form> PendingChangeFilterFormList::formForID(const QString& name) const {
  if (name == PendingChange::DefaultName()) {
    Stash* s = stash();
    return s ? Ptr<Form>(s->defaultChange()) : Ptr<Form>();
  }
  return FormList::formForID(name);
}

Ptr<PendingChange> PendingChangeFilterFormList::pendingChangeForID(const QString& name) const {
  return Ptr<PendingChange>(qobject_cast<PendingChange*>(formForID(name).get()));
}

QVector<Ptr<PendingChange>> PendingChangeFilterFormList::currentPendingChangeList() const {
  // The map does the sorting through ID::operator<, since the hash of forms has no useful order.
  QMap<ID, Ptr<PendingChange>> ordered;
  const FormHash& forms = manager()->currentForms();
  for (auto it = forms.cbegin(); it != forms.cend(); ++it)
    if (auto* p = qobject_cast<PendingChange*>(it.value().get())) ordered.insert(ID(p->name()), Ptr<PendingChange>(p));
  QVector<Ptr<PendingChange>> out;
  out.reserve(ordered.size());
  for (const Ptr<PendingChange>& p : ordered) out << p;
  return out;
}

void PendingChangeFilterFormList::clearList() {
  if (mNumberedChanges) mNumberedChanges->clearList();
  FormList::clearList();
}

QString PendingChangeFilterFormList::filterUser() const { return manager()->retrieveUserFilterValue(); }

QString PendingChangeFilterFormList::filterClient() const {
  return manager()->retrieveFilterValue(QStringLiteral("Client"), Query::ComparisonTypeEqualTo).toString();
}

bool PendingChangeFilterFormList::sameName(const QString& a, const QString& b) const {
  Op::Context* c = context();
  // Without a context there is no rule to compare by, and even equal names count as different.
  return c && c->compareSpecNames(a, b) == 0;
}

bool PendingChangeFilterFormList::isFilterPathsEmpty() const {
  // An empty path entry counts as no path, so a filter with one blank path is still unrestricted.
  for (const Op::QXPath& p : filter()->paths())
    if (!p.isEmpty()) return false;
  return true;
}

bool PendingChangeFilterFormList::checkClientChanges() const {
  Stash* s = stash();
  if (!s || !s->isClientValid() || !isFilterPathsEmpty()) return false;
  const Op::Configuration config = s->configuration();
  return sameName(filterUser(), config.user()) && sameName(filterClient(), config.client());
}

void PendingChangeFilterFormList::connectToNumListUpdate() {
  if (mNumberedListConnected || !mNumberedChanges) return;
  // Fetching on connection is off while connecting, because validateNumberedChangeList starts the
  // fetch itself. The flag set at the end keeps repeated calls from connecting twice, which would
  // run handleUpdate twice.
  mNumberedChanges->setValidateOnConnection(false);
  connect(mNumberedChanges.get(), SIGNAL(updated()), this, SLOT(handleUpdate()));
  mNumberedChanges->setValidateOnConnection(true);
  mNumberedListConnected = true;
}

bool PendingChangeFilterFormList::validateNumberedChangeList() {
  // The connection comes first, as the result of the fetch is reported only through updated().
  connectToNumListUpdate();
  return mNumberedChanges && mNumberedChanges->validate(stash(), 0, true);
}

// Chooses how default changes are found. For a connection at ann@ws1: user ann and workspace ws1
// without paths need no command; no workspace and no paths run "clients"; workspace ws2 runs
// "opened -C ws2 -c default"; a narrower path without a workspace runs "opened -a -c default".
Op::Operation* PendingChangeFilterFormList::buildOperation() const {
  auto* self = const_cast<PendingChangeFilterFormList*>(this);
  PendingChangeFilterFormListMgr* m = pendingChangeFilterFormListManager();
  Stash* s = stash();
  if (!m || !s) return nullptr;
  if (checkClientChanges()) {
    // No command will run, so the update is started by hand, and handleUpdate ends it once the
    // numbered list is read.
    self->updateStarted();
    self->validateNumberedChangeList();
    return nullptr;
  }
  const QString client = filterClient();
  const QString wholeDepot = QStringLiteral("//") + Core::Wildcard::Recurse();
  bool wholeDepotOnly = true;
  for (const Op::QXPath& p : filter()->paths())
    if (!p.isEmpty() && p.unescapedBasePath() != wholeDepot) wholeDepotOnly = false;
  // Each workspace has one default change per user of it, so listing workspaces is enough while no
  // path asks which files are opened.
  if (client.isEmpty() && wholeDepotOnly) {
    Op::Operation* op = Op::Operation::Create(Op::OP_CLIENTS);
    m->addLimit(op);
    m->addUserFilter(op);
    m->setRunOpened(false);
    return op;
  }
  // A row of "opened" is a file, not a change, so a limit on rows could cut off whole changes.
  m->setLimit(0);
  Op::Operation* op = Op::Operation::Create(Op::OP_OPENED);
  if (client.isEmpty()) {
    op->addArg(QStringLiteral("-a"));
  } else {
    op->addArgs({QStringLiteral("-C"), client});
    const Ptr<Form> workspace = s->formForID(CLIENT, client);
    // addDefaultChange needs the workspace's owner to name the change, so the spec is fetched now
    // unless it is valid or already on its way.
    if (workspace && !workspace->isValid() && !workspace->isUpdating()) workspace->validate(s, 0, true);
  }
  if (s->serverVersion() > kOpenedUserLevel) m->addUserFilter(op);
  op->addArgs({QStringLiteral("-c"), PendingChange::DefaultName()});
  m->addFilesFilter(op);
  // Changes seen before may have no row this time, and updateProcess clears only those that have
  // one; without this they would keep their old files.
  for (const QString& name : m->formMapKeyList())
    if (const Ptr<PendingChange> p = pendingChangeForID(name)) p->clearFiles();
  // Must match the command returned, as updateProcess reads the row's fields by it.
  m->setRunOpened(true);
  return op;
}

// Joins the halves. It runs on each updated() of the numbered list, including refreshes that did
// not begin with buildOperation.
void PendingChangeFilterFormList::handleUpdate() {
  PendingChangeFilterFormListMgr* m = pendingChangeFilterFormListManager();
  Stash* s = stash();
  if (!m || !s) return;
  // Signals sent below may release the last holder, so the list holds itself until the end. With a
  // count of zero it must not, as letting go would delete it.
  Ptr<Object> hold(refCount() > 0 ? this : nullptr);
  if (checkClientChanges()) {
    m->initializeList();
    updateStarted();
  } else {
    // Only numbers of 1 and up are checked against the numbered list; default changes of others
    // have a changeNum below 1 and stay. Keys are collected first because removing a form would
    // upset the running iteration.
    QStringList gone;
    const FormHash& forms = m->currentForms();
    for (auto it = forms.cbegin(); it != forms.cend(); ++it) {
      auto* p = qobject_cast<PendingChange*>(it.value().get());
      if (p && p->changeNum() >= 1 && !mNumberedChanges->inListCache(p->name())) gone << it.key();
    }
    for (const QString& key : gone) m->removeForm(key);
  }
  addDefaultChange();
  for (const QString& name : mNumberedChanges->identifiers()) {
    // The change is looked up for each number, also without the watch; only the probe depends on
    // it.
    const Ptr<PendingChange> p = pendingChangeForID(name);
    if (p && mOpenedFilesSniffer) p->fstatPendingChange(s, PendingChange::FstatUnresolved);
  }
  if (m->inListCache(PendingChange::DefaultName()) && mOpenedFilesSniffer) {
    if (const Ptr<PendingChange> d = pendingChangeForID(PendingChange::DefaultName()))
      d->fstatPendingChange(s, PendingChange::FstatUnresolved);
  }
  // Ends the update that updateDone left open or that buildOperation began without a command.
  markValid(true);
}

// Adds the default change that no row may have shown. For a connection at ann@ws1, no filter or
// ws1 alone gives the own one, user bob with ws1 gives none, and ws2 gives the default change of
// ws2's owner. With paths nothing is added, as only files under them can bring a change in.
void PendingChangeFilterFormList::addDefaultChange() {
  if (!isFilterPathsEmpty()) return;
  Stash* s = stash();
  PendingChangeFilterFormListMgr* m = pendingChangeFilterFormListManager();
  if (!s || !m) return;
  const Op::Configuration config = s->configuration();
  const QString user = filterUser();
  const QString client = filterClient();
  const bool userAccepted = user.isEmpty() || sameName(user, config.user());
  const bool sameClient = sameName(client, config.client());
  if (userAccepted && s->isClientValid()) {
    if (client.isEmpty() || sameClient) {
      m->insertDefaultChange();
      return;
    }
  } else if (client.isEmpty() || sameClient) {
    return;
  }
  const Ptr<Form> workspace = s->formForID(CLIENT, client);
  const QString owner = workspace ? workspace->owner() : QString();
  // Named without its owner the change would stand beside the real one.
  if (owner.isEmpty()) return;
  if (const Ptr<PendingChange> p = pendingChangeForID(OtherDefaultName(owner, client))) {
    // A change without opened files gets no "opened" row, so its user and workspace are filled in
    // here.
    p->setValue(QStringLiteral("Client"), client);
    p->setValue(QStringLiteral("User"), owner);
  }
}

void PendingChangeFilterFormList::onFilterChanged(const QStringSet& keys) {
  static const char* const kShared[] = {"Owner", "User", "Client", "Files"};
  for (const char* k : kShared) {
    if (keys.contains(QLatin1String(k))) {
      // The whole query is passed on at once, so the first matching key is enough. Keys outside
      // the four leave the numbered list alone.
      if (mNumberedChanges) mNumberedChanges->filter()->setQuery(filter()->query());
      return;
    }
  }
}

void PendingChangeFilterFormList::handleClientChanged(bool clientDifferent, bool rootChanged, bool viewChanged) {
  if (clientDifferent || rootChanged || viewChanged) dirty(stash());
}

// Without paths a finished command does not make the list stale. With them it does, unless the
// filter names a workspace other than the connection's.
void PendingChangeFilterFormList::checkRefresh() {
  Stash* s = stash();
  if (!s || isFilterPathsEmpty() || !s->isClientValid()) return;
  const QString client = filterClient();
  if (client.isEmpty() || sameName(client, s->configuration().client())) dirty(s);
}

void PendingChangeFilterFormList::connectNotify(const QMetaMethod& signal) {
  // Connected before the base reacts, so that handleUpdate is in place for a fetch the base may
  // start.
  connectToNumListUpdate();
  FormList::connectNotify(signal);
}

void PendingChangeFilterFormList::disconnectNotify(const QMetaMethod& signal) {
  FormList::disconnectNotify(signal);
  if (!mNumberedListConnected) return;
  // Called with Qt's connection lock held when a receiver is destroyed, so
  // even the count of connections is taken later.
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Checked again because a new listener may have connected while the call was queued. With
        // this object as the call's context, Qt drops the call if the list is destroyed first.
        if (!mNumberedListConnected || ownSignalsConnected()) return;
        disconnect(mNumberedChanges.get(), SIGNAL(updated()), this, SLOT(handleUpdate()));
        mNumberedListConnected = false;
      },
      Qt::QueuedConnection);
}

// ---- watching opened files

PendingChangeFilterFormList::OpenedFilesSniffer::OpenedFilesSniffer(Op::Context* context,
                                                                    PendingChangeFilterFormList* owner)
    : Op::Sniffer(context), mOwnerList(owner) {}

void PendingChangeFilterFormList::OpenedFilesSniffer::connectOperation(const Op::Operation& operation) {
  bool refresh = false;
  switch (operation.type()) {
    case Op::OP_ADD:
    case Op::OP_DELETE:
    case Op::OP_EDIT:
    case Op::OP_INTEGRATE:
    case Op::OP_MOVE:
    case Op::OP_REOPEN:
    case Op::OP_SHELVE:
    case Op::OP_UNSHELVE:
    // A preview changes no opened files, so it needs no refresh.
    case Op::OP_REVERT: refresh = !operation.isPreview(); break;
    // "change -i" saves a spec, while "change -o" only prints one.
    case Op::OP_CHANGE: refresh = operation.args().contains(QStringLiteral("-i")); break;
    case Op::OP_SUBMIT: refresh = true; break;
    default: break;
  }
  if (refresh) refreshOnDone(operation);
}

void PendingChangeFilterFormList::OpenedFilesSniffer::refreshOnDone(const Op::Operation& operation) {
  connect(&operation, &Op::Operation::done, mOwnerList, &PendingChangeFilterFormList::checkRefresh);
}

}  // namespace Obj

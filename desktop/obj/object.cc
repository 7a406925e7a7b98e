/*
 * Keeps the update state of a server object and tells interested parties when its data has
 * arrived. A request goes through dirty() or validate() to performUpdate(), and the fetch ends in
 * markValid(), which runs waiting callbacks and then emits the update signals. A change reported
 * during a fetch is remembered and causes another fetch before anyone is told. The number of
 * signal connections also matters, since validate() skips objects nobody listens to unless forced.
 */
#include "desktop/obj/object.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QtDebug>

#include "desktop/core/util/stringutil.h"
#include "desktop/op/message.h"
#include "desktop/op/operation.h"
#include "desktop/op/tagdict.h"
#include "desktop/obj/clock.h"
#include "desktop/obj/objectcache.h"
#include "desktop/obj/objecttyperegistry.h"
#include "desktop/obj/stash.h"

namespace Obj {

namespace {

// The types that travel in queued signals and variants of the model.
[[maybe_unused]] const int kMetaTypes[] = {qRegisterMetaType<Obj::Object*>("Obj::Object*"),
                                           qRegisterMetaType<Op::TagDict>("Op::TagDict"),
                                           qRegisterMetaType<Op::Message>("Op::Message"),
                                           qRegisterMetaType<Op::Operation*>("Op::Operation*")};

// Shared objects are kept an hour after their last validation, others
// five minutes.
const qint64 kSharedLifetimeMs = 3600000;
const qint64 kUnsharedLifetimeMs = 300000;

const int kAbbreviatedNameLength = 20;

QString Tr(const char* text) { return QCoreApplication::translate("Obj::Object", text); }

}  // namespace

// The age starts at creation, so an object that is never validated still grows old enough for
// clearObject().
Object::Object(ObjectType type, Stash* stash)
    : QObjectQueryPropertyReader(this), type(type), ageBase(Clock::Now()) {
  setStash(stash);
}

Object::~Object() = default;

// For types the cache supports, the stored pointer is only a starting point: the cache is asked
// for the connection that goes with the server key, and the answer replaces the pointer. This
// const call therefore writes members, and its result can differ from what setStash() was given.
Stash* Object::stash() const {
  ObjectCache* cache = ObjectCache::Existing();
  if (!cache || !ObjectCache::isTypeSupported(type)) return mStash;
  if (mStash) mServerKey = cache->stashKey(mStash);
  mStash = cache->findConnection(mServerKey, mStash);
  return mStash;
}

void Object::setStash(Stash* stash) {
  // Models point their rows at their store on every read: the key of the
  // store they already have is read again by stash() before any use.
  if (stash && stash == mStash && !mServerKey.isEmpty()) return;
  mStash = stash;
  // Setting null keeps the server key, so stash() can still look up a connection for a cached
  // type.
  if (!stash) return;
  if (ObjectCache* cache = ObjectCache::Existing()) mServerKey = cache->stashKey(stash);
}

Op::Context* Object::context() const {
  Stash* s = stash();
  return s ? s->context() : nullptr;
}

QVariant Object::propertyValue(const QString& key) const { return property(key.toUtf8().constData()); }

QVariant Object::readQueryProperty(const char* name) const {
  const QVariant value = propertyValue(QString::fromUtf8(name));
  // A null property falls through to the base reader, so names it handles itself still work.
  if (!value.isNull()) return value;
  return QObjectQueryPropertyReader::readQueryProperty(name);
}

QList<QByteArray> Object::propertyNames() const {
  QList<QByteArray> names = QObjectQueryPropertyReader::propertyNames();
  for (const QString& key : objectPropertyKeys()) names.append(key.toUtf8());
  return names;
}

// Clearing the last update time lets the request pass the age test in validate(). While a fetch is
// already under way no second one starts; the state only records that its result will be out of
// date.
void Object::dirty(Stash* stash) {
  if (mState < Valid) return;
  if (mState == Valid || mState == Invalid) {
    mState = Invalid;
    mLastUpdate = -1;
    validate(stash, -1, true);
  } else if (mState == UpdateRequested || mState == Updating) {
    mState = Redirtied;
  }
}

bool Object::validate(Stash* stash, int maxAgeMs, bool force) {
  if (!force && connectionCount() == 0) return false;
  // As an unsigned number a negative state would become very large, so this one test turns away
  // both negative states and those above Invalid.
  if (static_cast<unsigned>(mState) > Invalid) return false;
  // An object without a valid update skips the age test. Otherwise -1 accepts data of any age, 0
  // always fetches again, and 5000 fetches if the last update was 7000 ms ago but not if it was
  // 3000 ms ago.
  if (mLastUpdate >= 0) {
    if (maxAgeMs == -1) return false;
    if (timeSinceUpdate() < maxAgeMs) return false;
  }
  // Set before the call, because an update that finishes at once changes the state in markValid()
  // and must not be overwritten.
  mState = UpdateRequested;
  performUpdate(stash);
  return true;
}

// Does nothing here. A subclass that fetches overrides it and has to end in markValid(), which
// takes the object out of the requested state.
void Object::performUpdate(Stash*) {}

void Object::markValid(bool valid) {
  const int old = mState;
  if (valid) {
    mState = Valid;
    mLastUpdate = Clock::Now();
    ageBase = mLastUpdate;
  } else {
    mState = Invalid;
    mLastUpdate = -1;
  }
  // The data was outdated while it was being fetched, so it is requested again. Callbacks stay
  // queued and no signal goes out until a later result.
  if (old == Redirtied) {
    dirty(stash());
    return;
  }
  // After a failed update the callbacks stay in the list and wait for the next valid one.
  if (!valid) return;
  // A callback or receiver may drop the last other reference.
  Ptr<Object> keep;
  // With a count of zero, as when a constructor calls this, taking and releasing a reference here
  // would delete the object.
  if (refCount() > 0) keep.reset(this);
  if (!mCallbacks.isEmpty()) {
    // The list is copied and emptied first, as a callback may call invokeWhenValid() again and add
    // to it during the loop.
    const QList<Callback> waiting = mCallbacks;
    mCallbacks.clear();
    for (const Callback& c : waiting) callCallback(c);
  }
  emitUpdatedSignals();
  if (type != UNKNOWN) {
    if (Stash* s = stash()) s->sendSignal(nullptr, Stash::Updated, this, Stash::UpdateData());
  }
}

qint64 Object::timeSinceUpdate() const { return Clock::Now() - ageBase; }

// An object goes only when it has no more than the given number of references and its lifetime has
// passed. For a shared type that is at 3600000 ms exactly, not at 3599999.
bool Object::clearObject(qint64 now, int maxRefCount) const {
  if (refCount() > maxRefCount) return false;
  const qint64 limit = ObjectCache::isTypeSupported(type) ? kSharedLifetimeMs : kUnsharedLifetimeMs;
  return now - ageBase >= limit;
}

// The slot is a bare name such as "refresh", without SLOT() or an argument list, because
// callCallback() adds the signature.
void Object::invokeWhenValid(QObject* receiver, const char* slot, Stash* stash, bool forceRefresh) {
  if (!receiver || !slot) return;
  const Callback entry(receiver, QByteArray(slot));
  if (!forceRefresh && isValid()) {
    callCallback(entry);
    return;
  }
  mCallbacks.append(entry);
  // A running update is good enough for a plain request. A forced one marks it as outdated, so the
  // callback sees data fetched after this call.
  if (!isUpdating() || forceRefresh) dirty(stash);
}

void Object::callCallback(const Callback& callback) {
  QObject* receiver = callback.first.data();
  if (!receiver) {
    qDebug("Obj::Object::invokeWhenValid() ... callback object destroyed prior to invoke");
    return;
  }
  const QMetaObject* meta = receiver->metaObject();
  const QByteArray& slot = callback.second;
  // The form that takes the object is tried first: "refresh" means "refresh(Obj::Object*)", then
  // "refresh()". Both must be known to the meta-object system, as slots or invokable methods.
  const int withObject = meta->indexOfMethod(QByteArray(slot + "(Obj::Object*)").constData());
  if (withObject >= 0 &&
      meta->method(withObject).invoke(receiver, Qt::AutoConnection, Q_ARG(Obj::Object*, this)))
    return;
  const int bare = meta->indexOfMethod(QByteArray(slot + "()").constData());
  if (bare >= 0 && meta->method(bare).invoke(receiver, Qt::AutoConnection)) return;
  qDebug("Obj::Object::invokeWhenValid() ... could not invoke '%s::%s(Obj::Object*)' or' %s::%s()'",
         meta->className(), slot.constData(), meta->className(), slot.constData());
}

void Object::emitUpdatedSignals() {
  emit updated();
  emit updated(this);
}

int Object::ownSignalConnections() const {
  const QMetaObject* meta = metaObject();
  int count = 0;
  // Starting at this class's own offset leaves out QObject's signals such as destroyed(), while
  // signals of subclasses are counted.
  for (int i = Object::staticMetaObject.methodOffset(); i < meta->methodCount(); ++i) {
    const QMetaMethod m = meta->method(i);
    if (m.methodType() != QMetaMethod::Signal) continue;
    // receivers() expects the form SIGNAL() produces, which is a code digit followed by the
    // signature.
    count += receivers(QByteArray(QByteArray::number(QSIGNAL_CODE) + m.methodSignature()).constData());
  }
  return count;
}

bool Object::ownSignalsConnected() const {
  const QMetaObject* meta = metaObject();
  for (int i = Object::staticMetaObject.methodOffset(); i < meta->methodCount(); ++i) {
    const QMetaMethod m = meta->method(i);
    if (m.methodType() == QMetaMethod::Signal && isSignalConnected(m)) return true;
  }
  return false;
}

// The count is cached; a disconnect only marks it stale, and it is taken again here when needed.
int Object::connectionCount() {
  if (mConnectCountStale) {
    mConnectCount = ownSignalConnections();
    mConnectCountStale = false;
  }
  return mConnectCount;
}

void Object::connectNotify(const QMetaMethod& signal) {
  QObject::connectNotify(signal);
  const int now = ownSignalConnections();
  const bool own = signal.methodIndex() >= Object::staticMetaObject.methodOffset();
  // A stale count cannot tell what came before, so it is derived from the new one. If the last
  // listener left and another connects, the cached count is still 1, but 1 minus the new
  // connection gives 0 and the first-listener update runs.
  const int before = mConnectCountStale ? now - (own ? 1 : 0) : mConnectCount;
  mConnectCount = now;
  mConnectCountStale = false;
  if (validateOnConnect && before == 0 && mConnectCount > 0) validate(stash(), -1, true);
}

void Object::disconnectNotify(const QMetaMethod& signal) {
  QObject::disconnectNotify(signal);
  // A receiver's destructor calls this with Qt's connection lock held, and
  // counting the receivers takes a lock of the same pool: counted later.
  mConnectCountStale = true;
}

QStringList Object::objectPropertyKeys() const {
  return ObjectTypeRegistry::instance()->propertyKeys(stash(), type);
}

QStringList Object::objectPropertyKeysForLists() const {
  return ObjectTypeRegistry::instance()->propertyKeysForLists(stash(), type);
}

QString Object::displayName(const QString& key) const { return DisplayName(type, key); }

QString Object::DisplayName(ObjectType type, const QString& key) {
  return ObjectTypeRegistry::instance()->displayName(type, key);
}

// Types that have a display name in the registry use it, the rest a translated text; an unlisted
// type gives an empty string.
QString Object::ObjectTypeString(int type) {
  switch (type) {
    case BRANCH: return DisplayName(BRANCH, QStringLiteral("Branch"));
    case CHANGE: return DisplayName(CHANGE, QStringLiteral("SubmittedChange"));
    case CLIENT: return DisplayName(CLIENT, QStringLiteral("Client"));
    case DEPOT: return DisplayName(DEPOT, QStringLiteral("Depot"));
    case GROUP: return DisplayName(GROUP, QStringLiteral("Group"));
    case JOB: return DisplayName(JOB, QStringLiteral("Job"));
    case LABEL: return DisplayName(LABEL, QStringLiteral("Label"));
    case PENDING_CHANGE: return DisplayName(PENDING_CHANGE, QStringLiteral("PendingChange"));
    case USER: return DisplayName(USER, QStringLiteral("User"));
    case STREAM: return DisplayName(STREAM, QStringLiteral("Name"));
    case FILE_REVISION: return DisplayName(FILE_REVISION, QStringLiteral("revision"));
    // The view is a field of the workspace form.
    case VIEW_ENTRY: return DisplayName(CLIENT, QStringLiteral("View"));
    case ALIEN: return DisplayName(ALIEN, QStringLiteral("Alien"));
    case PROTECT: return Tr("Protect");
    case TRIGGERS: return Tr("Triggers");
    case TYPEMAP: return Tr("TypeMap");
    case DIRECTORY: return Tr("Folder");
    case FILE: return Tr("File");
    case SHELVED_FILE: return Tr("Shelved File");
    case DIFF_QUERY: return Tr("Diff");
    case TEXT: return Tr("Text");
    default: return QString();
  }
}

QString Object::TypeAndName(int type, const QString& name) {
  // One substitution step: a "%2" inside the type text stays as it is.
  return Tr("%1 '%2'").arg(ObjectTypeString(type), name);
}

QString Object::TypeAndNameAbbrev(int type, const QString& name) {
  // Only the name is shortened; the type text stays whole.
  return TypeAndName(type, CoreStringUtil::Abbreviate(name, kAbbreviatedNameLength));
}

}  // namespace Obj

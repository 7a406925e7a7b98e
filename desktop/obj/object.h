// The base of every model object that mirrors server data: a type tag, the
// store it answers to, a validity state that a subclass's refresh
// (performUpdate, ended by markValid) moves on, callers waiting for
// validity, and a reference count for Ptr. A refresh starts lazily: on the
// first connection to the object's own signals, when a caller waits for
// it, or when the object is dirtied. Ages come from Obj::Clock. Also the
// tables of type names. GUI thread only, apart from the count.

#ifndef QX_DESKTOP_OBJ_OBJECT_H
#define QX_DESKTOP_OBJ_OBJECT_H

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "desktop/core/util/ptr.h"
#include "desktop/core/util/querypropertyreader.h"
#include "desktop/obj/objecttype.h"

namespace Op {
class Context;
}

namespace Obj {

class Stash;

class Object : public QObject, public PtrUtil::Countable, public QObjectQueryPropertyReader {
  Q_OBJECT
  Q_PROPERTY(QString name READ name)
  Q_CLASSINFO("name_p", "Name")

 public:
  enum State { Valid = 0, Invalid = 1, UpdateRequested = 2, Updating = 3, Redirtied = 4 };

  Object(ObjectType type, Stash* stash);
  ~Object() override;

  ObjectType objectType() const { return type; }
  int state() const { return mState; }

  // Through the object cache: a live store of the object's server that can
  // serve it now (a usable one first), which becomes the object's store;
  // else its own store while that lives; else null.
  Stash* stash() const;
  void setStash(Stash* stash);
  Op::Context* context() const;

  QVariant readQueryProperty(const char* name) const override;
  QList<QByteArray> propertyNames() const override;
  virtual QVariant propertyValue(const QString& key) const;
  virtual QString name() const = 0;
  virtual void dirty(Stash* stash);
  // Whether a refresh was started.
  virtual bool validate(Stash* stash, int maxAgeMs = -1, bool force = false);
  virtual bool isValid() const { return mState == Valid; }
  virtual bool isUpdating() const { return mState == UpdateRequested || mState == Updating; }
  virtual bool exists() const { return true; }
  virtual QString hashKey() const { return QString(); }
  virtual void performUpdate(Stash* stash);
  virtual void markValid(bool valid);

  void updateRequested() { mState = UpdateRequested; }
  void updateStarted() {
    if (mState != Redirtied) mState = Updating;
  }

  // Milliseconds since the last validation, or since creation when there
  // was none.
  qint64 timeSinceUpdate() const;
  // The clock's time of the validation that holds; -1 while none does.
  qint64 lastUpdateTime() const { return mLastUpdate; }
  // Whether a collector holding at most maxRefCount references may drop
  // the object at the clock's time now.
  bool clearObject(qint64 now, int maxRefCount) const;

  // The receiver's method named slot is called, with this object as its
  // Obj::Object* argument or with none, once the object is valid: at once
  // when it is and no refresh is forced, else after the refresh that this
  // starts or that is running.
  void invokeWhenValid(QObject* receiver, const char* slot, Stash* stash, bool forceRefresh = false);

  QStringList objectPropertyKeys() const;
  QStringList objectPropertyKeysForLists() const;
  QString displayName(const QString& key) const;
  static QString DisplayName(ObjectType type, const QString& key);

  static QString ObjectTypeString(int type);
  static QString TypeAndName(int type, const QString& name);
  static QString TypeAndNameAbbrev(int type, const QString& name);
  QString typeAndName() const { return TypeAndName(type, name()); }
  QString typeAndNameAbbrev() const { return TypeAndNameAbbrev(type, name()); }
  static bool IsFormType(int type) { return static_cast<unsigned>(type) <= USER; }

 signals:
  void updated();
  void updated(Obj::Object* object);

 protected:
  void emitUpdatedSignals();
  void connectNotify(const QMetaMethod& signal) override;
  void disconnectNotify(const QMetaMethod& signal) override;
  void setValidateOnConnect(bool on) { validateOnConnect = on; }
  // Whether any signal declared from this class down has a receiver; takes
  // no lock, so disconnectNotify may ask.
  bool ownSignalsConnected() const;

 private:
  typedef QPair<QPointer<QObject>, QByteArray> Callback;

  void callCallback(const Callback& callback);
  // The receivers of the signals declared from this class down.
  int ownSignalConnections() const;
  // The same, counted again only after a disconnection.
  int connectionCount();

  const ObjectType type;
  mutable QPointer<Stash> mStash;
  // The key of the server of the object's store, kept for when that store
  // is gone.
  mutable QString mServerKey;
  int mState = Invalid;
  int mConnectCount = 0;
  bool mConnectCountStale = false;
  bool validateOnConnect = true;
  // The clock's time of the validation that holds; -1 while none does.
  qint64 mLastUpdate = -1;
  // What ages are measured from: the last validation, else creation.
  qint64 ageBase;
  QList<Callback> mCallbacks;
};

}  // namespace Obj

Q_DECLARE_METATYPE(Obj::Object*)

#endif

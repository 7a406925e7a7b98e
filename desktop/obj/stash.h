// The store of one connection: the agency of its agents, the owner (or
// user) of its operations context, and where its objects announce their
// updates. For now it keeps the spec definitions of its connection itself
// and has no file manager yet (fileManager() is null). GUI thread only.

#ifndef QX_DESKTOP_OBJ_STASH_H
#define QX_DESKTOP_OBJ_STASH_H

#include <QHash>
#include <QString>
#include <QVariant>

#include "desktop/core/util/stringcache.h"
#include "desktop/obj/agency.h"
#include "desktop/obj/objecttype.h"
#include "desktop/op/formdesc.h"

namespace Op {
class Context;
class FormDescList;
}  // namespace Op

namespace Obj {

class FileManager;
class Object;

class Stash : public Agency {
  Q_OBJECT
  Q_PROPERTY(int maxChangelistFileCount READ maxChangelistFileCount WRITE setMaxChangelistFileCount)
  Q_PROPERTY(int maxSpecListFetchCount READ maxSpecListFetchCount WRITE setMaxSpecListFetchCount)
  Q_PROPERTY(int specListFetchMode READ specListFetchMode WRITE setSpecListFetchMode)

 public:
  // The model sends only ordinary updates.
  enum SignalStatus { Updated = 0 };
  typedef QHash<QString, QVariant> UpdateData;

  // A null context: the stash makes its own and owns it.
  explicit Stash(const QString& name = QString(), Op::Context* context = nullptr);
  ~Stash() override;

  // The model's one cache of repeated strings.
  static StringCache* SstringCache();

  Stash* stash() const override { return const_cast<Stash*>(this); }
  Op::Context* context() const override { return mContext; }
  QString name() const { return mName; }
  FileManager* fileManager() const { return nullptr; }

  // The connection's spec definition of the object type's form; empty for
  // a type that is no form.
  Op::FormDesc formDesc(ObjectType type) const;
  Op::FormDescList* formDescList() const { return descriptors; }

  int maxChangelistFileCount() const { return mMaxChangelistFileCount; }
  int maxSpecListFetchCount() const { return mMaxSpecListFetchCount; }
  // 0 fetches every spec of a list, 1 only one, any other mode at most
  // maxSpecListFetchCount.
  int specListFetchMode() const { return mSpecListFetchMode; }
  void setSpecListFetchMode(int mode) { mSpecListFetchMode = mode; }
  // How many specs a list asks for; 0 is no limit.
  int listFetchCount() const;

  // Announces an update of object; source is not used, a null object
  // announces nothing.
  void sendSignal(Object* source, SignalStatus status, Object* object, const UpdateData& data);

 public slots:
  // A negative count is stored as 0.
  void setMaxChangelistFileCount(int count) { mMaxChangelistFileCount = qMax(0, count); }
  void setMaxSpecListFetchCount(int count) { mMaxSpecListFetchCount = qMax(0, count); }

 signals:
  void objectUpdated(Obj::Object* object);

 private:
  Op::Context* mContext;
  const bool ownsContext;
  const QString mName;
  Op::FormDescList* descriptors;
  int mMaxChangelistFileCount = 1000;
  int mMaxSpecListFetchCount = 100;
  int mSpecListFetchMode = 2;
};

}  // namespace Obj

Q_DECLARE_METATYPE(Obj::Stash::SignalStatus)

#endif

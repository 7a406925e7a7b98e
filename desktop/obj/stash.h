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

  // Announces an update of object; source is not used, a null object
  // announces nothing.
  void sendSignal(Object* source, SignalStatus status, Object* object, const UpdateData& data);

 signals:
  void objectUpdated(Obj::Object* object);

 private:
  Op::Context* mContext;
  const bool ownsContext;
  const QString mName;
  Op::FormDescList* descriptors;
};

}  // namespace Obj

Q_DECLARE_METATYPE(Obj::Stash::SignalStatus)

#endif

/*
 * Keeps one record per object type and answers from it which keys and labels the type has. The
 * first call of instance() fills the table through the Registration functions. Both key queries
 * end in keys(), which reads the stash's spec definition for form types and the Qt meta-object for
 * the rest, then applies the record's callbacks when the keys are for lists.
 */
#include "desktop/obj/objecttyperegistry.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMetaProperty>

#include "desktop/obj/object.h"
#include "desktop/obj/registration.h"
#include "desktop/obj/stash.h"
#include "desktop/op/formdesc.h"

namespace Obj {

ObjectTypeRegistry* ObjectTypeRegistry::instance() {
  static ObjectTypeRegistry* registry = [] {
    static ObjectTypeRegistry r;
    // The registering functions must use the pointer they are given: calling instance() from one
    // would re-enter the initialization of the outer static, which C++ leaves undefined.
    Registration::RegisterFormTypes(&r);
    Registration::RegisterDirectoryType(&r);
    Registration::RegisterFileTypes(&r);
    Registration::RegisterRevisionTypes(&r);
    return &r;
  }();
  return registry;
}

void ObjectTypeRegistry::registerObjectType(const ObjectTypeRecord& record) {
  records.insert(record.type, record);
}

void ObjectTypeRegistry::registerObjectType(ObjectType type, const QMetaObject* meta,
                                            PropertyExclusions exclusions, Additions additions) {
  registerObjectType(ObjectTypeRecord{type, meta, nullptr, exclusions, additions});
}

void ObjectTypeRegistry::registerFormType(ObjectType type, const QMetaObject* meta,
                                          FormExclusions exclusions, Additions additions) {
  registerObjectType(ObjectTypeRecord{type, meta, exclusions, nullptr, additions});
}

ObjectTypeRegistry::ObjectTypeRecord ObjectTypeRegistry::lookupObjectType(ObjectType type) const {
  return records.value(type);
}

QString ObjectTypeRegistry::displayName(ObjectType type, const QString& key) const {
  const ObjectTypeRecord r = lookupObjectType(type);
  if (r.type == UNKNOWN || !r.metaObject) return QString();
  const QByteArray name = (key + QStringLiteral("_p")).toUtf8();
  const int index = r.metaObject->indexOfClassInfo(name.constData());
  if (index < 0) return QString();
  // Class info indexes count through the whole inheritance chain, so a class whose own entries
  // start above the index only inherited this one. With offset 5 and index 3 the walk goes up; it
  // ends at the root class at the latest, whose offset is 0.
  const QMetaObject* owner = r.metaObject;
  while (owner->classInfoOffset() > index) owner = owner->superClass();
  return QCoreApplication::translate(owner->className(), r.metaObject->classInfo(index).value());
}

QStringList ObjectTypeRegistry::propertyKeys(Stash* stash, ObjectType type) const {
  return keys(stash, lookupObjectType(type), false);
}

QStringList ObjectTypeRegistry::propertyKeysForLists(Stash* stash, ObjectType type) const {
  return keys(stash, lookupObjectType(type), true);
}

QStringList ObjectTypeRegistry::keys(Stash* stash, const ObjectTypeRecord& r, bool forLists) const {
  QStringList out;
  if (r.type == UNKNOWN) return out;
  if (Object::IsFormType(r.type)) {
    const Op::FormDesc desc = stash ? stash->formDesc(r.type) : Op::FormDesc();
    const QList<int> excluded = forLists && r.formExclusions ? r.formExclusions(stash) : QList<int>();
    for (const Op::FormDesc::Element& e : desc.elements()) {
      if (e.name().isEmpty()) continue;
      if (forLists && (e.type() == Op::FormDesc::WList || e.type() == Op::FormDesc::LList ||
                       excluded.contains(e.code())))
        continue;
      out.append(e.name());
    }
  } else if (r.metaObject) {
    const QStringList excluded =
        forLists && r.propertyExclusions ? r.propertyExclusions(stash) : QStringList();
    // The count includes inherited properties, so QObject's objectName turns up for each class and
    // is dropped by name.
    for (int i = 0; i < r.metaObject->propertyCount(); ++i) {
      const QString name = QString::fromLatin1(r.metaObject->property(i).name());
      if (name == QLatin1String("objectName") || excluded.contains(name)) continue;
      out.append(name);
    }
  }
  // Reached by form types and others alike; additions end the list and are not compared with the
  // keys before them.
  if (forLists && r.listAdditions) out.append(r.listAdditions(stash));
  return out;
}

}  // namespace Obj

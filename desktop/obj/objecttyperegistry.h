// For each object type, the class that stands for it and what views and
// queries ask of objects they have not seen: the property keys of the
// type, those fit for list columns, and the label of a key. Form types
// take their keys from the connection's spec definition, other types from
// their class's Qt properties. The model's classes are registered when the
// registry is first asked for; a later registration of a type replaces its
// row. GUI thread only.

#ifndef QX_DESKTOP_OBJ_OBJECTTYPEREGISTRY_H
#define QX_DESKTOP_OBJ_OBJECTTYPEREGISTRY_H

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "desktop/obj/objecttype.h"

struct QMetaObject;

namespace Obj {

class Stash;

class ObjectTypeRegistry {
 public:
  // Field codes (form types) or property names (other types) that lists
  // leave out, and keys that lists add; each asked afresh for the store.
  typedef QList<int> (*FormExclusions)(Stash*);
  typedef QStringList (*PropertyExclusions)(Stash*);
  typedef QStringList (*Additions)(Stash*);

  struct ObjectTypeRecord {
    ObjectType type = UNKNOWN;
    const QMetaObject* metaObject = nullptr;
    FormExclusions formExclusions = nullptr;
    PropertyExclusions propertyExclusions = nullptr;
    Additions listAdditions = nullptr;
  };

  static ObjectTypeRegistry* instance();

  // A later record of a type replaces the earlier one.
  void registerObjectType(const ObjectTypeRecord& record);
  void registerObjectType(ObjectType type, const QMetaObject* meta, PropertyExclusions exclusions,
                          Additions additions);
  void registerFormType(ObjectType type, const QMetaObject* meta, FormExclusions exclusions,
                        Additions additions);
  // A record of type UNKNOWN with no class for a type never registered.
  ObjectTypeRecord lookupObjectType(ObjectType type) const;

  // The class information key + "_p", translated in the context of the
  // class that declares it; empty when there is none.
  QString displayName(ObjectType type, const QString& key) const;
  QStringList propertyKeys(Stash* stash, ObjectType type) const;
  QStringList propertyKeysForLists(Stash* stash, ObjectType type) const;

 private:
  ObjectTypeRegistry() = default;
  QStringList keys(Stash* stash, const ObjectTypeRecord& record, bool forLists) const;

  QHash<int, ObjectTypeRecord> records;
};

}  // namespace Obj

#endif

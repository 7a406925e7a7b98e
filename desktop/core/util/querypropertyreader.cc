#include "desktop/core/util/querypropertyreader.h"

#include <QMetaObject>
#include <QMetaProperty>
#include <QObject>

QVariant QObjectQueryPropertyReader::readQueryProperty(const char* name) const {
  return object ? object->property(name) : QVariant();
}

QList<QByteArray> QObjectQueryPropertyReader::propertyNames() const {
  if (!object) return QList<QByteArray>();
  if (staticNames.isEmpty()) {
    const QMetaObject* meta = object->metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i)
      staticNames.append(QByteArray(meta->property(i).name()));
  }
  return staticNames + object->dynamicPropertyNames();
}

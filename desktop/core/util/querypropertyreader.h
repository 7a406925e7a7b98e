// How a filter query sees the object it is evaluated against: a property by
// name and the names of all properties. QObjectQueryPropertyReader reads a
// QObject's Qt properties; it does not own the object, must not outlive it,
// and is used by one thread at a time (its name cache fills unlocked).

#ifndef QX_DESKTOP_CORE_UTIL_QUERYPROPERTYREADER_H
#define QX_DESKTOP_CORE_UTIL_QUERYPROPERTYREADER_H

#include <QByteArray>
#include <QList>
#include <QVariant>

class QObject;

class QueryPropertyReader {
 public:
  virtual ~QueryPropertyReader() = default;
  // name is UTF-8.
  virtual QVariant readQueryProperty(const char* name) const = 0;
  virtual QList<QByteArray> propertyNames() const = 0;
};

class QObjectQueryPropertyReader : public QueryPropertyReader {
 public:
  explicit QObjectQueryPropertyReader(const QObject* object) : object(object) {}

  // Invalid for a null object.
  QVariant readQueryProperty(const char* name) const override;
  // The meta-object's properties (listed once, then cached), followed by the
  // object's current dynamic properties.
  QList<QByteArray> propertyNames() const override;

 private:
  const QObject* object;
  mutable QList<QByteArray> staticNames;
};

#endif

// A named dictionary from key names to typed value objects (the property
// types, or nested lists), written as one "PropertyList" element whose
// children are the values under their keys, sorted. Keys compare
// case-sensitively. A value object belongs to at most one list: storing or
// removing a key deletes the object displaced, and a managed list deletes
// its values when cleared or destroyed. An unmanaged one deletes only the
// values it made itself (typed inserts, setValue, reading XML), which
// nobody else holds. No locking: one thread at a time.

#ifndef QX_DESKTOP_SETTINGS_PROPERTYLIST_H
#define QX_DESKTOP_SETTINGS_PROPERTYLIST_H

#include <QHash>
#include <QSet>
#include <QString>
#include <QVariant>

#include "desktop/settings/properties.h"
#include "desktop/settings/queryproperty.h"
#include "desktop/settings/xmlserializable.h"

// A key inside a group of settings; may be a "/"-separated path.
class PrefsKey : public QString {
 public:
  PrefsKey() = default;
  PrefsKey(const QString& key) : QString(key) {}
  PrefsKey(const char* key) : QString(QString::fromUtf8(key)) {}
};

// The name of a top-level entry (a group) of a settings object.
class GlobalPrefsKey : public QString {
 public:
  GlobalPrefsKey() = default;
  GlobalPrefsKey(const QString& key) : QString(key) {}
  GlobalPrefsKey(const char* key) : QString(QString::fromUtf8(key)) {}
};

namespace XMLPropNames {
extern const char* const PROPERTY;
extern const char* const ISMANAGED;
}  // namespace XMLPropNames

class PropertyList : public XMLSerializable {
 public:
  explicit PropertyList(bool managed = true);
  PropertyList(const QString& name, bool managed);
  ~PropertyList() override;
  PropertyList(const PropertyList&) = delete;
  PropertyList& operator=(const PropertyList&) = delete;

  static QString Tag() { return QStringLiteral("PropertyList"); }
  QDomElement createXMLNode(QDomDocument& document) const override;
  void initFromXMLNode(const QDomElement& element) override;
  QString tag() const override { return Tag(); }
  QString varName() const override { return name; }

  bool isManaged() const { return managed; }
  // Entries with a null value included.
  int count() const { return dictionary.size(); }
  QHash<QString, XMLSerializable*> dict() const { return dictionary; }
  void setDict(const QHash<QString, XMLSerializable*>& dict);
  void clear();

  // Null when the key is absent or holds null.
  XMLSerializable* find(const PrefsKey& key) const;
  void insert(const PrefsKey& key, XMLSerializable* value);
  void insert(const PrefsKey& key, int value) { insertValue(key, value); }
  void insert(const PrefsKey& key, double value) { insertValue(key, value); }
  void insert(const PrefsKey& key, bool value) { insertValue(key, value); }
  void insert(const PrefsKey& key, const QString& value) { insertValue(key, value); }
  // Without it a literal would be stored as a bool.
  void insert(const PrefsKey& key, const char* value) { insertValue(key, QString::fromUtf8(value)); }
  void insert(const PrefsKey& key, const QStringList& value) { insertValue(key, value); }
  void insert(const PrefsKey& key, const QByteArray& value) { insertValue(key, value); }
  void insert(const PrefsKey& key, const QDate& value) { insertValue(key, value); }
  void insert(const PrefsKey& key, const QTime& value) { insertValue(key, value); }
  void insert(const PrefsKey& key, const QSize& value) { insertValue(key, value); }
  void insert(const PrefsKey& key, const QPoint& value) { insertValue(key, value); }
  void insert(const PrefsKey& key, const QRect& value) { insertValue(key, value); }
  void insert(const PrefsKey& key, const QColor& value) { insertValue(key, value); }
  void insert(const PrefsKey& key, const QFont& value) { insertValue(key, value); }
  void insert(const PrefsKey& key, const QRegExp& value) { insertValue(key, value); }
  void insert(const PrefsKey& key, const Query& value) { insertValue(key, value); }
  void remove(const PrefsKey& key);

  // The key's value when its object is of T's property class; else the default.
  template <typename T>
  T findT(const PrefsKey& key, const T& defaultValue) const {
    const auto* property = dynamic_cast<const typename PropertyFor<T>::type*>(find(key));
    return property ? property->mValue : defaultValue;
  }
  int findInt(const PrefsKey& key, int d) const { return findT(key, d); }
  double findDouble(const PrefsKey& key, double d) const { return findT(key, d); }
  bool findBool(const PrefsKey& key, bool d) const { return findT(key, d); }
  QString findString(const PrefsKey& key, const QString& d) const { return findT(key, d); }
  QStringList findStringList(const PrefsKey& key, const QStringList& d) const { return findT(key, d); }
  QByteArray findByteArray(const PrefsKey& key, const QByteArray& d) const { return findT(key, d); }
  QDate findDate(const PrefsKey& key, const QDate& d) const { return findT(key, d); }
  QTime findTime(const PrefsKey& key, const QTime& d) const { return findT(key, d); }
  QSize findSize(const PrefsKey& key, const QSize& d) const { return findT(key, d); }
  QPoint findPoint(const PrefsKey& key, const QPoint& d) const { return findT(key, d); }
  QRect findRect(const PrefsKey& key, const QRect& d) const { return findT(key, d); }
  QColor findColor(const PrefsKey& key, const QColor& d) const { return findT(key, d); }
  QFont findFont(const PrefsKey& key, const QFont& d) const { return findT(key, d); }
  QRegExp findRegExp(const PrefsKey& key, const QRegExp& d) const { return findT(key, d); }
  Query findQuery(const PrefsKey& key, const Query& d) const { return findT(key, d); }

  // Stores a variant by its type; an invalid one stores null (the key stays,
  // out of the XML). A type no property class holds is refused with a
  // debug line and changes nothing.
  void setValue(const PrefsKey& key, const QVariant& value);
  // A variant of the value's type; the default when the key holds nothing,
  // an invalid variant for values that are not plain (lists, queries).
  QVariant value(const PrefsKey& key, const QVariant& defaultValue) const;

  // Same name, keys and the very same value objects.
  bool operator==(const PropertyList& other) const;
  bool operator!=(const PropertyList& other) const { return !(*this == other); }

 private:
  template <typename T>
  void insertValue(const PrefsKey& key, const T& value) {
    XMLSerializable* object = new typename PropertyFor<T>::type(value);
    insert(key, object);
    madeHere.insert(object);
  }

  QHash<QString, XMLSerializable*> dictionary;
  QString name;
  bool managed;
  QSet<const XMLSerializable*> madeHere;
};

#endif

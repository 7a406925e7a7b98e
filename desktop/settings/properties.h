// The leaves of the settings store: one plain value (a number, string, list,
// bytes, date, time, geometry, colour, font or regular expression) wrapped
// as an XMLSerializable whose element's tag is the type's name. A property
// list holds them under its keys and writes each key as the element's
// "varName"; the property itself writes no name. The owner reads and sets
// mValue directly. Values are owned by their list or their creator; GUI
// thread only, like the rest of the store. Reading never fails: missing or
// malformed parts read as the defaults.

#ifndef QX_DESKTOP_SETTINGS_PROPERTIES_H
#define QX_DESKTOP_SETTINGS_PROPERTIES_H

#include <QByteArray>
#include <QColor>
#include <QDate>
#include <QFont>
#include <QPoint>
#include <QRect>
#include <QRegExp>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTime>

#include "desktop/settings/xmlserializable.h"

template <typename T>
inline T PropertyDefault() {
  return T();
}
// A new string property holds the empty string, not the null one.
template <>
inline QString PropertyDefault<QString>() {
  return QString(QLatin1String(""));
}

template <typename T>
class PropertyValue : public XMLSerializable {
 public:
  PropertyValue() : mValue(PropertyDefault<T>()) {}
  explicit PropertyValue(const T& value) : mValue(value) {}
  // The tag in lower case.
  QString varName() const override { return tag().toLower(); }

  T mValue;
};

// The property class of a plain type, for the typed operations of a list.
template <typename T>
struct PropertyFor;

#define QX_DECLARE_PROPERTY(Class, ValueType, TagText)                \
  class Class : public PropertyValue<ValueType> {                     \
   public:                                                            \
    using PropertyValue::PropertyValue;                               \
    static QString Tag() { return QStringLiteral(TagText); }          \
    QDomElement createXMLNode(QDomDocument& document) const override; \
    void initFromXMLNode(const QDomElement& element) override;        \
    QString tag() const override { return Tag(); }                    \
  };                                                                  \
  template <>                                                         \
  struct PropertyFor<ValueType> {                                     \
    typedef Class type;                                               \
  };

QX_DECLARE_PROPERTY(IntProperty, int, "Int")
QX_DECLARE_PROPERTY(DoubleProperty, double, "Double")
QX_DECLARE_PROPERTY(BoolProperty, bool, "Bool")
QX_DECLARE_PROPERTY(StringProperty, QString, "String")
QX_DECLARE_PROPERTY(StringListProperty, QStringList, "StringList")
QX_DECLARE_PROPERTY(ByteArrayProperty, QByteArray, "ByteArray")
QX_DECLARE_PROPERTY(DateProperty, QDate, "Date")
QX_DECLARE_PROPERTY(TimeProperty, QTime, "Time")
QX_DECLARE_PROPERTY(SizeProperty, QSize, "Size")
QX_DECLARE_PROPERTY(PointProperty, QPoint, "Point")
QX_DECLARE_PROPERTY(RectProperty, QRect, "Rect")
QX_DECLARE_PROPERTY(ColorProperty, QColor, "Color")
QX_DECLARE_PROPERTY(FontProperty, QFont, "Font")
QX_DECLARE_PROPERTY(RegExpProperty, QRegExp, "RegExp")

#endif

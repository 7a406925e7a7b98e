// The one XML form of each plain value in the settings files (a boolean,
// number, string, point, size, rectangle, colour, date, time, font, regular
// expression or string list), written as an element of the caller's tag and
// read back with defaults, plus lookups among an element's direct children.
// Tags compare exactly; only direct child elements count. Reading never
// fails: what is missing reads as the default or zero. Stateless.

#ifndef QX_DESKTOP_SETTINGS_XMLUTIL_H
#define QX_DESKTOP_SETTINGS_XMLUTIL_H

#include <QColor>
#include <QDate>
#include <QDomDocument>
#include <QDomElement>
#include <QFont>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QRegExp>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTime>

class XMLUtil {
 public:
  // A new element of the tag holding the value's form, attached nowhere.
  static QDomElement createElement(QDomDocument& document, const QString& tag, const QString& value);
  static QDomElement createElement(QDomDocument& document, const QString& tag, const char* value) {
    return createElement(document, tag, QString::fromUtf8(value));
  }
  static QDomElement createElement(QDomDocument& document, const QString& tag, bool value);
  static QDomElement createElement(QDomDocument& document, const QString& tag, int value);
  static QDomElement createElement(QDomDocument& document, const QString& tag, const QPoint& value);
  static QDomElement createElement(QDomDocument& document, const QString& tag, const QSize& value);
  static QDomElement createElement(QDomDocument& document, const QString& tag, const QRect& value);
  static QDomElement createElement(QDomDocument& document, const QString& tag, const QColor& value);
  static QDomElement createElement(QDomDocument& document, const QString& tag, const QDate& value);
  static QDomElement createElement(QDomDocument& document, const QString& tag, const QTime& value);
  static QDomElement createElement(QDomDocument& document, const QString& tag, const QFont& value);
  static QDomElement createElement(QDomDocument& document, const QString& tag, const QRegExp& value);
  static QDomElement createElement(QDomDocument& document, const QString& tag,
                                   const QStringList& value);

  // The value of the parent's first child element of the tag.
  static void readValue(const QDomElement& parent, const QString& tag, bool& out, bool defaultValue);
  static void readValue(const QDomElement& parent, const QString& tag, int& out, int defaultValue);
  static void readValue(const QDomElement& parent, const QString& tag, QString& out,
                        const QString& defaultValue);
  static void readValue(const QDomElement& parent, const QString& tag, QPoint& out);
  static void readValue(const QDomElement& parent, const QString& tag, QSize& out);
  static void readValue(const QDomElement& parent, const QString& tag, QRect& out);
  static void readValue(const QDomElement& parent, const QString& tag, QColor& out);
  static void readValue(const QDomElement& parent, const QString& tag, QDate& out);
  static void readValue(const QDomElement& parent, const QString& tag, QTime& out);
  static void readValue(const QDomElement& parent, const QString& tag, QFont& out);
  static void readValue(const QDomElement& parent, const QString& tag, QRegExp& out);
  static void readValue(const QDomElement& parent, const QString& tag, QStringList& out);

  // The same forms read from the element itself rather than from a child,
  // for the property types, which write them directly in their own element.
  static void readElement(const QDomElement& element, QPoint& out);
  static void readElement(const QDomElement& element, QSize& out);
  static void readElement(const QDomElement& element, QRect& out);
  static void readElement(const QDomElement& element, QColor& out);
  static void readElement(const QDomElement& element, QDate& out);
  static void readElement(const QDomElement& element, QTime& out);
  static void readElement(const QDomElement& element, QFont& out);
  static void readElement(const QDomElement& element, QRegExp& out);
  // Appends the text of every child element, whatever its tag.
  static void appendChildTexts(const QDomElement& element, QStringList& out);
  // The element's text, empty (never null) when it has none.
  static QString text(const QDomElement& element);

  static QDomElement childElementForTagName(const QDomElement& parent, const QString& tag);
  static void findNode(const QDomElement& parent, const QString& tag, QDomElement& out);
  static bool containsProperty(const QDomElement& parent, const QString& tag);
  static QList<QDomElement> immediateChildElementsByTagName(const QDomElement& parent,
                                                            const QString& tag);
  static void removeElement(QDomElement& parent, const QString& tag);

  // The word of the five named font weights; empty for any other weight.
  static QString fontWeightWord(int weight);
  // 50 for any word but "Light", "Bold", "DemiBold" and "Black".
  static int fontWeight(const QString& word);
};

#endif

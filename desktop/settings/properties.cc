/*
 * Converts property values to XML elements and back, and registers the property factories with
 * XMLManager before main. A class's createXMLNode and initFromXMLNode must agree on the text form,
 * since what one writes the other reads into mValue.
 */
#include "desktop/settings/properties.h"

#include "desktop/settings/queryproperty.h"
#include "desktop/settings/xmlmanager.h"
#include "desktop/settings/xmlutil.h"

namespace {

// The property types' factories, registered before main.
struct Registration {
  // This runs during static initialization, so XMLManager's registry must be usable before other
  // files' static objects are sure to exist.
  Registration() {
    XMLManager::registerFactory<ByteArrayProperty>();
    XMLManager::registerFactory<IntProperty>();
    XMLManager::registerFactory<DoubleProperty>();
    XMLManager::registerFactory<BoolProperty>();
    XMLManager::registerFactory<StringProperty>();
    XMLManager::registerFactory<StringListProperty>();
    XMLManager::registerFactory<ColorProperty>();
    XMLManager::registerFactory<DateProperty>();
    XMLManager::registerFactory<FontProperty>();
    XMLManager::registerFactory<PointProperty>();
    XMLManager::registerFactory<RectProperty>();
    XMLManager::registerFactory<RegExpProperty>();
    XMLManager::registerFactory<SizeProperty>();
    XMLManager::registerFactory<TimeProperty>();
    XMLManager::registerFactory<QueryProperty>();
  }
} registration;

}  // namespace

// Values with a text form of XMLUtil's, written in the property's own element.
#define QX_PROPERTY_AS_XMLUTIL_FORM(Class)                                 \
  QDomElement Class::createXMLNode(QDomDocument& document) const {         \
    return XMLUtil::createElement(document, Tag(), mValue);                \
  }                                                                        \
  void Class::initFromXMLNode(const QDomElement& element) { XMLUtil::readElement(element, mValue); }

// The type of mValue picks the XMLUtil overloads, so a class added here needs a createElement and
// a readElement that accept its value type.
QX_PROPERTY_AS_XMLUTIL_FORM(DateProperty)
QX_PROPERTY_AS_XMLUTIL_FORM(TimeProperty)
QX_PROPERTY_AS_XMLUTIL_FORM(SizeProperty)
QX_PROPERTY_AS_XMLUTIL_FORM(PointProperty)
QX_PROPERTY_AS_XMLUTIL_FORM(RectProperty)
QX_PROPERTY_AS_XMLUTIL_FORM(ColorProperty)
QX_PROPERTY_AS_XMLUTIL_FORM(FontProperty)
QX_PROPERTY_AS_XMLUTIL_FORM(RegExpProperty)

QDomElement IntProperty::createXMLNode(QDomDocument& document) const {
  return XMLUtil::createElement(document, Tag(), mValue);
}
void IntProperty::initFromXMLNode(const QDomElement& element) {
  // Base 10 is fixed, so "010" reads as 10 and "0x10" is not a number; text that fails to parse
  // gives 0.
  mValue = element.text().toInt(nullptr, 10);
}

QDomElement DoubleProperty::createXMLNode(QDomDocument& document) const {
  // Six significant digits are kept: 1234567.0 is written as "1.23457e+06" and reads back as
  // 1234570.
  return XMLUtil::createElement(document, Tag(), QString::number(mValue, 'g', 6));
}
void DoubleProperty::initFromXMLNode(const QDomElement& element) { mValue = element.text().toDouble(); }

QDomElement BoolProperty::createXMLNode(QDomDocument& document) const {
  return XMLUtil::createElement(document, Tag(), mValue);
}
void BoolProperty::initFromXMLNode(const QDomElement& element) {
  // The match is exact: "True", "1" and empty text all read as false.
  mValue = element.text() == QLatin1String("true");
}

QDomElement StringProperty::createXMLNode(QDomDocument& document) const {
  return XMLUtil::createElement(document, Tag(), mValue);
}
void StringProperty::initFromXMLNode(const QDomElement& element) { mValue = XMLUtil::text(element); }

QDomElement StringListProperty::createXMLNode(QDomDocument& document) const {
  QDomElement element = document.createElement(Tag());
  // Each string gets its own child under StringProperty's tag, so an empty list becomes an element
  // without children.
  for (const QString& s : mValue)
    element.appendChild(XMLUtil::createElement(document, StringProperty::Tag(), s));
  return element;
}
// Appends: a new property starts empty.
void StringListProperty::initFromXMLNode(const QDomElement& element) {
  XMLUtil::appendChildTexts(element, mValue);
}

QDomElement ByteArrayProperty::createXMLNode(QDomDocument& document) const {
  // Base64 lets bytes that XML text cannot hold, such as zero, survive: the bytes 00 FF become
  // "AP8=".
  return XMLUtil::createElement(document, Tag(), QString::fromLatin1(mValue.toBase64()));
}
// Characters outside the Base64 alphabet are skipped.
void ByteArrayProperty::initFromXMLNode(const QDomElement& element) {
  mValue = QByteArray::fromBase64(element.text().toLatin1());
}

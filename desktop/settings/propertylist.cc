#include "desktop/settings/propertylist.h"

#include <QDebug>
#include <algorithm>

#include "desktop/settings/xmlmanager.h"

namespace XMLPropNames {
const char* const PROPERTY = "Property";
const char* const ISMANAGED = "IsManaged";
}  // namespace XMLPropNames

namespace {

const char kVarName[] = "varName";

struct Registration {
  Registration() { XMLManager::registerFactory<PropertyList>(); }
} registration;

}  // namespace

PropertyList::PropertyList(bool managed) : managed(managed) {}

PropertyList::PropertyList(const QString& name, bool managed) : name(name), managed(managed) {}

PropertyList::~PropertyList() { clear(); }

void PropertyList::setDict(const QHash<QString, XMLSerializable*>& dict) {
  clear();
  dictionary = dict;
}

void PropertyList::clear() {
  for (XMLSerializable* value : qAsConst(dictionary))
    if (managed || madeHere.contains(value)) delete value;
  dictionary.clear();
  madeHere.clear();
}

XMLSerializable* PropertyList::find(const PrefsKey& key) const { return dictionary.value(key); }

void PropertyList::insert(const PrefsKey& key, XMLSerializable* value) {
  XMLSerializable* previous = dictionary.value(key);
  dictionary.insert(key, value);
  if (previous && previous != value) {
    madeHere.remove(previous);
    delete previous;
  }
}

void PropertyList::remove(const PrefsKey& key) {
  XMLSerializable* value = dictionary.take(key);
  madeHere.remove(value);
  delete value;
}

void PropertyList::setValue(const PrefsKey& key, const QVariant& value) {
  switch (static_cast<int>(value.type())) {
    case QVariant::Invalid: insert(key, static_cast<XMLSerializable*>(nullptr)); break;
    case QVariant::Int: insert(key, value.toInt()); break;
    case QVariant::Double: insert(key, value.toDouble()); break;
    case QVariant::Bool: insert(key, value.toBool()); break;
    case QVariant::String: insert(key, value.toString()); break;
    case QVariant::StringList: insert(key, value.toStringList()); break;
    case QVariant::ByteArray: insert(key, value.toByteArray()); break;
    case QVariant::Date: insert(key, value.toDate()); break;
    case QVariant::Time: insert(key, value.toTime()); break;
    case QVariant::Size: insert(key, value.toSize()); break;
    case QVariant::Point: insert(key, value.toPoint()); break;
    case QVariant::Rect: insert(key, value.toRect()); break;
    case QVariant::Color: insert(key, value.value<QColor>()); break;
    case QVariant::Font: insert(key, value.value<QFont>()); break;
    case QVariant::RegExp: insert(key, value.toRegExp()); break;
    default:
      qDebug() << "Unsupported QVariant type=" << value.typeName() << "in PropertyList::setValue()";
      break;
  }
}

QVariant PropertyList::value(const PrefsKey& key, const QVariant& defaultValue) const {
  const XMLSerializable* object = find(key);
  if (!object) return defaultValue;
  const QString tag = object->tag();
  if (tag == IntProperty::Tag()) return findInt(key, 0);
  if (tag == DoubleProperty::Tag()) return findDouble(key, 0);
  if (tag == BoolProperty::Tag()) return findBool(key, false);
  if (tag == StringProperty::Tag()) return findString(key, QString());
  if (tag == StringListProperty::Tag()) return findStringList(key, QStringList());
  if (tag == ColorProperty::Tag()) return findColor(key, QColor());
  if (tag == DateProperty::Tag()) return findDate(key, QDate());
  if (tag == FontProperty::Tag()) return findFont(key, QFont());
  if (tag == PointProperty::Tag()) return findPoint(key, QPoint());
  if (tag == RectProperty::Tag()) return findRect(key, QRect());
  if (tag == RegExpProperty::Tag()) return findRegExp(key, QRegExp());
  if (tag == TimeProperty::Tag()) return findTime(key, QTime());
  if (tag == SizeProperty::Tag()) return findSize(key, QSize());
  if (tag == ByteArrayProperty::Tag()) return findByteArray(key, QByteArray());
  return QVariant();
}

bool PropertyList::operator==(const PropertyList& other) const {
  if (count() != other.count() || name != other.name) return false;
  QStringList keys = dictionary.keys(), otherKeys = other.dictionary.keys();
  std::sort(keys.begin(), keys.end());
  std::sort(otherKeys.begin(), otherKeys.end());
  if (keys != otherKeys) return false;
  for (const QString& key : keys)
    if (dictionary.value(key) != other.dictionary.value(key)) return false;
  return true;
}

QDomElement PropertyList::createXMLNode(QDomDocument& document) const {
  QDomElement element = document.createElement(Tag());
  element.setAttribute(QLatin1String(kVarName), name);
  element.setAttribute(QLatin1String(XMLPropNames::ISMANAGED),
                       QLatin1String(managed ? "TRUE" : "FALSE"));
  QStringList keys = dictionary.keys();
  std::sort(keys.begin(), keys.end());
  for (const QString& key : keys) {
    const XMLSerializable* value = dictionary.value(key);
    if (!value) continue;
    QDomElement child = value->createXMLNode(document);
    if (child.isNull()) continue;
    child.setAttribute(QLatin1String(kVarName), key);
    element.appendChild(child);
  }
  return element;
}

void PropertyList::initFromXMLNode(const QDomElement& element) {
  clear();
  name = element.attribute(QLatin1String(kVarName));
  managed = element.attribute(QLatin1String(XMLPropNames::ISMANAGED), QStringLiteral("TRUE")) ==
            QLatin1String("TRUE");
  if (element.tagName() != Tag()) return;
  for (QDomNode child = element.firstChild(); !child.isNull(); child = child.nextSibling()) {
    QDomNode entry = child;
    if (child.isElement() && child.nodeName() == QLatin1String(XMLPropNames::PROPERTY))
      entry = child.firstChild();
    if (!entry.isElement()) continue;
    const QDomElement entryElement = entry.toElement();
    XMLSerializable* value = XMLManager::createObject(entryElement);
    if (!value) continue;
    insert(entryElement.attribute(QLatin1String(kVarName)), value);
    madeHere.insert(value);
  }
}

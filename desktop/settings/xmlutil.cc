#include "desktop/settings/xmlutil.h"

#include <initializer_list>
#include <utility>
#include <vector>

#include "desktop/core/util/stringutil.h"

namespace {

struct WeightWord {
  int weight;
  const char* word;
};

const WeightWord kWeights[] = {{QFont::Light, "Light"},
                               {QFont::Normal, "Normal"},
                               {QFont::DemiBold, "DemiBold"},
                               {QFont::Bold, "Bold"},
                               {QFont::Black, "Black"}};

// An element of integer parts, in the given order.
QDomElement IntParts(QDomDocument& document, const QString& tag,
                     std::initializer_list<std::pair<const char*, int>> parts) {
  QDomElement element = document.createElement(tag);
  for (const auto& part : parts)
    element.appendChild(XMLUtil::createElement(document, QLatin1String(part.first), part.second));
  return element;
}

// The integer parts of an element, 0 where missing.
std::vector<int> ReadInts(const QDomElement& element, std::initializer_list<const char*> tags) {
  std::vector<int> values;
  for (const char* tag : tags) {
    int value;
    XMLUtil::readValue(element, QLatin1String(tag), value, 0);
    values.push_back(value);
  }
  return values;
}

}  // namespace

QString XMLUtil::fontWeightWord(int weight) {
  for (const WeightWord& w : kWeights)
    if (w.weight == weight) return QString::fromLatin1(w.word);
  return QString();
}

int XMLUtil::fontWeight(const QString& word) {
  // "Normal" is the fall-back anyway.
  for (const WeightWord& w : kWeights)
    if (word == QLatin1String(w.word)) return w.weight;
  return QFont::Normal;
}

QDomElement XMLUtil::createElement(QDomDocument& document, const QString& tag, const QString& value) {
  QDomElement element = document.createElement(tag);
  if (!value.isEmpty()) element.appendChild(document.createTextNode(value));
  return element;
}

QDomElement XMLUtil::createElement(QDomDocument& document, const QString& tag, bool value) {
  return createElement(document, tag, QString::fromLatin1(value ? "true" : "false"));
}

QDomElement XMLUtil::createElement(QDomDocument& document, const QString& tag, int value) {
  return createElement(document, tag, QString::number(value));
}

QDomElement XMLUtil::createElement(QDomDocument& document, const QString& tag, const QPoint& value) {
  return IntParts(document, tag, {{"x", value.x()}, {"y", value.y()}});
}

QDomElement XMLUtil::createElement(QDomDocument& document, const QString& tag, const QSize& value) {
  return IntParts(document, tag, {{"width", value.width()}, {"height", value.height()}});
}

QDomElement XMLUtil::createElement(QDomDocument& document, const QString& tag, const QRect& value) {
  QDomElement element = document.createElement(tag);
  element.appendChild(createElement(document, QStringLiteral("topLeft"), value.topLeft()));
  element.appendChild(createElement(document, QStringLiteral("bottomRight"), value.bottomRight()));
  return element;
}

QDomElement XMLUtil::createElement(QDomDocument& document, const QString& tag, const QColor& value) {
  return IntParts(document, tag, {{"red", value.red()}, {"green", value.green()}, {"blue", value.blue()}});
}

QDomElement XMLUtil::createElement(QDomDocument& document, const QString& tag, const QDate& value) {
  return IntParts(document, tag, {{"year", value.year()}, {"month", value.month()}, {"day", value.day()}});
}

QDomElement XMLUtil::createElement(QDomDocument& document, const QString& tag, const QTime& value) {
  QDomElement element = IntParts(document, tag, {{"hour", value.hour()}, {"minute", value.minute()}});
  if (value.second() != 0)
    element.appendChild(createElement(document, QStringLiteral("second"), value.second()));
  if (value.msec() != 0)
    element.appendChild(createElement(document, QStringLiteral("msec"), value.msec()));
  return element;
}

QDomElement XMLUtil::createElement(QDomDocument& document, const QString& tag, const QFont& value) {
  QDomElement element = document.createElement(tag);
  element.appendChild(createElement(document, QStringLiteral("family"), value.family()));
  element.appendChild(createElement(document, QStringLiteral("pointSize"), value.pointSize()));
  const QString weight = fontWeightWord(value.weight());
  if (!weight.isEmpty()) element.appendChild(createElement(document, QStringLiteral("weight"), weight));
  element.appendChild(
      createElement(document, QStringLiteral("italic"), value.style() != QFont::StyleNormal));
  return element;
}

QDomElement XMLUtil::createElement(QDomDocument& document, const QString& tag, const QRegExp& value) {
  QDomElement element = document.createElement(tag);
  element.appendChild(createElement(document, QStringLiteral("pattern"), value.pattern()));
  element.appendChild(createElement(document, QStringLiteral("caseSensitive"),
                                    value.caseSensitivity() == Qt::CaseSensitive));
  element.appendChild(
      createElement(document, QStringLiteral("wildcard"), value.patternSyntax() == QRegExp::Wildcard));
  return element;
}

QDomElement XMLUtil::createElement(QDomDocument& document, const QString& tag,
                                   const QStringList& value) {
  QDomElement element = document.createElement(tag);
  for (const QString& item : value)
    element.appendChild(createElement(document, QStringLiteral("item"), item));
  return element;
}

QString XMLUtil::text(const QDomElement& element) {
  const QString t = element.text();
  return t.isNull() ? QString(QLatin1String("")) : t;
}

void XMLUtil::readValue(const QDomElement& parent, const QString& tag, bool& out, bool defaultValue) {
  const QDomElement child = childElementForTagName(parent, tag);
  out = child.isNull() ? defaultValue : child.text() == QLatin1String("true");
}

void XMLUtil::readValue(const QDomElement& parent, const QString& tag, int& out, int defaultValue) {
  const QDomElement child = childElementForTagName(parent, tag);
  out = child.isNull() ? defaultValue : child.text().toInt(nullptr, 10);
}

void XMLUtil::readValue(const QDomElement& parent, const QString& tag, QString& out,
                        const QString& defaultValue) {
  const QDomElement child = childElementForTagName(parent, tag);
  out = child.isNull() ? defaultValue : text(child);
}

void XMLUtil::readValue(const QDomElement& parent, const QString& tag, QPoint& out) {
  readElement(childElementForTagName(parent, tag), out);
}
void XMLUtil::readValue(const QDomElement& parent, const QString& tag, QSize& out) {
  readElement(childElementForTagName(parent, tag), out);
}
void XMLUtil::readValue(const QDomElement& parent, const QString& tag, QRect& out) {
  readElement(childElementForTagName(parent, tag), out);
}
void XMLUtil::readValue(const QDomElement& parent, const QString& tag, QColor& out) {
  readElement(childElementForTagName(parent, tag), out);
}
void XMLUtil::readValue(const QDomElement& parent, const QString& tag, QDate& out) {
  readElement(childElementForTagName(parent, tag), out);
}
void XMLUtil::readValue(const QDomElement& parent, const QString& tag, QTime& out) {
  readElement(childElementForTagName(parent, tag), out);
}
void XMLUtil::readValue(const QDomElement& parent, const QString& tag, QFont& out) {
  readElement(childElementForTagName(parent, tag), out);
}
void XMLUtil::readValue(const QDomElement& parent, const QString& tag, QRegExp& out) {
  readElement(childElementForTagName(parent, tag), out);
}

void XMLUtil::readValue(const QDomElement& parent, const QString& tag, QStringList& out) {
  out.clear();
  appendChildTexts(childElementForTagName(parent, tag), out);
}

void XMLUtil::readElement(const QDomElement& element, QPoint& out) {
  const std::vector<int> v = ReadInts(element, {"x", "y"});
  out = QPoint(v[0], v[1]);
}

void XMLUtil::readElement(const QDomElement& element, QSize& out) {
  const std::vector<int> v = ReadInts(element, {"width", "height"});
  out = QSize(v[0], v[1]);
}

void XMLUtil::readElement(const QDomElement& element, QRect& out) {
  QPoint topLeft, bottomRight;
  readValue(element, QStringLiteral("topLeft"), topLeft);
  readValue(element, QStringLiteral("bottomRight"), bottomRight);
  out = QRect(topLeft, bottomRight);
}

void XMLUtil::readElement(const QDomElement& element, QColor& out) {
  const std::vector<int> v = ReadInts(element, {"red", "green", "blue"});
  out = QColor(v[0], v[1], v[2], 255);
}

void XMLUtil::readElement(const QDomElement& element, QDate& out) {
  const std::vector<int> v = ReadInts(element, {"year", "month", "day"});
  out = QDate(v[0], v[1], v[2]);
}

void XMLUtil::readElement(const QDomElement& element, QTime& out) {
  const std::vector<int> v = ReadInts(element, {"hour", "minute", "second", "msec"});
  out = QTime(v[0], v[1], v[2], v[3]);
}

void XMLUtil::readElement(const QDomElement& element, QFont& out) {
  QString family, weight;
  int pointSize;
  bool italic;
  readValue(element, QStringLiteral("family"), family, QString());
  readValue(element, QStringLiteral("pointSize"), pointSize, 0);
  readValue(element, QStringLiteral("weight"), weight, QString());
  readValue(element, QStringLiteral("italic"), italic, false);
  out = QFont(family, pointSize, fontWeight(weight), italic);
}

void XMLUtil::readElement(const QDomElement& element, QRegExp& out) {
  QString pattern;
  bool caseSensitive, wildcard;
  readValue(element, QStringLiteral("pattern"), pattern, QString());
  readValue(element, QStringLiteral("caseSensitive"), caseSensitive, false);
  readValue(element, QStringLiteral("wildcard"), wildcard, false);
  out.setPattern(pattern);
  out.setCaseSensitivity(CoreStringUtil::ToCaseSensitivity(caseSensitive));
  out.setPatternSyntax(wildcard ? QRegExp::Wildcard : QRegExp::RegExp);
}

void XMLUtil::appendChildTexts(const QDomElement& element, QStringList& out) {
  for (QDomElement child = element.firstChildElement(); !child.isNull();
       child = child.nextSiblingElement())
    out.append(text(child));
}

QDomElement XMLUtil::childElementForTagName(const QDomElement& parent, const QString& tag) {
  // Qt takes an empty tag for "any"; no element has an empty tag.
  return tag.isEmpty() ? QDomElement() : parent.firstChildElement(tag);
}

void XMLUtil::findNode(const QDomElement& parent, const QString& tag, QDomElement& out) {
  out = childElementForTagName(parent, tag);
}

bool XMLUtil::containsProperty(const QDomElement& parent, const QString& tag) {
  return !childElementForTagName(parent, tag).isNull();
}

QList<QDomElement> XMLUtil::immediateChildElementsByTagName(const QDomElement& parent,
                                                            const QString& tag) {
  QList<QDomElement> list;
  for (QDomElement child = childElementForTagName(parent, tag); !child.isNull();
       child = child.nextSiblingElement(tag))
    list.append(child);
  return list;
}

void XMLUtil::removeElement(QDomElement& parent, const QString& tag) {
  const QDomElement child = childElementForTagName(parent, tag);
  if (!child.isNull()) parent.removeChild(child);
}

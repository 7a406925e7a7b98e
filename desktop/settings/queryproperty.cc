#include "desktop/settings/queryproperty.h"

#include <QBuffer>
#include <QDataStream>
#include <QMetaType>

#include "desktop/core/util/stringtable.h"
#include "desktop/settings/propertylist.h"
#include "desktop/settings/xmlutil.h"

namespace {

StringTableT<Query::Type> queryTypes;
StringTableT<Query::CompoundType> compoundTypes;
StringTableT<Query::ComparisonType> comparisons;
StringTableT<Query::ComparisonModifier> modifiers;
StringTableT<Qt::CaseSensitivity> caseSensitivities;
StringTableT<QueryExpression::Type> expressionTypes;
bool queryTablesBuilt = false;
bool expressionTableBuilt = false;

const char kType[] = "type";
const char kValue[] = "value";
const char kMetaData[] = "metaData";
const char kRawBytes[] = "rawBytes";

QString Word(const StringTable& table, int value) { return table.get(value); }

// The number of a child's word; 0 (the table's first) for any other word.
int ChildNumber(const StringTable& table, const QDomElement& parent, const char* tag) {
  return table.get(XMLUtil::text(XMLUtil::childElementForTagName(parent, QLatin1String(tag))));
}

void AppendWord(QDomDocument& document, QDomElement& host, const char* tag, const QString& word) {
  host.appendChild(XMLUtil::createElement(document, QLatin1String(tag), word));
}

// An operand written under another element name; nothing when it cannot be.
void AppendExpression(QDomDocument& document, QDomElement& host, const char* tag,
                      const QueryExpression& expression) {
  QDomElement element = QueryExpressionProperty(expression).createXMLNode(document);
  if (element.isNull()) return;
  element.setTagName(QLatin1String(tag));
  host.appendChild(element);
}

QueryExpression ReadExpression(const QDomElement& element) {
  QueryExpressionProperty property;
  property.initFromXMLNode(element);
  return property.mValue;
}

}  // namespace

void QueryProperty::BuildTables() {
  if (queryTablesBuilt) return;
  queryTypes.put(Query::TypeCompound, "compound");
  queryTypes.put(Query::TypeComparison, "comparison");
  compoundTypes.put(Query::CompoundTypeAnd, "and");
  compoundTypes.put(Query::CompoundTypeOr, "or");
  const char* const comparisonWords[] = {"equalTo",     "lessThan",         "lessThanOrEqualTo",
                                         "greaterThan", "greaterThanOrEqualTo", "between",
                                         "beginsWith",  "endsWith",         "contains",
                                         "matchesQXFileSyntax"};
  for (int i = 0; i < Query::ComparisonTypeCount; ++i) comparisons.put(i, comparisonWords[i]);
  modifiers.put(Query::ComparisonModifierAll, "all");
  modifiers.put(Query::ComparisonModifierAny, "any");
  caseSensitivities.put(Qt::CaseInsensitive, "caseInsensitive");
  caseSensitivities.put(Qt::CaseSensitive, "caseSensitive");
  queryTablesBuilt = true;
}

void QueryExpressionProperty::BuildTables() {
  if (expressionTableBuilt) return;
  expressionTypes.put(QueryExpression::TypeConstantValue, "constantValue");
  expressionTypes.put(QueryExpression::TypePropertyName, "propertyName");
  expressionTypes.put(QueryExpression::TypeVariableName, "variableName");
  expressionTypes.put(QueryExpression::TypeAggregate, "aggregate");
  expressionTableBuilt = true;
}

bool QueryExpressionProperty::IsRawBytesType(int typeId) {
  return typeId >= QMetaType::User && QMetaType::isRegistered(typeId);
}

QDomElement QueryProperty::createXMLNode(QDomDocument& document) const {
  QDomElement element = document.createElement(Tag());
  writeQueryToElement(mValue, element);
  return element;
}

void QueryProperty::initFromXMLNode(const QDomElement& element) {
  mValue = readQueryFromElement(element);
}

void QueryProperty::writeQueryToElement(const Query& query, QDomElement& host) {
  BuildTables();
  QDomDocument document = host.ownerDocument();
  AppendWord(document, host, kType, Word(queryTypes, query.type()));
  if (query.isEmpty()) return;
  host.appendChild(XMLUtil::createElement(document, QStringLiteral("negatesResult"),
                                          query.negatesResult()));
  if (query.type() == Query::TypeCompound) {
    AppendWord(document, host, "compoundType", Word(compoundTypes, query.compoundType()));
    QDomElement subQueries = document.createElement(QStringLiteral("subQueries"));
    for (const Query& sub : query.subQueries()) {
      QDomElement element = document.createElement(Tag());
      writeQueryToElement(sub, element);
      subQueries.appendChild(element);
    }
    host.appendChild(subQueries);
  } else if (query.type() == Query::TypeComparison) {
    AppendExpression(document, host, "leftExpression", query.leftExpression());
    AppendWord(document, host, "comparison", Word(comparisons, query.comparison()));
    AppendWord(document, host, "comparisonModifier", Word(modifiers, query.comparisonModifier()));
    AppendWord(document, host, "caseSensitivity", Word(caseSensitivities, query.caseSensitivity()));
    AppendExpression(document, host, "rightExpression", query.rightExpression());
  }
  const QHash<QString, QVariant> metaData = query.metaData();
  if (!metaData.isEmpty()) {
    PropertyList list(QLatin1String(kMetaData), true);
    for (auto it = metaData.constBegin(); it != metaData.constEnd(); ++it)
      list.setValue(it.key(), it.value());
    host.appendChild(list.createXMLNode(document));
  }
}

Query QueryProperty::readQueryFromElement(const QDomElement& element) {
  BuildTables();
  if (!XMLUtil::containsProperty(element, QLatin1String(kType))) {
    qWarning("Can't read element named '%s' from query. Returning null Query.", kType);
    return Query();
  }
  Query query;
  query.setType(static_cast<Query::Type>(ChildNumber(queryTypes, element, kType)));
  bool negates;
  XMLUtil::readValue(element, QStringLiteral("negatesResult"), negates, false);
  query.setNegatesResult(negates);

  if (query.type() == Query::TypeCompound) {
    if (XMLUtil::containsProperty(element, QStringLiteral("compoundType")))
      query.setCompoundType(
          static_cast<Query::CompoundType>(ChildNumber(compoundTypes, element, "compoundType")));
    const QDomElement subQueries = XMLUtil::childElementForTagName(element, QStringLiteral("subQueries"));
    for (const QDomElement& child : XMLUtil::immediateChildElementsByTagName(subQueries, Tag())) {
      const Query sub = readQueryFromElement(child);
      if (!sub.isEmpty()) query << sub;
    }
    if (query.subQueries().isEmpty()) return Query();
  } else {
    const QDomElement left = XMLUtil::childElementForTagName(element, QStringLiteral("leftExpression"));
    // Counts as empty; the caller drops it.
    if (left.isNull()) return query;
    query.setLeftExpression(ReadExpression(left));
    if (XMLUtil::containsProperty(element, QStringLiteral("comparison")))
      query.setComparison(
          static_cast<Query::ComparisonType>(ChildNumber(comparisons, element, "comparison")));
    if (XMLUtil::containsProperty(element, QStringLiteral("comparisonModifier")))
      query.setComparisonModifier(static_cast<Query::ComparisonModifier>(
          ChildNumber(modifiers, element, "comparisonModifier")));
    if (XMLUtil::containsProperty(element, QStringLiteral("caseSensitivity")))
      query.setCaseSensitivity(
          static_cast<Qt::CaseSensitivity>(ChildNumber(caseSensitivities, element, "caseSensitivity")));
    const QDomElement right = XMLUtil::childElementForTagName(element, QStringLiteral("rightExpression"));
    query.setRightExpression(right.isNull() ? QueryExpression() : ReadExpression(right));
  }

  for (QDomElement child = element.firstChildElement(); !child.isNull();
       child = child.nextSiblingElement()) {
    if (child.attribute(QStringLiteral("varName")) != QLatin1String(kMetaData)) continue;
    PropertyList list;
    list.initFromXMLNode(child);
    if (list.count() > 0) {
      QHash<QString, QVariant> metaData;
      for (auto it = list.dict().constBegin(); it != list.dict().constEnd(); ++it)
        metaData.insert(it.key(), list.value(it.key(), QVariant()));
      query.setMetaData(metaData);
    }
    break;
  }
  return query.isEmpty() ? Query() : query;
}

QDomElement QueryExpressionProperty::createXMLNode(QDomDocument& document) const {
  BuildTables();
  QDomElement element = document.createElement(Tag());
  AppendWord(document, element, kType, Word(expressionTypes, mValue.type()));
  if (mValue.type() == QueryExpression::TypeAggregate) {
    QDomElement aggregate = document.createElement(QStringLiteral("aggregate"));
    for (const QueryExpression& member : mValue.value<QueryExpressionList>()) {
      const QDomElement child = QueryExpressionProperty(member).createXMLNode(document);
      if (!child.isNull()) aggregate.appendChild(child);
    }
    element.appendChild(aggregate);
    return element;
  }

  const QVariant value = mValue.value();
  QString text;
  bool raw = false;
  if (value.canConvert<QString>()) {
    text = value.toString();
  } else {
    QByteArray bytes;
    bool saved = false;
    if (IsRawBytesType(value.userType())) {
      QDataStream stream(&bytes, QIODevice::WriteOnly);
      saved = QMetaType::save(stream, value.userType(), value.constData());
    }
    if (!saved) {
      const char* name = value.typeName() ? value.typeName() : "";
      qWarning(
          "Can't convert type '%s' to a string and no stream operators are registered to convert it "
          "to bytes.\n   Call qRegisterMetaTypeStreamOperators<%s>(\"%s\").",
          name, name, name);
      return QDomElement();
    }
    text = QString::fromLatin1(bytes.toBase64());
    raw = true;
  }
  QDomElement valueElement = XMLUtil::createElement(document, QLatin1String(kValue), text);
  valueElement.setAttribute(QLatin1String(kType), QString::fromLatin1(value.typeName()));
  if (raw) valueElement.setAttribute(QStringLiteral("format"), QLatin1String(kRawBytes));
  element.appendChild(valueElement);
  element.appendChild(XMLUtil::createElement(document, QStringLiteral("allowEmpty"), mValue.allowEmpty()));
  return element;
}

void QueryExpressionProperty::initFromXMLNode(const QDomElement& element) {
  BuildTables();
  if (!XMLUtil::containsProperty(element, QLatin1String(kType))) {
    qWarning("Can't read element named '%s' from QueryExpression. Bailing.", kType);
    mValue = QueryExpression();
    return;
  }
  const QString typeWord = XMLUtil::text(XMLUtil::childElementForTagName(element, QLatin1String(kType)));
  const auto type = static_cast<QueryExpression::Type>(expressionTypes.get(typeWord));
  QVariant value;
  bool allowEmpty = true;

  if (type == QueryExpression::TypeAggregate) {
    QueryExpressionList members;
    const QDomElement aggregate = XMLUtil::childElementForTagName(element, QStringLiteral("aggregate"));
    for (const QDomElement& child : XMLUtil::immediateChildElementsByTagName(aggregate, Tag()))
      members.append(ReadExpression(child));
    value = QVariant::fromValue(members);
  } else {
    const QDomElement valueElement = XMLUtil::childElementForTagName(element, QLatin1String(kValue));
    if (valueElement.isNull()) {
      qWarning("Can't read contents of <%s> for QueryExpression of type: '%s'. Bailing.", kValue,
               qPrintable(typeWord));
    } else {
      QString typeName = valueElement.attribute(QLatin1String(kType));
      if (!valueElement.hasAttribute(QLatin1String(kType))) {
        qWarning("Can't read attribute named '%s' in QueryExpression of type: '%s'. Assuming QString.",
                 kType, qPrintable(typeWord));
        typeName = QStringLiteral("QString");
      }
      const int typeId = QMetaType::type(typeName.toLatin1().constData());
      const QString text = XMLUtil::text(valueElement);
      if (valueElement.attribute(QStringLiteral("format")) == QLatin1String(kRawBytes)) {
        if (IsRawBytesType(typeId)) {
          const QByteArray bytes = QByteArray::fromBase64(text.toLatin1());
          QDataStream stream(bytes);
          void* object = QMetaType::create(typeId);
          if (object && QMetaType::load(stream, typeId, object) && stream.status() == QDataStream::Ok)
            value = QVariant(typeId, object);
          QMetaType::destroy(typeId, object);
        }
      } else if (typeId != QMetaType::UnknownType) {
        value = QVariant(text);
        value.convert(typeId);
      }
      XMLUtil::readValue(element, QStringLiteral("allowEmpty"), allowEmpty, false);
    }
  }
  mValue = QueryExpression(type, value, allowEmpty);
}

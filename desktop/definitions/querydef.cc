#include "desktop/definitions/querydef.h"

#include "desktop/settings/queryproperty.h"
#include "desktop/settings/xmlmanager.h"
#include "desktop/settings/xmlutil.h"

namespace QYNames {
const char* const NAME = "Name";
const char* const QUERY = "Query";
}  // namespace QYNames

namespace {

struct Registration {
  Registration() { XMLManager::registerFactory<QueryDefList>(); }
} registration;

}  // namespace

QDomElement QueryDef::createXMLNode(QDomDocument& document) const {
  QDomElement queryElement = document.createElement(QLatin1String(QYNames::QUERY));
  QueryProperty::writeQueryToElement(query, queryElement);
  return DefinitionXML::createDefinitionNode(
      document, *this,
      {XMLUtil::createElement(document, QLatin1String(QYNames::NAME), name), queryElement});
}

void QueryDef::initFromXMLNode(const QDomElement& element) {
  setInitialXmlDefinition(element);
  XMLUtil::readValue(element, QLatin1String(QYNames::NAME), name, QString());
  const QDomElement queryElement =
      XMLUtil::childElementForTagName(element, QLatin1String(QYNames::QUERY));
  query = queryElement.isNull() ? Query() : QueryProperty::readQueryFromElement(queryElement);
}

QDomElement QueryFolder::createXMLNode(QDomDocument& document) const {
  return DefinitionXML::createFolderNode(document, *this, *this, QueryFamily::ListTag());
}

void QueryFolder::initFromXMLNode(const QDomElement& element) {
  DefinitionXML::readFolderNode(element, *this, *this, QueryFamily::ListTag(), &QueryFamily::MakeEntry);
}

QDomElement QuerySeparator::createXMLNode(QDomDocument& document) const {
  return DefinitionXML::createElement(document, tag(), varName());
}

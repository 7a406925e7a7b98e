/*
 * Stores the choice of external applications as XML and answers which one serves a given file. An
 * Associations writes its switch, its default and its suffix list as children of one element, and
 * reading tells the last two apart by tag name. definitionFor takes the suffix from the path,
 * looks for an entry under it, then falls back to the default, and hands out a fresh copy made
 * through XMLManager.
 */
#include "desktop/definitions/associations.h"

#include "desktop/core/util/path.h"
#include "desktop/core/util/platform.h"
#include "desktop/settings/xmlmanager.h"
#include "desktop/settings/xmlutil.h"

namespace XMLAssociationNames {
const char* const APPLICATION = "Application";
const char* const ARGUMENTS = "Arguments";
const char* const RUNEXTERNAL = "RunExternal";
const char* const DEFAULT = "Default Association";
const char* const ASSOCIATIONS = "Associations";
}  // namespace XMLAssociationNames

namespace {

const char kVarName[] = "varName";

struct Registration {
  Registration() {
    XMLManager::registerFactory<AssociationDefinition>();
    XMLManager::registerFactory<Associations>();
  }
} registration;

// Through the XML form, as every settings object is copied.
AssociationDefinition* Copy(const AssociationDefinition& definition) {
  XMLSerializable* copy = XMLManager::Clone(definition);
  auto* made = dynamic_cast<AssociationDefinition*>(copy);
  // A clone of another type is deleted here, since the caller gets only null and could not free
  // it.
  if (!made) delete copy;
  return made;
}

}  // namespace

QDomElement AssociationDefinition::createXMLNode(QDomDocument& document) const {
  QDomElement element = document.createElement(Tag());
  element.appendChild(
      XMLUtil::createElement(document, QLatin1String(XMLAssociationNames::APPLICATION), application));
  element.appendChild(
      XMLUtil::createElement(document, QLatin1String(XMLAssociationNames::ARGUMENTS), arguments));
  return element;
}

void AssociationDefinition::initFromXMLNode(const QDomElement& element) {
  XMLUtil::readValue(element, QLatin1String(XMLAssociationNames::APPLICATION), application, QString());
  XMLUtil::readValue(element, QLatin1String(XMLAssociationNames::ARGUMENTS), arguments, QString());
}

Associations::Associations() : bySuffix(QLatin1String(XMLAssociationNames::ASSOCIATIONS), true) {}

QDomElement Associations::createXMLNode(QDomDocument& document) const {
  QDomElement element = document.createElement(Tag());
  element.appendChild(
      XMLUtil::createElement(document, QLatin1String(XMLAssociationNames::RUNEXTERNAL), runExternal));
  if (!defaultAssociation.isNull()) {
    QDomElement fallback = defaultAssociation.createXMLNode(document);
    fallback.setAttribute(QLatin1String(kVarName), QLatin1String(XMLAssociationNames::DEFAULT));
    element.appendChild(fallback);
  }
  if (bySuffix.count() > 0) {
    QDomElement list = bySuffix.createXMLNode(document);
    list.setAttribute(QLatin1String(kVarName), QLatin1String(XMLAssociationNames::ASSOCIATIONS));
    element.appendChild(list);
  }
  return element;
}

void Associations::initFromXMLNode(const QDomElement& element) {
  XMLUtil::readValue(element, QLatin1String(XMLAssociationNames::RUNEXTERNAL), runExternal, false);
  // Only direct children are visited, so associations inside the list reach bySuffix and not
  // defaultAssociation. Without a child for the default or the list, that member keeps what it
  // held.
  for (QDomElement child = element.firstChildElement(); !child.isNull();
       child = child.nextSiblingElement()) {
    if (child.tagName() == AssociationDefinition::Tag())
      defaultAssociation.initFromXMLNode(child);
    else if (child.tagName() == PropertyList::Tag())
      bySuffix.initFromXMLNode(child);
  }
}

QString Associations::SuffixOf(const QString& filePath) {
  int start = filePath.size();
  while (start > 0 && !Core::Path::IsDirSeparator(filePath[start - 1])) --start;
  // Here start is the index of the last name's first character. A dot before it belongs to a
  // directory, as in "a.b/c", where dot 1 is below start 4; no dot gives -1, which is below any
  // start.
  const int dot = filePath.lastIndexOf(QLatin1Char('.'));
  return dot < start ? QString() : filePath.mid(dot + 1);
}

AssociationDefinition* Associations::definitionFor(const Associations& associations,
                                                   const QString& filePath) {
  // Entries for suffixes apply even with runExternal off, so the early return needs both an empty
  // list and a cleared switch.
  if (!associations.runExternal && associations.bySuffix.count() == 0) return nullptr;
  const QString suffix = SuffixOf(filePath);
  if (!suffix.isEmpty()) {
    // The cast gives null for a missing entry as well as for one of another type, so both go on to
    // the next choice.
    const auto* own = dynamic_cast<const AssociationDefinition*>(associations.bySuffix.find(suffix));
    if (!own && Platform::ID() == Platform::WindowsID)
      own = dynamic_cast<const AssociationDefinition*>(associations.bySuffix.find(suffix.toLower()));
    if (own) return Copy(*own);
  }
  if (associations.runExternal) return Copy(associations.defaultAssociation);
  return nullptr;
}

#include "desktop/definitions/definitionelement.h"

DefinitionElement::~DefinitionElement() = default;

DefinitionFolder::DefinitionFolder(const DefinitionFolder& other) : DefinitionElement(other) {
  DefinitionUtil::copyDefinitionList(other.children, children);
}

DefinitionFolder::~DefinitionFolder() = default;

void DefinitionUtil::deleteAll(const QList<DefinitionElement*>& entries) {
  for (DefinitionElement* entry : entries) {
    if (entry && entry->youAre() == DefinitionElement::Folder)
      deleteAll(static_cast<DefinitionFolder*>(entry)->children);
    delete entry;
  }
}

void DefinitionUtil::copyDefinitionList(const QList<DefinitionElement*>& source,
                                        QList<DefinitionElement*>& target) {
  for (const DefinitionElement* entry : source) target.append(entry->clone());
}

void DefinitionUtil::flattenedDefinitionList(const QList<DefinitionElement*>& source,
                                             QList<DefinitionElement*>& target) {
  for (DefinitionElement* entry : source) {
    if (entry->youAre() == DefinitionElement::Folder)
      flattenedDefinitionList(static_cast<DefinitionFolder*>(entry)->children, target);
    else if (entry->youAre() == DefinitionElement::Definition)
      target.append(entry);
  }
}

#include "desktop/definitions/definitionxml.h"

#include <QSet>

#include "desktop/settings/xmlutil.h"

namespace DefinitionXML {
const char* const NAME = "Name";
const char* const SEPARATOR = "Separator";
}  // namespace DefinitionXML

namespace {
const char kVarName[] = "varName";
}  // namespace

namespace DefinitionXML {

QDomElement createElement(QDomDocument& document, const QString& tag, const QString& varName) {
  QDomElement element = document.createElement(tag);
  if (!varName.isEmpty()) element.setAttribute(QLatin1String(kVarName), varName);
  return element;
}

void appendCarriedOver(QDomElement& written, const QDomElement& kept, const QStringList& known) {
  if (kept.isNull()) return;
  QSet<QString> own(known.begin(), known.end());
  for (QDomElement child = written.firstChildElement(); !child.isNull();
       child = child.nextSiblingElement())
    own.insert(child.tagName());
  QList<QDomNode> carried;
  for (QDomNode node = kept.firstChild(); !node.isNull(); node = node.nextSibling()) {
    // Only the first of each written name was read; later ones are carried.
    if (node.isElement() && own.remove(node.nodeName())) continue;
    carried.append(node);
  }
  QDomDocument document = written.ownerDocument();
  for (int i = carried.size() - 1; i >= 0; --i)
    written.appendChild(document.importNode(carried[i], true));
}

QDomElement createDefinitionNode(QDomDocument& document, const DefinitionSerializable& self,
                                 const QList<QDomElement>& fields, const QStringList& known) {
  QDomElement element = createElement(document, self.tag(), self.varName());
  for (const QDomElement& field : fields) element.appendChild(field);
  appendCarriedOver(element, self.initialXmlDefinition(), known);
  return element;
}

QDomElement createFolderNode(QDomDocument& document, const DefinitionSerializable& self,
                             const DefinitionFolder& folder, const QString& listTag,
                             const QList<QDomElement>& furtherFields, const QStringList& known) {
  QList<QDomElement> fields;
  fields << XMLUtil::createElement(document, QLatin1String(NAME), folder.name) << furtherFields
         << createListNode(document, listTag, QString(), folder.children);
  return createDefinitionNode(document, self, fields, known);
}

void readFolderNode(const QDomElement& element, DefinitionSerializable& self,
                    DefinitionFolder& folder, const QString& listTag, EntryMaker make) {
  self.setInitialXmlDefinition(element);
  XMLUtil::readValue(element, QLatin1String(NAME), folder.name, QString());
  const QDomElement list = XMLUtil::childElementForTagName(element, listTag);
  if (!list.isNull()) folder.children = readListNode(list, listTag, make);
}

QDomElement createListNode(QDomDocument& document, const QString& listTag, const QString& varName,
                           const QList<DefinitionElement*>& entries) {
  QDomElement list = createElement(document, listTag, varName);
  for (const DefinitionElement* entry : entries) {
    const int kind = entry->youAre();
    if (kind != DefinitionElement::Definition && kind != DefinitionElement::Folder &&
        kind != DefinitionElement::Separator)
      continue;
    if (const auto* serializable = dynamic_cast<const XMLSerializable*>(entry))
      list.appendChild(serializable->createXMLNode(document));
  }
  return list;
}

QList<DefinitionElement*> readListNode(const QDomElement& element, const QString& listTag,
                                       EntryMaker make) {
  QList<DefinitionElement*> entries;
  if (element.tagName() != listTag) return entries;
  for (QDomElement child = element.firstChildElement(); !child.isNull();
       child = child.nextSiblingElement()) {
    DefinitionElement* entry = make(child.tagName());
    if (!entry) continue;
    if (auto* serializable = dynamic_cast<XMLSerializable*>(entry))
      serializable->initFromXMLNode(child);
    entries.append(entry);
  }
  return entries;
}

}  // namespace DefinitionXML

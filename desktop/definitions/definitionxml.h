// The one XML shape of every definition family (bookmarks, saved queries,
// custom tools): a list element holding one element per entry, a folder
// holding "Name", its own fields and a nested list, a separator as an empty
// "Separator", and "varName" only where it is not empty. An entry read from
// a file writes back, after its own fields, every child it did not write
// itself, so what other versions stored survives each later save, also
// after the module it was read from has been unloaded. GUI thread only.

#ifndef QX_DESKTOP_DEFINITIONS_DEFINITIONXML_H
#define QX_DESKTOP_DEFINITIONS_DEFINITIONXML_H

#include <QDomDocument>
#include <QDomElement>
#include <QList>
#include <QString>
#include <QStringList>

#include "desktop/definitions/definitionelement.h"
#include "desktop/settings/xmlserializable.h"

// The XML side shared by every family's entries: the variable name and the
// element the entry was read from.
class DefinitionSerializable : public XMLSerializable {
 public:
  DefinitionSerializable() = default;
  QString varName() const override { return variableName; }

  // Empty for every entry this program makes.
  QString variableName;

 protected:
  DefinitionSerializable(const DefinitionSerializable&) = default;
  DefinitionSerializable& operator=(const DefinitionSerializable&) = default;
};

namespace DefinitionXML {

extern const char* const NAME;       // "Name", of definitions and folders
extern const char* const SEPARATOR;  // "Separator", in every family

// The new entry of a family for an element's tag; null for other tags.
typedef DefinitionElement* (*EntryMaker)(const QString& tag);

// The element of tag, with "varName" when it is not empty.
QDomElement createElement(QDomDocument& document, const QString& tag, const QString& varName);
// Appends copies of kept's child nodes, last first, except the first child
// element of each name that written already holds or that known lists. A
// family whose fields are written only when set names them all in known, so
// that a field cleared since the reading does not come back from the file.
void appendCarriedOver(QDomElement& written, const QDomElement& kept,
                       const QStringList& known = QStringList());

// A definition: its fields in order, then what it was read with.
QDomElement createDefinitionNode(QDomDocument& document, const DefinitionSerializable& self,
                                 const QList<QDomElement>& fields,
                                 const QStringList& known = QStringList());
// A folder: "Name", the family's further fields, the nested list of its
// children (no "varName"), then what it was read with.
QDomElement createFolderNode(QDomDocument& document, const DefinitionSerializable& self,
                             const DefinitionFolder& folder, const QString& listTag,
                             const QList<QDomElement>& furtherFields = QList<QDomElement>(),
                             const QStringList& known = QStringList());
// Keeps the element as the initial definition, reads "Name" and, when the element has a nested list,
// replaces the children by its entries (those held before are not freed).
void readFolderNode(const QDomElement& element, DefinitionSerializable& self,
                    DefinitionFolder& folder, const QString& listTag, EntryMaker make);

// Entries of kinds other than definition, folder and separator are left out.
QDomElement createListNode(QDomDocument& document, const QString& listTag, const QString& varName,
                           const QList<DefinitionElement*>& entries);
// New entries, owned by the caller; an element of another tag gives none.
QList<DefinitionElement*> readListNode(const QDomElement& element, const QString& listTag,
                                       EntryMaker make);

// The EntryMaker of a family whose classes give their tags as Tag().
template <class Definition, class Folder, class Separator>
DefinitionElement* MakeEntry(const QString& tag) {
  if (tag == Definition::Tag()) return new Definition;
  if (tag == Folder::Tag()) return new Folder;
  if (tag == Separator::Tag()) return new Separator;
  return nullptr;
}

}  // namespace DefinitionXML

// The list root of a family, found in and written to its module by
// "varName". Family gives ListTag() and MakeEntry(tag). It owns no entry,
// not even those its reading made.
template <class Family>
class DefinitionListRoot : public DefinitionList, public XMLSerializable {
 public:
  DefinitionListRoot() = default;
  explicit DefinitionListRoot(const QString& varName) : listVarName(varName) {}

  static QString Tag() { return Family::ListTag(); }
  QDomElement createXMLNode(QDomDocument& document) const override {
    return DefinitionXML::createListNode(document, Tag(), listVarName, definitions);
  }
  void initFromXMLNode(const QDomElement& element) override {
    definitions = DefinitionXML::readListNode(element, Tag(), &Family::MakeEntry);
  }
  QString tag() const override { return Tag(); }
  QString varName() const override { return listVarName; }

  QString listVarName;
};

#endif

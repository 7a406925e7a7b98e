// Small definition trees for the tests, over the saved-query family, written
// as text: "A,F[B,-,G[C]],D" is the definition A, the folder F holding B, a
// separator and the folder G holding C, then D. A name followed by "[" is a
// folder ("F[]" an empty one), "-" a separator, anything else a definition.
// Also the XML element layouts the tests compare.

#ifndef QX_TESTS_DESKTOP_DEFINITIONS_TESTUTIL_DEFINITIONS_H
#define QX_TESTS_DESKTOP_DEFINITIONS_TESTUTIL_DEFINITIONS_H

#include <QDomDocument>
#include <QDomElement>
#include <QList>
#include <QModelIndex>
#include <QString>
#include <QStringList>
#include <string>

#include "desktop/definitions/definitionelement.h"
#include "desktop/obj/objecttype.h"

class DefinitionModel;

namespace DefinitionsTest {

// A new entry of the kind (a DefinitionElement::ElementType) of one family.
typedef DefinitionElement* (*EntryOfKind)(int kind);
// New entries, owned by the caller; of the saved-query family unless make
// gives another's.
QList<DefinitionElement*> Tree(const QString& text, EntryOfKind make = nullptr);
// The text form of a tree, as Tree reads it.
QString Describe(const QList<DefinitionElement*>& entries);
// The first entry of that name at any depth; null when there is none.
DefinitionElement* Find(const QList<DefinitionElement*>& entries, const QString& name);
bool Contains(const QList<DefinitionElement*>& entries, const DefinitionElement* entry);

// The entries a new store of the scope and type reads, as text.
QString Stored(const QString& scope, Obj::ObjectType type, const QString& title = QString());

// "-" for an invalid index, "T" for the top folder, "T/1/0" below it.
QString PathOf(const QModelIndex& index);
QModelIndex At(const DefinitionModel& model, const QString& path);

// The names of the child nodes: element tags, "#comment", "#text".
QStringList ChildNames(const QDomElement& element);
// A settings file's document; empty when it does not parse.
QDomDocument FileDocument(const QString& path);

inline std::string Str(const QString& s) { return s.toStdString(); }

}  // namespace DefinitionsTest

#endif

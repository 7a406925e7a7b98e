/*
 * Turns small definition trees into text and back, so that a test can build a tree from one string
 * and compare the result with another. Tree reads the text with a recursive parser, and Describe
 * walks the entries to write the same notation. Stored applies Describe to what a QXVQueries store
 * returns. Find and Contains search through nested folders, PathOf and At translate between model
 * indexes and row paths, and the last two helpers read XML for layout checks.
 */
#include "tests/desktop/definitions/testutil_definitions.h"

#include <QDomDocument>
#include <QFile>

#include "desktop/definitions/definitionmodel.h"
#include "desktop/definitions/querydef.h"
#include "desktop/definitions/qxvqueries.h"

namespace DefinitionsTest {

namespace {

// The kind decides the concrete class, which is what lets Parse cast a Folder result to
// DefinitionFolder. Any other value gives a definition.
DefinitionElement* MakeQueryEntry(int kind) {
  switch (kind) {
    case DefinitionElement::Folder: return new QueryFolder;
    case DefinitionElement::Separator: return new QuerySeparator;
    default: return new QueryDef(QString(), Query());
  }
}

// Reads one nesting level and stops at its "]" without consuming it. The position is shared by
// reference, so after a nested call the caller stands on that bracket and skips it. For "F[B],D"
// the inner call returns B with at on "]", and the outer loop goes on with D.
QList<DefinitionElement*> Parse(const QString& text, int& at, EntryOfKind make) {
  QList<DefinitionElement*> entries;
  while (at < text.size() && text[at] != QLatin1Char(']')) {
    int end = at;
    while (end < text.size() && !QString(",[]").contains(text[end])) ++end;
    const QString name = text.mid(at, end - at);
    at = end;
    if (at < text.size() && text[at] == QLatin1Char('[')) {
      auto* folder = static_cast<DefinitionFolder*>(make(DefinitionElement::Folder));
      folder->name = name;
      ++at;
      folder->children = Parse(text, at, make);
      ++at;  // "]"
      entries.append(folder);
    } else if (name == QLatin1String("-")) {
      entries.append(make(DefinitionElement::Separator));
    } else {
      DefinitionElement* definition = make(DefinitionElement::Definition);
      definition->name = name;
      entries.append(definition);
    }
    // The bounds test matters after an unclosed folder, where skipping the bracket has moved at
    // beyond the end of the text.
    if (at < text.size() && text[at] == QLatin1Char(',')) ++at;
  }
  return entries;
}

}  // namespace

QList<DefinitionElement*> Tree(const QString& text, EntryOfKind make) {
  int at = 0;
  return Parse(text, at, make ? make : &MakeQueryEntry);
}

QString Describe(const QList<DefinitionElement*>& entries) {
  QStringList parts;
  for (const DefinitionElement* entry : entries) {
    switch (entry->youAre()) {
      case DefinitionElement::Folder:
        parts << entry->name + "[" + Describe(static_cast<const DefinitionFolder*>(entry)->children) +
                     "]";
        break;
      case DefinitionElement::Separator:
        // A separator is written as the mark that Parse recognises, whatever its name.
        parts << "-";
        break;
      default:
        parts << entry->name;
    }
  }
  return parts.join(',');
}

QString Stored(const QString& scope, Obj::ObjectType type, const QString& title) {
  QXVQueries store(scope, type, title);
  const QList<DefinitionElement*> entries = store.queries();
  const QString text = Describe(entries);
  // The entries belong to this function, and the text has to be made before they go.
  DefinitionUtil::deleteAll(entries);
  return text;
}

DefinitionElement* Find(const QList<DefinitionElement*>& entries, const QString& name) {
  for (DefinitionElement* entry : entries) {
    // A folder is tested before its children, so with "A[A]" the outer A is found.
    if (entry->name == name) return entry;
    if (entry->youAre() == DefinitionElement::Folder)
      if (DefinitionElement* found = Find(static_cast<DefinitionFolder*>(entry)->children, name))
        return found;
  }
  return nullptr;
}

// Compares addresses only and never dereferences the entry looked for, so equal names do not count
// as a match.
bool Contains(const QList<DefinitionElement*>& entries, const DefinitionElement* entry) {
  for (const DefinitionElement* e : entries) {
    if (e == entry) return true;
    if (e->youAre() == DefinitionElement::Folder &&
        Contains(static_cast<const DefinitionFolder*>(e)->children, entry))
      return true;
  }
  return false;
}

QString PathOf(const QModelIndex& index) {
  if (!index.isValid()) return QStringLiteral("-");
  const QModelIndex parent = index.parent();
  // An index without a parent is "T" whatever its row. Rows are added from there down, so row 0
  // below row 1 gives "T/1/0".
  if (!parent.isValid()) return QStringLiteral("T");
  return PathOf(parent) + "/" + QString::number(index.row());
}

QModelIndex At(const DefinitionModel& model, const QString& path) {
  if (path == QLatin1String("-")) return QModelIndex();
  QModelIndex index = model.rootIndex();
  const QStringList rows = path.split('/');
  // Starts at 1 because the first part is the "T" that rootIndex already stands for.
  for (int i = 1; i < rows.size(); ++i) index = model.index(rows[i].toInt(), 0, index);
  return index;
}

QStringList ChildNames(const QDomElement& element) {
  QStringList names;
  // Walks nodes rather than elements, so that comments and text show up in the layout too.
  for (QDomNode node = element.firstChild(); !node.isNull(); node = node.nextSibling())
    names << node.nodeName();
  return names;
}

QDomDocument FileDocument(const QString& path) {
  QFile file(path);
  QDomDocument document;
  if (!file.open(QIODevice::ReadOnly) || !document.setContent(&file)) return QDomDocument();
  return document;
}

}  // namespace DefinitionsTest

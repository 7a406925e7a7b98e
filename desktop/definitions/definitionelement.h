// The entries of the user's definition trees (bookmarks, saved queries,
// custom tools): definitions, folders of further entries and separators,
// and the operations over whole lists of them. An entry has exactly one
// owner, who frees a tree with DefinitionUtil::deleteAll; folders and list
// roots hold pointers and free none of them. GUI thread only.

#ifndef QX_DESKTOP_DEFINITIONS_DEFINITIONELEMENT_H
#define QX_DESKTOP_DEFINITIONS_DEFINITIONELEMENT_H

#include <QList>
#include <QString>

class DefinitionElement {
 public:
  // The kinds are stored in no file, but every family's code switches on them.
  enum ElementType { Undefined = 0, Definition = 1, Folder = 2, Separator = 3 };

  DefinitionElement() = default;
  virtual ~DefinitionElement();

  virtual int youAre() const { return Undefined; }
  // A new entry of the same class, owned by the caller.
  virtual DefinitionElement* clone() const = 0;

  QString name;
  // In the text form QKeySequence reads; empty for none.
  QString shortcut;
  int checkState = 2;  // Qt::Checked

 protected:
  DefinitionElement(const DefinitionElement&) = default;
  DefinitionElement& operator=(const DefinitionElement&) = default;
};

class DefinitionFolder : public DefinitionElement {
 public:
  DefinitionFolder() = default;
  explicit DefinitionFolder(const QString& folderName) { name = folderName; }
  // A deep copy: the children are clones the new folder's owner frees.
  DefinitionFolder(const DefinitionFolder& other);
  DefinitionFolder& operator=(const DefinitionFolder&) = delete;
  // Frees the pointer list only.
  ~DefinitionFolder() override;

  int youAre() const override { return Folder; }
  DefinitionElement* clone() const override { return new DefinitionFolder(*this); }

  QList<DefinitionElement*> children;
};

// The base of each family's list root; it owns none of its entries.
class DefinitionList {
 public:
  QList<DefinitionElement*> definitions;
};

class DefinitionUtil {
 public:
  // Frees every entry of the trees; the caller drops the dangling list.
  static void deleteAll(const QList<DefinitionElement*>& entries);
  // Appends a deep copy of each entry to target, which is not cleared.
  static void copyDefinitionList(const QList<DefinitionElement*>& source,
                                 QList<DefinitionElement*>& target);
  // Appends every definition of the trees, depth first, as the same pointers.
  static void flattenedDefinitionList(const QList<DefinitionElement*>& source,
                                      QList<DefinitionElement*>& target);
};

#endif

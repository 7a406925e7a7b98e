// The row items of the object views for folders, lines of text, the row of
// a pending change's shelved files, shelved files and the lines of a
// workspace view mapping: each says how its rows are labelled, ordered,
// decorated and explained, what a tree of it may hold and whether a row
// offers a context menu. A flat list registers one item per type and points
// it at each row's object before asking; a tree asks its root item for the
// item of each new object. An item holds its object through the base's
// handle; the typed pointers below never outlive it. GUI thread only.

#ifndef QX_DESKTOP_GUI_VIEWS_OBJECTTREEITEMS_H
#define QX_DESKTOP_GUI_VIEWS_OBJECTTREEITEMS_H

#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>
#include <vector>
#include <QVariant>
#include <QVector>

#include "desktop/core/util/ptr.h"
#include "desktop/obj/objecttreeitem.h"
#include "desktop/op/fstat.h"

namespace Op {
class Context;
}

namespace Obj {
class Directory;
class Form;
class PendingChange;
class File;
class FileRevision;
struct FileOtherOpen;
class ShelvedFile;
class Stash;
class Text;
class ViewEntry;
}  // namespace Obj

namespace Gui {

class Object : public Obj::ObjectTreeItem {
 public:
  explicit Object(Obj::Stash* stash) : Obj::ObjectTreeItem(stash) {}
  // The row has an object whose data is valid.
  virtual bool canShowContextMenu() const;
};

class Directory : public Object {
 public:
  using Object::Object;
  // The path with a trailing slash, and "..." after it when recursive.
  static QString DisplayPath(const Ptr<Obj::Directory>& directory, bool recursive);

  QVariant columnData(const QAbstractItemModel* model, int column, int role) const override;
  int sortPriority() const override { return 35; }
  QString label() const override;
  Obj::ObjectTreeItem* createItem(Ptr<Obj::Object> object) override;
  bool canShowContextMenu() const override { return true; }

 protected:
  Obj::Directory* directory() const;
};

// A folder by its name, a stream folder with its nickname.
class DirectoryShortName : public Directory {
 public:
  using Directory::Directory;
  QString label() const override;
  Obj::ObjectTreeItem* createItem(Ptr<Obj::Object> object) override;
};

class Text : public Object {
 public:
  using Object::Object;
  // Requires: a text object (type 18), as only text rows get this item.
  void setObject(Ptr<Obj::Object> object) override;
  int sortPriority() const override { return 0; }
  QString label() const override;

 protected:
  Obj::Text* text = nullptr;
};

// The row under a pending change that stands for its shelved files; its
// text object names the change in the property "shelveFolder".
class ShelvedFiesText : public Text {
 public:
  using Text::Text;
  QVariant columnData(const QAbstractItemModel* model, int column, int role) const override;
  // Fetches the state of the change's shelved files.
  void expand() override;
  int sortPriority() const override { return 55; }
  bool canShowContextMenu() const override { return true; }
};

class ShelvedFile : public Object {
 public:
  using Object::Object;
  void setObject(Ptr<Obj::Object> object) override;
  QVariant columnData(const QAbstractItemModel* model, int column, int role) const override;
  int sortPriority() const override { return 45; }
  QString label() const override;
  Obj::ObjectTreeItem* createItem(Ptr<Obj::Object> object) override;

 protected:
  Obj::ShelvedFile* shelved = nullptr;
};

// A shelved file under its pending change: with revision and type.
class PendingShelvedFile : public ShelvedFile {
 public:
  using ShelvedFile::ShelvedFile;
  QString label() const override;
};

// A line of a workspace view mapping; a mapping tree holds such lines and
// text rows.
class ViewEntry : public Object {
 public:
  using Object::Object;
  // Requires: a view entry (type 19), as only mapping lines get this item.
  void setObject(Ptr<Obj::Object> object) override;
  bool isDirEntry() const;
  bool isExpandable() const override { return isDirEntry(); }
  int sortPriority() const override;
  QString label() const override;
  QVariant columnData(const QAbstractItemModel* model, int column, int role) const override;
  Obj::ObjectTreeItem* createItem(Ptr<Obj::Object> object) override;
  // Not for the line of the root folder.
  bool canShowContextMenu() const override;

 protected:
  Obj::ViewEntry* entry = nullptr;
};

// A file row, labelled by its full path; its tool tip tells the file's
// state, one fact a row, and the local and image properties below.
class File : public Object {
 public:
  enum haveHeadInstruction { RevisionAndType = 0, RevisionOnly = 1, TypeOnly = 2, NoRevisionOrType = 3 };

  using Object::Object;
  void setObject(Ptr<Obj::Object> object) override;
  QVariant columnData(const QAbstractItemModel* model, int column, int role) const override;
  int sortPriority() const override { return 40; }
  QString label() const override;
  Obj::ObjectTreeItem* createItem(Ptr<Obj::Object> object) override;

  // Empty unless the file is in the depot or unmapped.
  QString haveHeadType(haveHeadInstruction instruction) const;
  QString pathHaveHeadType(haveHeadInstruction instruction) const;
  QString nameHaveHeadType(haveHeadInstruction instruction) const;

  // HTML; texts from the server or the disk are escaped. Empty for null.
  static QString FileToolTip(Obj::File* file, Obj::Stash* stash);
  static QString ExtendedToolTip(Obj::File* file);

 protected:
  Obj::File* file = nullptr;
};

class FileShortName : public File {
 public:
  using File::File;
  QString label() const override;
  Obj::ObjectTreeItem* createItem(Ptr<Obj::Object> object) override;
};

// A file under its pending change: with revision and type.
class FilePendingItem : public File {
 public:
  using File::File;
  QString label() const override;
};

// A revision of a depot file, labelled by its path with the revision.
class FileRevision : public Object {
 public:
  using Object::Object;
  void setObject(Ptr<Obj::Object> object) override;
  QVariant columnData(const QAbstractItemModel* model, int column, int role) const override;
  QString label() const override;
  Obj::ObjectTreeItem* createItem(Ptr<Obj::Object> object) override;

  // Plain text: "#3 edit @12 by ann", and the branch information on a
  // second line for a branch. The view gets it converted to markup.
  static QString RevToolTip(Obj::FileRevision* revision);
  // The state bit of an action; 0 for the actions that have none.
  static int RevisionActionToState(int action);

 protected:
  Obj::FileRevision* revision = nullptr;
};

// A revision by its file name, with the revision unless nameOnly is set.
class FileRevisionShortName : public FileRevision {
 public:
  using FileRevision::FileRevision;
  QString label() const override;
  Obj::ObjectTreeItem* createItem(Ptr<Obj::Object> object) override;

  bool nameOnly = false;
};

// The settings groups of the spec lists' panes.
extern const char SETTINGS_BRANCH_PANE[];
extern const char SETTINGS_CHANGE_PANE[];
extern const char SETTINGS_CLIENT_PANE[];
extern const char SETTINGS_GROUP_PANE[];
extern const char SETTINGS_JOB_PANE[];
extern const char SETTINGS_LABEL_PANE[];
extern const char SETTINGS_PENDING_PANE[];
extern const char SETTINGS_STREAM_PANE[];
extern const char SETTINGS_USER_PANE[];

class Workspace;

// A spec form's row; submitted and pending changes expand into their
// files, revisions and shelved files. Its statics are the rules the spec
// lists, pickers and commands ask about spec types.
class Form : public Object {
 public:
  using Object::Object;
  Obj::ObjectTreeItem* createItem(Ptr<Obj::Object> object) override;
  QString label() const override;
  bool isExpandable() const override;
  int sortPriority() const override;
  QVariant columnData(const QAbstractItemModel* model, int column, int role) const override;
  virtual bool canEdit() const;
  virtual bool canDelete() const;
  QString formTitle() const;

  static bool CanCreate(Obj::ObjectType type);
  static QString FormTitle(Obj::ObjectType type);
  static QString FormCaption(Obj::ObjectType type, const QString& name);
  // Empty for the types without a list pane, the depot among them.
  static QString FormSettingKey(Obj::ObjectType type);
  // "12: bob@ws1".
  static QString DescriptiveLabel(const Ptr<Obj::PendingChange>& change);
  // Null unless the text's first word names a known pending change.
  static Ptr<Obj::PendingChange> GetObjectFromDescriptiveLabel(const QString& text, Obj::Stash* stash);
  // Reopens, adds or checks out the mapped files not yet in the change;
  // false, and no command, when there is none.
  static bool AddFilesToChange(const Ptr<Obj::PendingChange>& change, const QVector<Ptr<Obj::File>>& files,
                               Workspace* workspace);
  static bool CanEdit(Op::Context* context, const Ptr<Obj::Form>& form);
  static bool CanDelete(Op::Context* context, const Ptr<Obj::Form>& form);

 private:
  Ptr<Obj::Form> form() const;
};

QString ActionString(int action);
QString redfont(const QString& text);
QString ChangelistString(const Obj::File* file);
QString DispString(int disposition, Obj::File* file, Obj::Stash* stash);
QStringList ToUser(const QList<Obj::FileOtherOpen>& records);
// HTML: the users are escaped.
QString OtherUserString(const QList<Obj::FileOtherOpen>& records);
QList<Obj::FileOtherOpen> CopyMatchingAction(Op::FileOpenAction action, const std::vector<Obj::FileOtherOpen>& records);
bool IsLetterOrNumber(QChar c);

}  // namespace Gui

#endif

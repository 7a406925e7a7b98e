// The dialog that names one saved filter, files it in a folder of its type's
// saved filters (New Folder included) and edits its query, in a job panel,
// a file-search panel or a query editor panel by object type. Folders made
// in the dialog go into the caller's model at once and are taken out again
// by every rejection, newest first; saving the model is the caller's. The
// file-search panel and the diff windows' delegates live in the window
// folders above this one, which register them here. GUI thread only.

#ifndef QX_DESKTOP_WIDGETS_EDITFILTEREDITOR_H
#define QX_DESKTOP_WIDGETS_EDITFILTEREDITOR_H

#include <QDialog>
#include <QList>
#include <QModelIndex>
#include <QPersistentModelIndex>
#include <functional>

#include "desktop/core/util/query.h"
#include "desktop/obj/objecttype.h"

class DefinitionModel;
class FolderOnlyModel;
class JobViewEdit;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QTreeView;
class QueryEditor;
class QueryEditorDelegate;

namespace Gui {
class Workspace;
}
namespace Shell {
class Workspace;
}

// A filter panel built by an upper folder for one object type.
class EditFilterPanel {
 public:
  virtual ~EditFilterPanel();
  virtual QueryEditor* queryEditor() const = 0;
  // The form object the panel was set up from; null for none.
  virtual QWidget* form() const = 0;
  virtual Query query() const = 0;
};

class EditFilterEditor : public QDialog {
  Q_OBJECT
 public:
  // Fills panel (a child of dialog) for the query; the editor owns the result.
  using PanelMaker =
      std::function<EditFilterPanel*(QWidget* panel, Shell::Workspace* workspace, const Query& query, QWidget* dialog)>;
  using DelegateMaker = std::function<QueryEditorDelegate*(Shell::Workspace* workspace)>;

  EditFilterEditor(Gui::Workspace* workspace, Obj::ObjectType type, const Query& query, const QString& name,
                   DefinitionModel* model, const QModelIndex& folder, QWidget* parent,
                   Qt::WindowFlags flags = Qt::WindowFlags());
  ~EditFilterEditor() override;

  // Saves query as a new named filter of the type when the user accepts.
  static void launchEditFilterEditor(Gui::Workspace* workspace, Obj::ObjectType type, const Query& query,
                                     QWidget* parent, Qt::WindowFlags flags);

  // Null makers unregister.
  static void RegisterPanel(Obj::ObjectType type, const PanelMaker& maker);
  static void RegisterDelegate(Obj::ObjectType type, const DelegateMaker& maker);

  // "Job", "File Searches", "Reconcile" and the like.
  static QString TypeName(Obj::ObjectType type);
  // The title of the type's top folder of saved filters.
  static QString FiltersTitle(Obj::ObjectType type);
  static QString AddTitle(Obj::ObjectType type);

  Query query() const;
  QModelIndex folderIndex() const;
  JobViewEdit* jobViewEdit() const;
  QString summary(const Query& query) const;
  QString replaceVars(QString text) const;

  QLineEdit* nameEdit() const { return nameField; }
  QPushButton* okButton() const { return ok; }
  QTreeView* placementTree() const { return placement; }
  QueryEditor* queryEditor() const { return editor; }
  QList<QCheckBox*> checkBoxes() const { return boxes; }
  QWidget* panelForm() const { return form; }
  DefinitionModel* definitionModel() const;

 public slots:
  // Every way out but OK takes the dialog's new folders out again.
  void reject() override;

 private slots:
  void okClicked();
  void cancelClicked();
  void enableButtons();
  void addMenuClicked();

 private:
  void init(DefinitionModel* model, const QModelIndex& folder);
  void layoutGrid(QWidget* panel);
  void setupJobPanel(QWidget* panel);
  void setupQueryEditorPanel(QWidget* panel);
  void removeCreatedFolders();

  QTreeView* placement;
  QLineEdit* nameField;
  QPushButton* ok = nullptr;
  Gui::Workspace* space;
  FolderOnlyModel* folders = nullptr;
  QList<QPersistentModelIndex> createdFolders;
  Query initialQuery;
  Obj::ObjectType objectType;
  QueryEditor* editor = nullptr;
  QList<QCheckBox*> boxes;
  QWidget* form = nullptr;
  EditFilterPanel* upperPanel = nullptr;
};

#endif

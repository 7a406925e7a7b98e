// The dialogs in which a user picks files or folders from a tree of the
// depot or of the workspace: a pane around one folder tree set up by a
// handful of filter choices, a single-pane picker ("Browse for Folder" or
// "Browse for Files/Folder") and the all-specs picker "Select a Folder or
// File" with a depot tab and, for a valid workspace, a workspace tab. Run
// with exec and read after OK. Every widget is a child of its dialog; a
// pane keeps one reference to each object of the last selection it read.
// GUI thread only.

#ifndef QX_DESKTOP_WIDGETS_FILESPECPICKER_H
#define QX_DESKTOP_WIDGETS_FILESPECPICKER_H

#include <QDialog>
#include <QVector>
#include <QWidget>

#include "desktop/core/util/ptr.h"
#include "desktop/obj/depot.h"
#include "desktop/obj/stash.h"
#include "desktop/obj/object.h"

class QTabWidget;

namespace Gui {
class DirectoryTreeView;
}

namespace Obj {
class Directory;
class FileSpec;
}  // namespace Obj

namespace Shell {
class Workspace;
}

class UIFileSpecPicker;

class UIFileSpecPickerPane : public QWidget {
  Q_OBJECT
 public:
  explicit UIFileSpecPickerPane(QWidget* parent = nullptr);

  // The choices are UIFileSpecPicker's enumerations.
  void init(Shell::Workspace* workspace, Ptr<Obj::Directory> start, int selectionStyle, int specsAllowed,
            int depotFilesFilter, int depotDeletedFilter, int importedFilter, bool anchorAtStart);
  QVector<Ptr<Obj::Object>>& getFileSpecList();
  void setFileSpec(Ptr<Obj::FileSpec> spec);
  void hideDepotType(Obj::DepotType type);
  Gui::DirectoryTreeView* treeView() const { return tree; }

 private:
  Gui::DirectoryTreeView* tree;
  QVector<Ptr<Obj::Object>> fileSpecs;
};

class UIFileSpecPicker : public QDialog {
  Q_OBJECT
 public:
  enum SelectionStyle { SelectOne = 0, SelectMany = 1 };
  enum SpecsAllowed { FoldersOnly = 0, FilesAndFolders = 1 };
  enum DepotFilesFilter { AllDepotFiles = 0, WorkspaceDepotFiles = 1 };
  enum DepotDeletedFilter { ShowDeletedDepotFiles = 0, HideDeletedDepotFiles = 1 };
  enum DepotImportedFilesFilter { ShowImportedFiles = 0, HideImportedFiles = 1 };

  explicit UIFileSpecPicker(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

  void init(Shell::Workspace* workspace, Ptr<Obj::Directory> start, SelectionStyle selectionStyle,
            SpecsAllowed specsAllowed, DepotFilesFilter depotFilesFilter, DepotDeletedFilter depotDeletedFilter,
            DepotImportedFilesFilter importedFilter, bool anchorAtStart);
  QVector<Ptr<Obj::Object>>& getFileSpecList();
  void hideDepotType(Obj::DepotType type);
  QSize sizeHint() const override { return QSize(600, 450); }
  UIFileSpecPickerPane* pickerPane() const { return pane; }

 private:
  UIFileSpecPickerPane* pane = nullptr;
};

class UIFileAllSpecsPicker : public QDialog {
  Q_OBJECT
 public:
  explicit UIFileAllSpecsPicker(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

  void init(Shell::Workspace* workspace, UIFileSpecPicker::SelectionStyle selectionStyle,
            UIFileSpecPicker::SpecsAllowed specsAllowed, UIFileSpecPicker::DepotFilesFilter depotFilesFilter,
            UIFileSpecPicker::DepotDeletedFilter depotDeletedFilter);
  // Valid while the pane keeps that selection; null for none.
  Obj::FileSpec* fileSpec();
  void setFileSpec(Ptr<Obj::FileSpec> spec);
  void hideDepotType(Obj::DepotType type);
  QSize sizeHint() const override { return QSize(400, 450); }
  UIFileSpecPickerPane* depot() const { return depotPane; }
  UIFileSpecPickerPane* workspace() const { return workspacePane; }
  QTabWidget* tabWidget() const { return tabs; }

 private:
  UIFileSpecPickerPane* depotPane = nullptr;
  UIFileSpecPickerPane* workspacePane = nullptr;
  QTabWidget* tabs = nullptr;
};

#endif

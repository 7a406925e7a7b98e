// The base of the non-modal "manage" dialogs over a tree of named
// definitions kept in folders: new definitions, folders and separators,
// editing, deleting (with a question), moving up and down, and dragging in
// its DefinitionTree. What a definition is, how it is edited and how the
// tree is kept is the subclass's: it builds the model, lays the widgets
// out and calls loadModel. Every change made through the buttons is saved
// at once, and closing saves again. Deletes itself when closed; the model
// and the add and edit dialogs belong to the subclass. GUI thread only.

#ifndef QX_DESKTOP_WIDGETS_CONTAINEREDITOR_H
#define QX_DESKTOP_WIDGETS_CONTAINEREDITOR_H

#include <QDialog>
#include <QItemSelection>
#include <QModelIndex>
#include <QString>

class DefinitionElement;
class DefinitionFolder;
class DefinitionModel;
class DefinitionTree;
class QPushButton;

namespace Shell {
class Workspace;
}

class ContainerEditor : public QDialog {
  Q_OBJECT
 public:
  // label: the New menu's entry for a new definition; empty for none.
  ContainerEditor(Shell::Workspace* workspace, const QString& label, QWidget* parent,
                  Qt::WindowFlags flags = Qt::WindowFlags());

  void loadModel(DefinitionModel* model);
  void setCanRemoveRoot(bool canRemove) { canRemoveRoot = canRemove; }
  // Clears the selection and makes the index current and selected.
  void setSelection(const QModelIndex& index);
  DefinitionElement* currentElement() const;
  // At the end of the index's folder, or of the index itself when it is a
  // folder; then selected and saved. The model takes the element.
  void insertNewItem(QModelIndex index, DefinitionElement* element);

  DefinitionTree* tree() const { return view; }

 protected slots:
  virtual void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected);

 protected:
  // The dialogs stay the subclass's; the editor runs them with exec().
  virtual QDialog* createEditDlg(const QModelIndex& folder, DefinitionElement* element) = 0;
  virtual QDialog* createAddDlg(const QModelIndex& folder, DefinitionElement* element) = 0;
  // An index of the model, or of a proxy over it.
  virtual QModelIndex folderIndex(QDialog* dialog) = 0;
  virtual QString editDlgShortcut(QDialog* dialog) = 0;
  virtual DefinitionElement* getElement(const QModelIndex& index);
  virtual DefinitionElement* createElementFromDialog(QDialog* dialog) = 0;
  virtual DefinitionModel* model() = 0;
  virtual DefinitionElement* createFolder(const QString& name) = 0;
  virtual DefinitionElement* createSeparator() = 0;
  virtual void editDlg(DefinitionElement* element);
  // Into element, or into a new one when element is null; returns it.
  virtual DefinitionElement* updateData(QDialog* dialog, DefinitionElement* element) = 0;
  virtual void saveAndApplyChanges() = 0;
  virtual QString removeDefMsg(DefinitionElement* element) = 0;
  // name is empty for the top folder.
  virtual QString deleteFolderMsg(QString name) = 0;

  void closeEvent(QCloseEvent* event) override;
  // Escape closes like the window's close button, saving: a drag is saved
  // only then.
  void reject() override;

  Shell::Workspace* workspace;
  DefinitionTree* view;
  QPushButton* newButton;
  QPushButton* editButton;
  QPushButton* removeButton;
  QPushButton* upButton;
  QPushButton* downButton;
  bool canRemoveRoot = true;

 private slots:
  void addClicked();
  void addFolderClicked();
  void addSeparatorClicked();
  void editClicked();
  void removeClicked();
  void upClicked();
  void downClicked();

 private:
  void setupButtons(const QString& label);
  void setupActions(const QString& label);
  void connectButtons();
  void setupTabOrder();
  void enableDisableBtns(const QModelIndex& index);
  void editFolder(DefinitionFolder* folder);
  // 0 cancel, 1 delete all, 2 delete the folder only.
  int removeFolderPrompt(DefinitionElement* element);
  void deleteFolder();
  void deleteFolderRecursive();
  QModelIndex inModel(const QModelIndex& index);
  QModelIndex removeWithChildren(const QModelIndex& index);
  void elementChanged(const QModelIndex& index);
};

#endif

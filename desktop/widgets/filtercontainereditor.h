// "Manage Filters": the saved filters of the ten object types that keep
// them, one type at a time chosen in a combo, added and edited through the
// filter editor dialog, renamed, moved, filed in folders, separated and
// deleted. Each change is written at once; switching the type writes the
// type left, closing the one shown. Models are read once, at construction.
// Application-modal, deletes itself on close. GUI thread only.

#ifndef QX_DESKTOP_WIDGETS_FILTERCONTAINEREDITOR_H
#define QX_DESKTOP_WIDGETS_FILTERCONTAINEREDITOR_H

#include <QHash>

#include "desktop/obj/objecttype.h"
#include "desktop/widgets/containereditor.h"

class QComboBox;

namespace Gui {
class Workspace;
}

class FilterContainerEditor : public ContainerEditor {
  Q_OBJECT
 public:
  // A type without saved filters opens on the first of the combo.
  FilterContainerEditor(Gui::Workspace* workspace, Obj::ObjectType type, QWidget* parent,
                        Qt::WindowFlags flags = Qt::WindowFlags());

  // Shows the manager and returns at once.
  static void launchFilterContainerEditor(Gui::Workspace* workspace, Obj::ObjectType type, QWidget* parent,
                                          Qt::WindowFlags flags);

  // The types in the combo's order.
  static QList<Obj::ObjectType> Types();
  static QString ComboText(Obj::ObjectType type);

  DefinitionModel* typeModel(Obj::ObjectType type) const;
  Obj::ObjectType type() const;
  QComboBox* typeCombo() const { return combo; }

 protected:
  QDialog* createEditDlg(const QModelIndex& folder, DefinitionElement* element) override;
  QDialog* createAddDlg(const QModelIndex& folder, DefinitionElement* element) override;
  QModelIndex folderIndex(QDialog* dialog) override;
  QString editDlgShortcut(QDialog* dialog) override;
  DefinitionElement* createElementFromDialog(QDialog* dialog) override;
  DefinitionModel* model() override;
  DefinitionElement* createFolder(const QString& name) override;
  DefinitionElement* createSeparator() override;
  DefinitionElement* updateData(QDialog* dialog, DefinitionElement* element) override;
  void saveAndApplyChanges() override;
  QString removeDefMsg(DefinitionElement* element) override;
  QString deleteFolderMsg(QString name) override;
  void closeEvent(QCloseEvent* event) override;

 private slots:
  void onIndexChanged(int index);

 private:
  void saveType(Obj::ObjectType type);
  void layoutGrid();

  QHash<Obj::ObjectType, DefinitionModel*> models;
  QComboBox* combo;
  Gui::Workspace* space;
  Obj::ObjectType shown;
};

#endif

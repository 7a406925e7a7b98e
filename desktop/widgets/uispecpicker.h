// The dialog in which the user picks one or more specs of one type: a spec
// list page (filter bar, list, details) with OK and Cancel, and in the two
// workspace-switching states a "New Workspace" button. It hands the picked
// forms to its caller once through itemsSelected (the array lives only
// while the signal is emitted), then emits accepted() and closes; closing
// the dialog by any means deletes the dialog and the picker with it.
// Open it with CreateFormPicker. GUI thread only.

#ifndef QX_DESKTOP_WIDGETS_UISPECPICKER_H
#define QX_DESKTOP_WIDGETS_UISPECPICKER_H

#include <QModelIndex>
#include <QString>
#include <QVector>

#include "desktop/widgets/uispeclist.h"

class QCheckBox;
class QDialog;
class QPushButton;

class UISpecPicker : public UISpecList {
  Q_OBJECT
 public:
  enum SpecPickerState { DefaultPicker = 0, SwitchWorkspacePicker = 1, NewWorkspacePicker = 2 };

  // Builds the dialog, shows it and returns the picker. On the Mac with
  // sheet the dialog is a sheet of the parent's window; elsewhere it goes
  // through the workspace's window manager, each picker under its own
  // dialog, all sharing the "formPicker" geometry.
  static UISpecPicker* CreateFormPicker(const ShowPage& page, Shell::Workspace* workspace, const Query& query,
                                        bool sheet, QWidget* parent, SpecPickerState state = DefaultPicker);
  static UISpecPicker* CreateWorkspaceSelectPicker(Shell::Workspace* workspace, QWidget* parent, bool sheet,
                                                   SpecPickerState state = DefaultPicker);
  // Null when init fails.
  static UISpecPicker* Create(const ShowPage& page, Shell::Workspace* workspace, const Query& query, QWidget* parent,
                              SpecPickerState state);
  static QString pageToStringName(const ShowPage& page);

  UISpecPicker(const Query& query, QWidget* parent, SpecPickerState state);
  ~UISpecPicker() override;

  bool init(const ShowPage& page, Shell::Workspace* workspace, bool tearOff) override;
  QString getCaption() const;
  QString targetStream() const { return stream; }
  void setTargetStream(const QString& name) { stream = name; }
  SpecPickerState pickerState() const { return state; }
  QPushButton* okButton() const { return ok; }
  QPushButton* cancelButton() const { return cancel; }
  // Null but in state 1.
  QCheckBox* autoSyncCheckbox() const { return autoSync; }
  // Null in state 0.
  QPushButton* newWorkspaceButton() const { return newWorkspace; }

 signals:
  void itemsSelected(Obj::Form** forms, int count);
  void accepted();

 protected slots:
  void accept();
  void handleDoubleClick(const QModelIndex& index);
  void workspaceDialogAccepted();

 private slots:
  void createNewWorkspace();
  void setOkButtonEnabled(const QModelIndex& index);

 protected:
  void initSizes() override;
  void emitList(const QVector<Ptr<Obj::Form>>& forms);

 private:
  QDialog* dialog() const;
  void closeDialog();

  SpecPickerState state;
  QString stream;
  QPushButton* ok = nullptr;
  QPushButton* cancel = nullptr;
  QCheckBox* autoSync = nullptr;
  QPushButton* newWorkspace = nullptr;
};

#endif

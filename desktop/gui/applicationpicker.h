// The dialog in which the user picks an application to open files with:
// from the applications already used or by browsing, for an extension the
// user names (ChooseForExtension) or for one file or several, with or
// without the choice to always use it. It only returns a path; the caller
// runs the application. Lives for one modal choice; GUI thread only.

#ifndef QX_DESKTOP_GUI_APPLICATIONPICKER_H
#define QX_DESKTOP_GUI_APPLICATIONPICKER_H

#include <QDialog>
#include <QString>
#include <QStringList>

class DialogButtonBox;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QModelIndex;
class QPushButton;
class QStandardItemModel;
class QTreeView;

class ApplicationPicker : public QDialog {
  Q_OBJECT

 public:
  enum PickerMode { ChooseForExtension = 0, OpenFile = 1, OpenFiles = 2 };

  explicit ApplicationPicker(QWidget* parent = nullptr);

  // The applications are listed most recent last: each goes to the top.
  void init(QStringList applications, PickerMode mode, QString applicationPath, QString extension,
            QString fileName, bool alwaysUse);

  QString applicationPath() const;
  bool saveAsDefault() const;
  // Without its leading dot.
  QString extension() const;

 private slots:
  void updateOkButton();
  void chooseApplication();
  void appSelectionChanged(const QModelIndex& index);

 private:
  PickerMode mode = ChooseForExtension;
  QLineEdit* pathField;
  QTreeView* applications;
  QStandardItemModel* model;
  QCheckBox* alwaysUse;
  QLabel* extensionLabel;
  QComboBox* extensionCombo;
  QLabel* fileNameLabel;
  QString fileExtension;
  DialogButtonBox* buttons;
  QPushButton* saveButton;
};

#endif

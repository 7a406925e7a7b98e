// The "Special Edit of View Map" dialog: edits one line of a view below
// its depot folder, whether it includes or excludes and what it matches
// there (the folder's files, the tree, one file, one extension or a free
// expression), with the workspace side in a workspace view. Save checks
// the fields, writes the line's kind, state and both sides into the entry
// (shared with the caller) and accepts; Cancel leaves the entry alone.
// Owned by the caller; init before showing. GUI thread only.

#ifndef QX_DESKTOP_GUI_SPECIALEDIT_H
#define QX_DESKTOP_GUI_SPECIALEDIT_H

#include <QDialog>

#include "desktop/core/util/ptr.h"
#include "desktop/obj/viewentry.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace Gui {

class SpecialEdit : public QDialog {
  Q_OBJECT
 public:
  explicit SpecialEdit(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  ~SpecialEdit() override;

 public slots:
  // clientView: the view has a workspace side.
  virtual void init(Ptr<Obj::ViewEntry> viewEntry, bool clientView);
  virtual void saveClicked();
  virtual void treeButtonClicked();

 protected slots:
  virtual void languageChange();

 private slots:
  virtual void starButtonClicked();
  void fileButtonClicked();
  void fileExtButtonClicked();
  void expressionButtonClicked();
  void buttonClicked(bool file, bool fileExt, bool exp);

 private:
  // The reason Save is refused; empty when the fields may be written.
  QString refusal() const;

  Ptr<Obj::ViewEntry> entry;
  bool clientView = false;
  QLabel* clientPathLabel;
  QLineEdit* clientPathEdit;
  QLineEdit* depotPathEdit;
  QLineEdit* extensionEdit;
  QLineEdit* fileNameEdit;
  QLineEdit* depotExpressionEdit;
  QLineEdit* clientExpressionEdit;
  QRadioButton* filesButton;
  QRadioButton* treeButton;
  QRadioButton* fileButton;
  QRadioButton* fileExtButton;
  QRadioButton* expressionButton;
  QPushButton* cancelButton;
  QPushButton* saveButton;
  QRadioButton* includeButton;
  QRadioButton* excludeButton;

  // Labels that languageChange texts.
  QLabel* depotPathLabel;
  QLabel* fileHint;
  QLabel* extensionHint;
  QLabel* expressionHint;
};

}  // namespace Gui

#endif

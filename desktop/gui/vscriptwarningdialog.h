// Asks whether the applets a server names may run: refuse or accept them
// for this session, or always or never accept them from the server. The
// dialog only records the choice; the applet host reads it after exec()
// and stores the lasting ones. The constructor pushes an arrow override
// cursor that whoever runs the dialog pops after exec(). Server names are
// shown as plain text. Owned by the caller; GUI thread only.

#ifndef QX_DESKTOP_GUI_VSCRIPTWARNINGDIALOG_H
#define QX_DESKTOP_GUI_VSCRIPTWARNINGDIALOG_H

#include <QDialog>
#include <QString>

class QButtonGroup;
class QDialogButtonBox;
class QLabel;
class QRadioButton;
class QVBoxLayout;

namespace Ui {

// The dialog's form: built by setupUi, texted by retranslateUi.
class VScriptWarningDialog {
 public:
  QVBoxLayout* verticalLayout_2;
  QLabel* descriptionLabel;
  QVBoxLayout* verticalLayout;
  QRadioButton* refuseOnceButton;
  QRadioButton* acceptOnceButton;
  QRadioButton* trustButton;
  QRadioButton* refuseButton;
  QDialogButtonBox* buttonBox;
  QButtonGroup* buttonGroup;

  void setupUi(QDialog* dialog);
  void retranslateUi(QDialog* dialog);
};

}  // namespace Ui

namespace Gui {

class VScriptWarningDialog : public QDialog {
  Q_OBJECT
 public:
  VScriptWarningDialog(QWidget* parent, const QString& server);
  ~VScriptWarningDialog() override;

  bool isAcceptOnceServerChecked() const;
  bool isRefuseOnceServerChecked() const;
  bool isRefuseServerChecked() const;
  bool isTrustServerChecked() const;

 private slots:
  void ok();

 private:
  QString server;
  Ui::VScriptWarningDialog* ui;
};

}  // namespace Gui

#endif

// The about box: the program's logo, long name, legal notice, build date
// and full version on a white, fixed-size window; in the sandbox
// configuration program also links to two videos about sandboxes and to
// the user guide, opened with the desktop's default handler. Owned by the
// caller, run with exec(). GUI thread only.

#ifndef QX_DESKTOP_GUI_UIABOUTDIALOG_H
#define QX_DESKTOP_GUI_UIABOUTDIALOG_H

#include <QDialog>
#include <QString>

class UIAboutDialog : public QDialog {
  Q_OBJECT
 public:
  // image: the logo's resource path.
  UIAboutDialog(const QString& image, QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

  // The addresses the links open.
  static const char kHomePage[];
  static const char kIntroVideo[];
  static const char kBranchingVideo[];
  static const char kUserGuide[];

 private slots:
  void openVostrellPage();
  void openSandboxIntroVideo();
  void openSandboxBranchingVideo();
  void openSandboxPdf();
};

#endif

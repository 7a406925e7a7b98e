// The small modal dialog in which the user picks the character set for a
// connection to a Unicode server: for a first choice it can offer to use
// the set for all connections; for a change it warns that workspace files
// may become unreadable. Its widgets are its children. GUI thread only.

#ifndef QX_DESKTOP_SHELL_CHARSETDIALOG_H
#define QX_DESKTOP_SHELL_CHARSETDIALOG_H

#include <QDialog>

class CharsetCombo;
class QCheckBox;

namespace Shell {

class CharsetDialog : public QDialog {
  Q_OBJECT
 public:
  // change: the set of a connection in use is being changed (no check box).
  // "" and "none" stand for utf8.
  CharsetDialog(const QString& charset, bool change, QWidget* parent = nullptr, const char* name = nullptr,
                bool modal = true, Qt::WindowFlags flags = Qt::WindowFlags());

  void showUseForAll(bool show);
  bool getUseEncodingForAll() const;
  QString currentCharset() const;

 private:
  CharsetCombo* mCombo;
  QCheckBox* mUseForAll = nullptr;
};

}  // namespace Shell

#endif

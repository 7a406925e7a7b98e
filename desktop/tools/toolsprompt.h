// The modal dialog that asks for one line of text before a custom tool
// runs, labelled with the tool's prompt text, with an optional Browse
// button that fills the line with a chosen file's path. It emits the line
// when the user confirms; it starts nothing itself. GUI thread only.

#ifndef QX_DESKTOP_TOOLS_TOOLSPROMPT_H
#define QX_DESKTOP_TOOLS_TOOLSPROMPT_H

#include <QDialog>
#include <QString>

class QLineEdit;

class ToolsPrompt : public QDialog {
  Q_OBJECT

 public:
  // An empty label reads "Arguments:".
  ToolsPrompt(const QString& text, const QString& caption, const QString& label, bool showBrowse,
              QWidget* parent = nullptr, const char* name = nullptr,
              Qt::WindowFlags flags = Qt::WindowFlags());

 signals:
  void setPromptText(const QString& text);

 private slots:
  void okClicked();
  void cancelClicked();
  void browseClicked();

 private:
  QLineEdit* lineEdit;
  QString title;
};

#endif

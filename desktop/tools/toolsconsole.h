// The window in which a running custom tool shows its standard output and,
// in bold, its standard error as they arrive, with a reply row that sends a
// line to its standard input. The row hides, or the console closes, when the
// program ends. The console serves one process, which it never owns: the
// runner may delete it at any time, after which the console keeps its text
// and touches the process no more. GUI thread only.

#ifndef QX_DESKTOP_TOOLS_TOOLSCONSOLE_H
#define QX_DESKTOP_TOOLS_TOOLSCONSOLE_H

#include <QDialog>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <memory>

class CodeTextEdit;
class QLineEdit;
class QPushButton;
class QTextDecoder;
class QVBoxLayout;

class ToolsConsole : public QDialog {
  Q_OBJECT

 public:
  explicit ToolsConsole(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  ~ToolsConsole() override;

  // A second process is ignored. With closeOnExit the console closes when
  // the process ends; otherwise only its reply row hides.
  void setProcess(QProcess* process, bool closeOnExit);
  void clear();
  // Replaces all text by the message in bold, which stays the format.
  void error(const QString& message);

 protected slots:
  void readFromStdout();
  void readFromStderr();
  void reply();
  void proccessFinishedHide();
  void possibleHide(QProcess::ProcessState state);
  void possibleClose(QProcess::ProcessState state);

 private:
  void insertAtEnd(const QString& text, bool newParagraph);
  void scrollToBottom();

  QVBoxLayout* layout;
  CodeTextEdit* textView;
  // One per stream, so a character split between two reads decodes whole.
  std::unique_ptr<QTextDecoder> stdoutDecoder;
  std::unique_ptr<QTextDecoder> stderrDecoder;
  QPointer<QProcess> process;
  QWidget* replyRow = nullptr;
  QLineEdit* replyEdit = nullptr;
  QPushButton* replyButton = nullptr;
  // From the first error text on, every piece starts its own line.
  bool stderrSeen = false;
};

#endif

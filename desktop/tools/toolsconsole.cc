/*
 * Shows a process's output in a read-only text view and passes typed lines back to it. setProcess
 * builds the reply row and connects the process's signals, so nothing is read before that call,
 * while clear and error also work without a process. Each ready-read signal drains one stream
 * through that stream's decoder into insertAtEnd. Once stderrSeen is set by the error stream,
 * later standard output is placed and scrolled differently.
 */
#include "desktop/tools/toolsconsole.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCodec>
#include <QTextCursor>
#include <QTextDecoder>
#include <QVBoxLayout>

#include "desktop/gui/codetextedit.h"
#include "desktop/settings/platform.h"

namespace {
// QFont::Bold in the units of QTextCharFormat::setFontWeight.
const int kBoldWeight = 75;
}  // namespace

ToolsConsole::ToolsConsole(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags),
      stdoutDecoder(QTextCodec::codecForLocale()->makeDecoder()),
      stderrDecoder(QTextCodec::codecForLocale()->makeDecoder()) {
  setWindowTitle(tr("%1 Console").arg(Platform::ApplicationName()));
  layout = new QVBoxLayout(this);
  layout->setSpacing(0);
  layout->setContentsMargins(4, 0, 4, 4);
  textView = new CodeTextEdit(this);
  textView->setObjectName(QStringLiteral("textView"));
  textView->setReadOnly(true);
  // Nothing here is ever undone; keeping undo steps for megabytes of output
  // costs memory and time.
  textView->setUndoRedoEnabled(false);
  layout->addWidget(textView);
  setSizeGripEnabled(true);
  layout->setSizeConstraint(QLayout::SetNoConstraint);
  resize(600, 400);
}

// Defaulted here because the header only forward-declares QTextDecoder, and unique_ptr needs the
// complete type to delete it.
ToolsConsole::~ToolsConsole() = default;

void ToolsConsole::setProcess(QProcess* newProcess, bool closeOnExit) {
  // The process pointer turns null when the process is deleted, but replyRow stays set, so a
  // console that has served one process still refuses another.
  if (process || replyRow || !newProcess) return;
  process = newProcess;

  replyRow = new QWidget(this);
  replyRow->setObjectName(QStringLiteral("replyRow"));
  auto* row = new QHBoxLayout(replyRow);
  replyEdit = new QLineEdit(replyRow);
  replyEdit->setObjectName(QStringLiteral("replyEdit"));
  replyButton = new QPushButton(tr("&Reply"), replyRow);
  replyButton->setObjectName(QStringLiteral("replyButton"));
  row->addWidget(replyEdit, 1);
  row->addWidget(replyButton, 0);
  connect(replyButton, &QPushButton::clicked, this, &ToolsConsole::reply);
  layout->addWidget(replyRow);

  // A program that fails to start emits no finished signal, only a change to NotRunning, so each
  // branch connects both signals. A normal end therefore reaches the hide or close twice.
  if (closeOnExit) {
    connect(newProcess, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &ToolsConsole::close);
    connect(newProcess, &QProcess::stateChanged, this, &ToolsConsole::possibleClose);
  } else {
    connect(newProcess, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &ToolsConsole::proccessFinishedHide);
    connect(newProcess, &QProcess::stateChanged, this, &ToolsConsole::possibleHide);
  }
  connect(newProcess, &QProcess::readyReadStandardOutput, this, &ToolsConsole::readFromStdout);
  connect(newProcess, &QProcess::readyReadStandardError, this, &ToolsConsole::readFromStderr);
}

void ToolsConsole::clear() { textView->setPlainText(QString()); }

void ToolsConsole::error(const QString& message) {
  QTextCharFormat bold;
  bold.setFontWeight(kBoldWeight);
  textView->setCurrentCharFormat(bold);
  textView->setPlainText(message);
  if (replyRow) replyRow->hide();
}

void ToolsConsole::insertAtEnd(const QString& text, bool newParagraph) {
  // Inserted at the end rather than by setting the whole text again, so the
  // cost of a piece does not grow with what came before; as plain text,
  // since a tool's output is never markup.
  QTextCursor cursor(textView->document());
  cursor.movePosition(QTextCursor::End);
  // The format is passed explicitly because a fresh cursor takes that of the character before it:
  // plain output following bold error text would turn bold.
  const QTextCharFormat format = textView->currentCharFormat();
  if (newParagraph && !textView->document()->isEmpty()) cursor.insertBlock(cursor.blockFormat(), format);
  cursor.insertText(text, format);
}

void ToolsConsole::scrollToBottom() {
  QScrollBar* bar = textView->verticalScrollBar();
  bar->setValue(bar->maximum());
}

void ToolsConsole::readFromStdout() {
  if (!process) return;
  const QString text = stdoutDecoder->toUnicode(process->readAllStandardOutput());
  if (text.isEmpty()) return;
  if (!stderrSeen) {
    insertAtEnd(text, false);
    scrollToBottom();
  } else {
    // As an appended paragraph: followed only while the view is at the end.
    QScrollBar* bar = textView->verticalScrollBar();
    // Taken before the insertion, which can raise the maximum: with the bar at 200 of 200 and a
    // growth to 240, a later test would no longer see the view as at the end.
    const bool atEnd = bar->value() == bar->maximum();
    insertAtEnd(text, true);
    if (atEnd) scrollToBottom();
  }
}

void ToolsConsole::readFromStderr() {
  if (!process) return;
  stderrSeen = true;
  const QString text = stderrDecoder->toUnicode(process->readAllStandardError());
  // The decoder holds back an incomplete character, so a read can yield no text; going on would
  // insert an empty paragraph.
  if (text.isEmpty()) return;
  const QTextCharFormat previous = textView->currentCharFormat();
  QTextCharFormat bold = previous;
  bold.setFontWeight(kBoldWeight);
  textView->setCurrentCharFormat(bold);
  insertAtEnd(text, true);
  textView->setCurrentCharFormat(previous);
  scrollToBottom();
}

void ToolsConsole::reply() {
  // A line entered while the program is still starting, or after it has ended, stays in the edit,
  // since the clear below is not reached.
  if (!process || process->state() != QProcess::Running) return;
  process->write(replyEdit->text().toLocal8Bit());
  process->write("\n");
  replyEdit->clear();
}

void ToolsConsole::proccessFinishedHide() {
  if (replyRow) replyRow->hide();
}

void ToolsConsole::possibleHide(QProcess::ProcessState state) {
  // The signal also reports Starting and Running, during which the row must stay usable.
  if (state == QProcess::NotRunning) proccessFinishedHide();
}

void ToolsConsole::possibleClose(QProcess::ProcessState state) {
  if (state == QProcess::NotRunning) close();
}

/*
 * Lets standard Qt widgets answer edit and close commands. canHandleObject rejects excluded
 * objects before the plug-in's own type test; for an accepted object recognizesCommand names the
 * commands, customizeAction sets the action's enabled state from the widget, and handleCommand
 * calls the widget at once, not queued. The two kinds of text edit share templates, and the
 * combo-box plug-in hands its calls to a line-edit plug-in it holds. An id that recognizesCommand
 * accepts needs its branch in handleCommand, or the command is offered and then refused.
 */
#include "desktop/gui/responderplugin.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include "desktop/core/util/objectdeletionobserver.h"
#include "desktop/gui/cmdactionmanager.h"
#include "desktop/gui/commandids.h"

namespace {

SafeObjectPointerList<QObject*>& ExcludeList() {
  // Never destroyed: objects may leave it during the exit's destruction.
  static auto* list = new SafeObjectPointerList<QObject*>;
  return *list;
}

bool IsOneOf(const StringID& command, std::initializer_list<const StringID*> commands) {
  for (const StringID* c : commands)
    if (command == *c) return true;
  return false;
}

// Works from the editor's present cursor, document and clipboard, so it has to run again after
// these change. A command outside the list leaves the action as it was. Cut and clear alter the
// text and need a writable editor; the copies need just a selection.
template <typename Editor>
void CustomizeTextEdit(Editor* editor, const StringID& command, QAction* action) {
  const bool selection = editor->textCursor().hasSelection();
  const bool writable = !editor->isReadOnly();
  if (command == CMD_CUT || command == CMD_CLEAR)
    action->setEnabled(selection && writable);
  else if (command == CMD_COPY || command == CMD_COPY_TO_FIND)
    action->setEnabled(selection);
  else if (command == CMD_PASTE)
    action->setEnabled(CmdActionManager::ApplicationActive() && editor->canPaste());
  else if (command == CMD_SELECT_ALL)
    action->setEnabled(true);
  else if (command == CMD_UNDO)
    action->setEnabled(editor->document()->isUndoAvailable());
  else if (command == CMD_REDO)
    action->setEnabled(editor->document()->isRedoAvailable());
}

}  // namespace

void CopyTextToFindBuffer(const QString& text) {
  // The cast yields null unless a GUI application is running, and the function then does nothing.
  // An empty text also returns early, which keeps the find buffer's earlier content.
  QClipboard* clipboard = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
  if (text.isEmpty() || !clipboard || !clipboard->supportsFindBuffer()) return;
  clipboard->setText(text, QClipboard::FindBuffer);
}

// Returns true for a known command even if it changed nothing, as when cut finds no selection;
// enabling is CustomizeTextEdit's part.
template <typename Editor>
bool TextEditHandleCommand(Editor* editor, const StringID& command) {
  if (command == CMD_CUT) {
    editor->cut();
  } else if (command == CMD_COPY) {
    editor->copy();
  } else if (command == CMD_PASTE) {
    editor->paste();
  } else if (command == CMD_CLEAR) {
    // Only the selection, and undoably: the action is enabled only while
    // text is selected.
    QTextCursor cursor = editor->textCursor();
    // textCursor() returns a copy. Removing through it edits the document itself; setTextCursor
    // then makes the copy the editor's cursor.
    cursor.removeSelectedText();
    editor->setTextCursor(cursor);
  } else if (command == CMD_SELECT_ALL) {
    editor->selectAll();
  } else if (command == CMD_UNDO) {
    editor->undo();
  } else if (command == CMD_REDO) {
    editor->redo();
  } else if (command == CMD_COPY_TO_FIND) {
    CopyToFind(editor);
  } else {
    return false;
  }
  return true;
}

// The template's body is not in the header, so other files can link to these two instantiations
// alone; another editor class needs its own line here.
template bool TextEditHandleCommand<QTextEdit>(QTextEdit*, const StringID&);
template bool TextEditHandleCommand<QPlainTextEdit>(QPlainTextEdit*, const StringID&);

bool ResponderPlugin::canHandleObject(QObject* object) {
  return !IsInExcludeList(object) && subclassCanHandleObject(object);
}

void ResponderPlugin::AddToExcludeList(QObject* object) { ExcludeList().append(object); }

void ResponderPlugin::RemoveFromExcludeList(QObject* object) { ExcludeList().removeAll(object); }

bool ResponderPlugin::IsInExcludeList(QObject* object) {
  return !ExcludeList().isEmpty() && ExcludeList().contains(object);
}

bool ResponderPluginQWidget::handleCommand(QObject* object, const StringID& command, const QVariant&) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (widget && command == CMD_CLOSE) {
    // The widget's close event may be refused and the widget stay open; the command still counts
    // as handled.
    widget->close();
    return true;
  }
  qDebug("QWidget Plugin could not handle command '%s'", command.bytes().constData());
  return false;
}

bool ResponderPluginQWidget::recognizesCommand(QObject*, const StringID& command) { return command == CMD_CLOSE; }

bool ResponderPluginQWidget::subclassCanHandleObject(QObject* object) { return object && object->isWidgetType(); }

// Answers for the type, not the state: copy is recognised with nothing selected, and
// customizeAction disables it then.
bool ResponderPluginQLineEdit::recognizesCommand(QObject*, const StringID& command) {
  return IsOneOf(command, {&CMD_CUT, &CMD_COPY, &CMD_COPY_TO_FIND, &CMD_PASTE, &CMD_CLEAR, &CMD_SELECT_ALL,
                           &CMD_UNDO, &CMD_REDO});
}

// Paste follows writability and does not look at the clipboard, unlike the text edits' version.
// The object is cast again since the plug-in stores none; a wrong type leaves the action alone.
void ResponderPluginQLineEdit::customizeAction(QObject* object, const StringID& command, QAction* action) {
  auto* edit = qobject_cast<QLineEdit*>(object);
  if (!edit) return;
  const bool selection = edit->hasSelectedText();
  const bool writable = !edit->isReadOnly();
  if (command == CMD_CUT || command == CMD_CLEAR)
    action->setEnabled(writable && selection);
  else if (command == CMD_COPY || command == CMD_COPY_TO_FIND)
    action->setEnabled(selection);
  else if (command == CMD_PASTE)
    action->setEnabled(writable);
  else if (command == CMD_SELECT_ALL)
    action->setEnabled(true);
  else if (command == CMD_UNDO)
    action->setEnabled(edit->isUndoAvailable());
  else if (command == CMD_REDO)
    action->setEnabled(edit->isRedoAvailable());
}

bool ResponderPluginQLineEdit::handleCommand(QObject* object, const StringID& command, const QVariant&) {
  auto* edit = qobject_cast<QLineEdit*>(object);
  if (!edit) return false;
  if (command == CMD_CUT) {
    edit->cut();
  } else if (command == CMD_COPY) {
    edit->copy();
  } else if (command == CMD_COPY_TO_FIND) {
    CopyTextToFindBuffer(edit->selectedText());
  } else if (command == CMD_PASTE) {
    edit->paste();
  } else if (command == CMD_CLEAR) {
    // Only the selection, and undoably (see the text edits).
    edit->del();
  } else if (command == CMD_SELECT_ALL) {
    edit->selectAll();
  } else if (command == CMD_UNDO) {
    edit->undo();
  } else if (command == CMD_REDO) {
    edit->redo();
  } else {
    qDebug("QLineEdit Plugin could not handle command '%s'", command.bytes().constData());
    return false;
  }
  return true;
}

bool ResponderPluginQLineEdit::subclassCanHandleObject(QObject* object) { return qobject_cast<QLineEdit*>(object); }

// Undo and redo are recognised only after the object proves to be one of the two editor classes;
// the other ids are accepted without looking at it.
bool ResponderPluginQTextEdit::recognizesCommand(QObject* object, const StringID& command) {
  if (IsOneOf(command, {&CMD_CUT, &CMD_COPY, &CMD_PASTE, &CMD_CLEAR, &CMD_SELECT_ALL, &CMD_COPY_TO_FIND}))
    return true;
  return IsOneOf(command, {&CMD_UNDO, &CMD_REDO}) &&
         (qobject_cast<QTextEdit*>(object) || qobject_cast<QPlainTextEdit*>(object));
}

// QTextEdit and QPlainTextEdit share no editing base class, hence the two casts and a template
// that relies on equal method names.
void ResponderPluginQTextEdit::customizeAction(QObject* object, const StringID& command, QAction* action) {
  if (auto* text = qobject_cast<QTextEdit*>(object))
    CustomizeTextEdit(text, command, action);
  else if (auto* plain = qobject_cast<QPlainTextEdit*>(object))
    CustomizeTextEdit(plain, command, action);
}

bool ResponderPluginQTextEdit::handleCommand(QObject* object, const StringID& command, const QVariant&) {
  bool handled;
  if (auto* text = qobject_cast<QTextEdit*>(object))
    handled = TextEditHandleCommand(text, command);
  else if (auto* plain = qobject_cast<QPlainTextEdit*>(object))
    handled = TextEditHandleCommand(plain, command);
  else
    return false;
  if (!handled)
    qDebug("QTextEdit/Q3TextEdit/QPlainTextEdit Plugin could not handle command '%s'", command.bytes().constData());
  return handled;
}

bool ResponderPluginQTextEdit::subclassCanHandleObject(QObject* object) {
  return qobject_cast<QTextEdit*>(object) || qobject_cast<QPlainTextEdit*>(object);
}

bool ResponderPluginQLabel::recognizesCommand(QObject*, const StringID& command) { return command == CMD_COPY; }

void ResponderPluginQLabel::customizeAction(QObject*, const StringID& command, QAction* action) {
  if (command == CMD_COPY) action->setEnabled(true);
}

// sendEvent delivers synchronously, so the event can live on the stack. True is returned whether
// or not the label had a selection to copy. The object is used unchecked and must have passed
// canHandleObject.
bool ResponderPluginQLabel::handleCommand(QObject* object, const StringID& command, const QVariant&) {
  if (command == CMD_COPY) {
    // The label copies its own selection on the copy key.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, QString(), false, 1);
    QCoreApplication::sendEvent(object, &key);
    return true;
  }
  qDebug("QLabel Plugin could not handle command '%s'", command.bytes().constData());
  return false;
}

bool ResponderPluginQLabel::subclassCanHandleObject(QObject* object) { return qobject_cast<QLabel*>(object); }

namespace {

// lineEdit() is null for a combo box that is not editable, and the cast is null for another type;
// either way the callers decline.
QLineEdit* ComboLineEdit(QObject* object) {
  auto* combo = qobject_cast<QComboBox*>(object);
  return combo ? combo->lineEdit() : nullptr;
}

}  // namespace

// QComboBox is its line edit's focus proxy, so the combo box is what holds the focus, and the
// command is redirected to the edit inside. The line-edit plug-in is called directly, so the
// exclude list is not asked about that inner edit.
bool ResponderPluginQComboBox::handleCommand(QObject* object, const StringID& command, const QVariant& data) {
  QLineEdit* edit = ComboLineEdit(object);
  return edit && lineEdit.handleCommand(edit, command, data);
}

bool ResponderPluginQComboBox::recognizesCommand(QObject* object, const StringID& command) {
  QLineEdit* edit = ComboLineEdit(object);
  return edit && lineEdit.recognizesCommand(edit, command);
}

void ResponderPluginQComboBox::customizeAction(QObject* object, const StringID& command, QAction* action) {
  if (QLineEdit* edit = ComboLineEdit(object)) lineEdit.customizeAction(edit, command, action);
}

bool ResponderPluginQComboBox::subclassCanHandleObject(QObject* object) { return qobject_cast<QComboBox*>(object); }

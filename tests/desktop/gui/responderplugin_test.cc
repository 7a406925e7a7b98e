/*
 * Checks the plug-ins through which stock Qt widgets answer edit commands. One group of tests aims
 * a CmdAction at a widget, which looks up the plug-in, and then either validates the action to
 * read its enabled state or triggers it to change the widget. The other group calls plug-ins
 * directly, for refused commands, their messages and the exclude list. The clipboard is shared by
 * the whole process, and text left on it by one test could enable paste in another, so it is
 * cleared where that matters.
 */
#include "desktop/gui/responderplugin.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <functional>
#include <memory>

#include "desktop/gui/cmdaction.h"
#include "desktop/gui/commandids.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/commandtest.h"

namespace {

CmdTargetDesc HolderIs(QObject* holder) { return CmdTargetDesc(holder, CmdTargetDesc::HolderIsTheTarget); }

// Whether an action for command aimed at target validates as enabled, the
// target answering through the manager's plug-ins.
bool EnabledFor(QObject* target, const StringID& command) {
  // The target and the plug-in are checked first, because a false result should mean a disabled
  // command and not a lookup that found nothing.
  CmdAction action(command, HolderIs(target), nullptr);
  EXPECT_EQ(action.foundTarget(), target) << command.bytes().constData();
  EXPECT_NE(action.foundPlugin(), nullptr);
  action.validate();
  return action.isEnabled();
}

// The action is destroyed on return and callers inspect the widget at once, so the command has to
// run inside trigger() and not later through the event loop.
void Trigger(QObject* target, const StringID& command) {
  CmdAction action(command, HolderIs(target), nullptr);
  action.trigger();
}

// The tables hold pointers, and contains() compares addresses. An expected list must therefore
// name these same CMD_ objects, not copies of them.
const StringID* const kEditCommands[] = {&CMD_CUT,        &CMD_COPY, &CMD_COPY_TO_FIND, &CMD_PASTE,
                                         &CMD_CLEAR,      &CMD_SELECT_ALL, &CMD_UNDO, &CMD_REDO};

// Line-edit states: {set up, commands expected enabled}.
struct LineState {
  const char* name;
  std::function<void(QLineEdit*)> setUp;
  // Every edit command missing from this list is expected to be disabled, so a state checks all
  // eight commands.
  QList<const StringID*> enabled;
};

const QList<LineState>& LineStates() {
  static const QList<LineState> states = {
      {"read-only with a selection",
       [](QLineEdit* e) {
         e->setText("abcdef");
         e->setReadOnly(true);
         e->setSelection(1, 3);
       },
       {&CMD_COPY, &CMD_COPY_TO_FIND, &CMD_SELECT_ALL}},
      {"empty", [](QLineEdit*) {}, {&CMD_PASTE, &CMD_SELECT_ALL}},
      {"writable with a selection",
       [](QLineEdit* e) {
         // setText() clears the undo history of a line edit, which is why this state expects no
         // undo. The states below use insert(), which can be undone.
         e->setText("abcdef");
         e->setSelection(0, 2);
       },
       {&CMD_CUT, &CMD_COPY, &CMD_COPY_TO_FIND, &CMD_PASTE, &CMD_CLEAR, &CMD_SELECT_ALL}},
      {"typed into", [](QLineEdit* e) { e->insert("x"); }, {&CMD_PASTE, &CMD_SELECT_ALL, &CMD_UNDO}},
      {"typed into and undone",
       [](QLineEdit* e) {
         e->insert("x");
         e->undo();
       },
       {&CMD_PASTE, &CMD_SELECT_ALL, &CMD_REDO}},
  };
  return states;
}

TEST(ResponderPluginTest, LineEditAndEditableComboEnableByState) {
  for (const LineState& state : LineStates()) {
    QLineEdit edit;
    state.setUp(&edit);
    QComboBox combo;
    combo.setEditable(true);
    // The inner line edit is brought into the state, but the command is aimed at the combo itself,
    // which has to give the same answers as a plain line edit.
    state.setUp(combo.lineEdit());
    for (const StringID* command : kEditCommands) {
      const bool expected = state.enabled.contains(command);
      EXPECT_EQ(EnabledFor(&edit, *command), expected) << state.name << ": " << command->bytes().constData();
      EXPECT_EQ(EnabledFor(&combo, *command), expected) << state.name << " (combo): " << command->bytes().constData();
    }
  }
}

TEST(ResponderPluginTest, NonEditableComboRecognisesNothing) {
  QComboBox combo;
  ResponderPluginQComboBox plugin;
  // The plug-in accepts the combo by its type but recognises none of the commands without a line
  // edit. An action aimed at it then ends up with no target at all.
  EXPECT_TRUE(plugin.canHandleObject(&combo));
  for (const StringID* command : kEditCommands) EXPECT_FALSE(plugin.recognizesCommand(&combo, *command));
  CmdAction action(CMD_COPY, HolderIs(&combo), nullptr);
  EXPECT_EQ(action.foundTarget(), nullptr);
}

// QTextEdit and QPlainTextEdit share these methods only by name, not through a common editor base,
// so the check is a template and both run through the same cases.
template <typename Editor>
void CheckTextEditor() {
  struct Case {
    const char* name;
    std::function<void(Editor*)> setUp;
    QList<const StringID*> enabled;
  };
  // Paste is in none of the lists, not even for writable editors, because these editors offer it
  // only when the clipboard has something to insert. Select all is expected even for an empty
  // editor.
  const QList<Case> cases = {
      {"empty", [](Editor*) {}, {&CMD_SELECT_ALL}},
      {"read-only with a selection",
       [](Editor* e) {
         e->setPlainText("abcdef");
         e->selectAll();
         e->setReadOnly(true);
       },
       {&CMD_COPY, &CMD_COPY_TO_FIND, &CMD_SELECT_ALL}},
      {"typed into", [](Editor* e) { e->insertPlainText("x"); }, {&CMD_SELECT_ALL, &CMD_UNDO}},
      {"typed into and undone",
       [](Editor* e) {
         e->insertPlainText("x");
         e->undo();
       },
       {&CMD_SELECT_ALL, &CMD_REDO}},
  };
  // Text left by an earlier test would enable paste and break the expectations for the writable
  // cases.
  QGuiApplication::clipboard()->clear();
  for (const Case& c : cases) {
    Editor edit;
    c.setUp(&edit);
    for (const StringID* command : kEditCommands)
      EXPECT_EQ(EnabledFor(&edit, *command), c.enabled.contains(command))
          << Editor::staticMetaObject.className() << " " << c.name << ": " << command->bytes().constData();
  }
}

TEST(ResponderPluginTest, TextEditorsEnableByState) {
  CheckTextEditor<QTextEdit>();
  CheckTextEditor<QPlainTextEdit>();
}

TEST(ResponderPluginTest, PasteNeedsTheApplicationActive) {
  QGuiApplication::clipboard()->setText("pasted");
  QTextEdit edit;
  // Shows that the editor itself could paste, so the disabled state below can only come from the
  // application being inactive.
  ASSERT_TRUE(edit.canPaste());
  EXPECT_TRUE(EnabledFor(&edit, CMD_PASTE));
  QEvent deactivate(QEvent::ApplicationDeactivate);
  // sendEvent delivers at once, so the inactive state is in force when the next line validates.
  // Only the event is sent; the desktop's real focus is not touched.
  QApplication::sendEvent(qApp, &deactivate);
  EXPECT_FALSE(EnabledFor(&edit, CMD_PASTE));
  QEvent activate(QEvent::ApplicationActivate);
  // Besides checking the way back, this leaves the application marked as active for the tests that
  // follow.
  QApplication::sendEvent(qApp, &activate);
  EXPECT_TRUE(EnabledFor(&edit, CMD_PASTE));
  QGuiApplication::clipboard()->clear();
}

TEST(ResponderPluginTest, ClearRemovesOnlyTheSelectionAndCanBeUndone) {
  QLineEdit line;
  line.setText("abcdef");
  // The arguments are a start and a length: two characters from position 2 are "cd", so clearing
  // leaves "abef".
  line.setSelection(2, 2);
  Trigger(&line, CMD_CLEAR);
  EXPECT_EQ(line.text(), QString("abef"));
  Trigger(&line, CMD_UNDO);
  EXPECT_EQ(line.text(), QString("abcdef"));

  QTextEdit text;
  text.setPlainText("abcdef");
  // textCursor() returns a copy, so the selection takes effect only with setTextCursor(). Here
  // both numbers are positions: the anchor at 2 and the end at 4 select the same "cd".
  QTextCursor cursor = text.textCursor();
  cursor.setPosition(2);
  cursor.setPosition(4, QTextCursor::KeepAnchor);
  text.setTextCursor(cursor);
  Trigger(&text, CMD_CLEAR);
  EXPECT_EQ(text.toPlainText(), QString("abef"));
  Trigger(&text, CMD_UNDO);
  EXPECT_EQ(text.toPlainText(), QString("abcdef"));
}

TEST(ResponderPluginTest, EditCommandsRunOnTheWidget) {
  QLineEdit line;
  line.setText("abc");
  // Each step prepares the next: the selection gives copy its text, cut empties the line while
  // "abc" stays on the clipboard, and paste brings it back.
  Trigger(&line, CMD_SELECT_ALL);
  EXPECT_EQ(line.selectedText(), QString("abc"));
  Trigger(&line, CMD_COPY);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString("abc"));
  Trigger(&line, CMD_CUT);
  EXPECT_EQ(line.text(), QString());
  Trigger(&line, CMD_PASTE);
  EXPECT_EQ(line.text(), QString("abc"));
  // No find buffer here: handled, and nothing changes.
  ResponderPluginQLineEdit plugin;
  line.selectAll();
  EXPECT_TRUE(plugin.handleCommand(&line, CMD_COPY_TO_FIND, QVariant()));
  QGuiApplication::clipboard()->clear();
}

TEST(ResponderPluginTest, UnknownCommandsAreNamed) {
  struct Case {
    ResponderPlugin* plugin;
    QObject* object;
    const char* message;
  };
  QLineEdit line;
  QTextEdit text;
  QLabel label;
  QWidget widget;
  ResponderPluginQLineEdit linePlugin;
  ResponderPluginQTextEdit textPlugin;
  ResponderPluginQLabel labelPlugin;
  ResponderPluginQWidget widgetPlugin;
  // One plug-in serves the text editors, so its message lists several class names whichever of
  // them was the target.
  const Case cases[] = {
      {&linePlugin, &line, "QLineEdit Plugin could not handle command 'open'"},
      {&textPlugin, &text, "QTextEdit/Q3TextEdit/QPlainTextEdit Plugin could not handle command 'open'"},
      {&labelPlugin, &label, "QLabel Plugin could not handle command 'open'"},
      {&widgetPlugin, &widget, "QWidget Plugin could not handle command 'open'"},
  };
  for (const Case& c : cases) {
    // A new capture for each case keeps the messages apart, so exactly one line is expected each
    // time.
    QxTest::CapturedWarnings debug(QtDebugMsg);
    EXPECT_FALSE(c.plugin->handleCommand(c.object, StringID("open"), QVariant()));
    EXPECT_EQ(debug.messages(), QStringList{c.message});
  }
  // Objects of another kind: false, and nothing written.
  QxTest::CapturedWarnings debug(QtDebugMsg);
  QObject plain;
  EXPECT_FALSE(linePlugin.handleCommand(&plain, StringID("open"), QVariant()));
  // Even a command the plug-in knows is refused when the object is not of its kind.
  EXPECT_FALSE(textPlugin.handleCommand(&plain, CMD_COPY, QVariant()));
  EXPECT_TRUE(debug.messages().isEmpty());
}

TEST(ResponderPluginTest, LabelAndWidgetPlugins) {
  QLabel label("text");
  // The text cannot be selected with the mouse or keyboard, yet copy has to be offered for the
  // label.
  label.setTextInteractionFlags(Qt::NoTextInteraction);
  ResponderPluginQLabel labelPlugin;
  EXPECT_TRUE(labelPlugin.recognizesCommand(&label, CMD_COPY));
  EXPECT_FALSE(labelPlugin.recognizesCommand(&label, CMD_CUT));
  QAction action(nullptr);
  // The action starts out disabled, so that the enabled state afterwards is known to come from
  // customizeAction().
  action.setEnabled(false);
  labelPlugin.customizeAction(&label, CMD_COPY, &action);
  EXPECT_TRUE(action.isEnabled());
  EXPECT_TRUE(labelPlugin.handleCommand(&label, CMD_COPY, QVariant()));

  ResponderPluginQWidget widgetPlugin;
  QWidget window;
  // The window is shown first, or being hidden after the close would prove nothing. Closing only
  // hides it; without the delete-on-close attribute the object on the stack stays valid.
  window.show();
  EXPECT_TRUE(widgetPlugin.recognizesCommand(&window, CMD_CLOSE));
  EXPECT_TRUE(widgetPlugin.handleCommand(&window, CMD_CLOSE, QVariant()));
  EXPECT_FALSE(window.isVisible());
}

TEST(ResponderPluginTest, ExcludedObjectsAreNeverHandled) {
  ResponderPluginQWidget widgetPlugin;
  ResponderPluginQLineEdit linePlugin;
  ResponderPluginQComboBox comboPlugin;
  ResponderPluginQTextEdit textPlugin;
  ResponderPluginQLabel labelPlugin;
  ResponderPlugin* plugins[] = {&widgetPlugin, &linePlugin, &comboPlugin, &textPlugin, &labelPlugin};
  auto edit = std::make_unique<QLineEdit>();
  // The plug-in accepts the line edit before it is excluded, so the refusals below are due to the
  // list and not to the type.
  EXPECT_TRUE(linePlugin.canHandleObject(edit.get()));
  ResponderPlugin::AddToExcludeList(edit.get());
  EXPECT_TRUE(ResponderPlugin::IsInExcludeList(edit.get()));
  // Exclusion holds for every kind of plug-in, including the one for plain widgets, which could
  // otherwise take over a line edit that its own plug-in refuses.
  for (ResponderPlugin* p : plugins) EXPECT_FALSE(p->canHandleObject(edit.get()));
  CmdAction action(CMD_COPY, HolderIs(edit.get()), nullptr);
  EXPECT_EQ(action.foundTarget(), nullptr);

  // The pointer serves only as an address after the reset and is not followed. The entry has to
  // vanish with its object; otherwise a new widget placed at the same address would be excluded as
  // well.
  QObject* gone = edit.get();
  edit.reset();
  EXPECT_FALSE(ResponderPlugin::IsInExcludeList(gone));

  QLineEdit again;
  ResponderPlugin::AddToExcludeList(&again);
  ResponderPlugin::RemoveFromExcludeList(&again);
  EXPECT_FALSE(ResponderPlugin::IsInExcludeList(&again));
  EXPECT_TRUE(linePlugin.canHandleObject(&again));
}

}  // namespace

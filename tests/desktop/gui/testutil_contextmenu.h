// Shared pieces of the context menu tests: a store with the object command
// tables, a focused responder that takes every command (those named
// disabled it turns off), and the ids of an action list in a comparable
// form.

#ifndef QX_TESTS_DESKTOP_GUI_TESTUTIL_CONTEXTMENU_H
#define QX_TESTS_DESKTOP_GUI_TESTUTIL_CONTEXTMENU_H

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QSet>
#include <QStringList>
#include <QVBoxLayout>

#include "desktop/gui/actionstore.h"
#include "desktop/gui/cmdaction.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/contextmenuhandler.h"
#include "desktop/gui/objectcommandglobals.h"
#include "desktop/gui/responder.h"
#include "desktop/obj/object.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/commandtest.h"

namespace MenuTest {

// The global store with every object command, made once.
inline ActionStore* GlobalStore() {
  ActionStore* store = ActionStore::Global();
  if (!store->findAction(CMD_OPEN_FILE)) {
    ObjectCommandGlobals::DefineObjectCommands(qApp, store);
    ObjectCommandGlobals::DefineObjectVisualCommands(qApp, store);
  }
  return store;
}

class AllCommandsEdit : public QLineEdit, public Responder {
 public:
  AllCommandsEdit() : Responder(this) {}
  bool recognizesCommand(const StringID&) override { return true; }
  void customizeAction(const StringID& command, QAction* action) override {
    action->setEnabled(!disabled.contains(QString::fromUtf8(command.bytes())));
  }
  QSet<QString> disabled;
};

// An active window whose focus is the responder.
class FocusWindow : public ActiveWindow {
 public:
  FocusWindow() {
    auto* layout = new QVBoxLayout(this);
    edit = new AllCommandsEdit;
    layout->addWidget(edit);
  }
  bool focus() {
    if (!activate()) return false;
    edit->setFocus();
    return QxTest::WaitUntil([this] { return edit->hasFocus(); }, 2000);
  }
  AllCommandsEdit* edit;
};

// A list as words: ids of command actions, "-" for separators, "null" for
// missing entries, "[text]" for submenus and the text of other actions.
inline QStringList Ids(const QList<QAction*>& list) {
  QStringList out;
  for (QAction* a : list) {
    if (!a)
      out << "null";
    else if (a->isSeparator())
      out << "-";
    else if (a->menu())
      out << "[" + a->text() + "]";
    else if (auto* c = qobject_cast<CmdAction*>(a))
      out << QString::fromUtf8(c->commandID().bytes());
    else
      out << a->text();
  }
  return out;
}

// Deletes what a list made for itself (separators, submenu entries).
inline void Free(const QList<QAction*>& list) {
  for (QAction* a : list)
    if (a && !a->parent()) delete a;
}

}  // namespace MenuTest

#endif

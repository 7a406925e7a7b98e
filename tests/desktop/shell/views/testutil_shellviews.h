// Helpers of the shell views' tests: a spec model whose rows a test adds,
// a command handler that records what it runs, and a shell workspace over
// the object model's fake-context store with a settings folder per test.

#ifndef QX_TESTS_DESKTOP_SHELL_VIEWS_TESTUTIL_SHELLVIEWS_H
#define QX_TESTS_DESKTOP_SHELL_VIEWS_TESTUTIL_SHELLVIEWS_H

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QHeaderView>
#include <QMenu>
#include <QTimer>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>

#include "desktop/gui/command.h"
#include "desktop/gui/commandhandler.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/specobjectmodel.h"
#include "desktop/shell/shellworkspace.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/obj/testutil_forms.h"
#include "tests/desktop/obj/testutil_rows.h"
#include "tests/desktop/obj/testutil_specmodels.h"

namespace ShellViewsTest {

const char kScope[] = "0123Clients";

using RowsTest::Append;

class Model : public Obj::SpecObjectModel {
 public:
  using Obj::SpecObjectModel::SpecObjectModel;
  using Obj::SpecObjectModel::beginInsertRows;
  using Obj::SpecObjectModel::endInsertRows;
};

// What one command carried.
struct CommandRun {
  QString command;
  QStringList objects;  // names; "null" for a null object
  QVariant data;
};

// Records every command it is handed and takes it.
class RecordingHandler : public Gui::CommandHandler {
 public:
  explicit RecordingHandler(std::vector<CommandRun>* runs) : runs(runs) {}
  bool handle(const Gui::Command& command, Gui::Workspace*, const QVariant& data) override {
    CommandRun r{QString::fromUtf8(command.commandID().bytes()), {}, data};
    for (const Ptr<Obj::Object>& o : command.getObjects()) {
      // Revisions by file and number.
      auto* revision = qobject_cast<Obj::FileRevision*>(o.get());
      r.objects << (revision ? revision->name() + '#' + QString::number(revision->revision())
                             : o ? o->name() : QStringLiteral("null"));
    }
    runs->push_back(r);
    return true;
  }
  bool customizeAction(const Gui::Command& command, Gui::Workspace* ws, QAction*) override {
    handle(command, ws, QVariant());
    return true;
  }
  std::vector<CommandRun>* runs;
};

// The entries of the header's column menu, which is closed again.
inline QStringList ColumnMenu(QHeaderView* header) {
  QStringList entries;
  GuiTest::WhileMenusShow(
      [header] {
        QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5), header->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(header, &event);
      },
      [&entries](QMenu* menu) {
        for (QAction* a : menu->actions())
          if (!a->isSeparator()) entries << a->text();
      });
  return entries;
}

// A shell workspace whose store is a fake-context store of the server
// level and case rule the test picks.
struct ShellViewTest : GuiTest::PrefsTest {
  void SetUp() override {
    PrefsTest::SetUp();
    open();
  }
  void TearDown() override {
    close();
    PrefsTest::TearDown();
  }
  // Views go first in an override.
  virtual void close() {
    // Agents still waiting for answers end before their store.
    if (store) store->context.deliver();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    models.clear();
    workspace.reset();
    store.reset();
  }
  void open(int version = 31, bool caseSensitive = true) {
    close();
    store.reset(new Obj::Testing::FormStore(caseSensitive, version, false));
    stash = store->stash.get();
    workspace.reset(new Shell::Workspace(Shell::WorkspaceScopeName(QByteArray(kScope)), nullptr));
    workspace->setStash(store->stash.release());
  }
  // The server's spec of the form holds the fields, in order, as words.
  void spec(const char* form, const QStringList& fields) {
    QStringList lines;
    for (int i = 0; i < fields.size(); ++i) lines << QStringLiteral("%1 %2 word").arg(fields[i]).arg(1001 + i);
    store->context.script(QStringLiteral("spec -o ") + form, Obj::Testing::FormStore::Spec(lines));
  }
  // A model of the type, owned by the test; with columns, they are its
  // spec's fields (the first model of its form in this store only).
  Model* model(Obj::ObjectType type, const QStringList& columns = {}) {
    if (!columns.isEmpty()) spec(FormName(type), columns);
    auto* m = new Model(stash, type);
    m->setRootItem(new Obj::Testing::SpecItem(stash));
    models.emplace_back(m);
    return m;
  }
  static const char* FormName(Obj::ObjectType type) {
    switch (type) {
      case Obj::BRANCH: return "branch";
      case Obj::CHANGE:
      case Obj::PENDING_CHANGE: return "change";
      case Obj::CLIENT: return "client";
      case Obj::GROUP: return "group";
      case Obj::JOB: return "job";
      case Obj::LABEL: return "label";
      case Obj::STREAM: return "stream";
      case Obj::USER: return "user";
      default: return "none";
    }
  }
  QString title(Obj::BaseObjectModel* m, const QString& property, int role = Qt::DisplayRole) const {
    const int column = m->propertyIndex(property);
    return column < 0 ? QStringLiteral("(none)") : m->headerData(column, Qt::Horizontal, role).toString();
  }

  std::unique_ptr<Obj::Testing::FormStore> store;
  Obj::Stash* stash = nullptr;
  std::unique_ptr<Shell::Workspace> workspace;
  std::vector<std::unique_ptr<Model>> models;
};

}  // namespace ShellViewsTest

#endif

// Helpers of the detail panes' tests: a central settings file whose loading
// and entry points a test sets, applets that record what their pane hands
// them, a factory of such applets installed while it lives, a command
// handler that records what it runs, and a shell workspace over the fake
// connection of the object model's test store with a tab widget for the
// panes beside a plain first tab.

#ifndef QX_TESTS_DESKTOP_GUI_PANES_TESTUTIL_PANES_H
#define QX_TESTS_DESKTOP_GUI_PANES_TESTUTIL_PANES_H

#include <QHash>
#include <QStringList>
#include <QTabWidget>
#include <memory>

#include "desktop/gui/command.h"
#include "desktop/gui/commandhandler.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/panes/centralsettingsfile.h"
#include "desktop/gui/panes/paneapplets.h"
#include "desktop/gui/panes/revpane.h"
#include "desktop/obj/change.h"
#include "desktop/shell/shellworkspace.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/obj/testutil_forms.h"

namespace PanesTest {

class Settings : public CentralSettingsFile {
  Q_OBJECT
 public:
  bool isLoaded() const override { return loadedFlag; }
  QStringList entryPointsAsStrings(const QString& name) const override {
    asked << name;
    return loadedFlag ? entries.value(name) : QStringList();
  }
  // Ends reading, as the applets' settings object does.
  void finishLoading(bool ok = true) {
    loadedFlag = ok;
    emit loaded(ok);
  }

  bool loadedFlag = false;
  QHash<QString, QStringList> entries;
  mutable QStringList asked;
};

// "<name or null>/<validate 0 or 1>" per object handed over.
inline QString Handed(const Ptr<Obj::Object>& object, bool validate) {
  return (object ? object->name() : QStringLiteral("null")) + QLatin1Char('/') + QString::number(validate);
}

class ObjectApplet : public Gui::PaneObjectApplet {
  Q_OBJECT
 public:
  using Gui::PaneObjectApplet::PaneObjectApplet;
  void init() override { ++inits; }
  void setObject(Ptr<Obj::Object> object, bool validate) override { objects << Handed(object, validate); }

  QString entryPoint;
  Obj::ObjectType type = Obj::UNKNOWN;
  int inits = 0;
  QStringList objects;
};

class FormApplet : public Gui::PaneFormApplet {
  Q_OBJECT
 public:
  using Gui::PaneFormApplet::PaneFormApplet;
  void init(Obj::Stash* s, Obj::ObjectType t) override {
    stash = s;
    initType = t;
    ++inits;
  }
  void setForm(Ptr<Obj::Form> form, bool validate) override {
    current = form;
    forms << Handed(Ptr<Obj::Object>(form.get()), validate);
  }
  Ptr<Obj::Form> getForm() override { return current; }
  void setSelectedItem(Ptr<Obj::Object> object) override { selected << Handed(object, false); }

  QString entryPoint;
  Obj::Stash* stash = nullptr;
  Obj::ObjectType initType = Obj::UNKNOWN;
  int inits = 0;
  Ptr<Obj::Form> current;
  QStringList forms;
  QStringList selected;
};

// Installed while it lives; the applets stay the panes' children.
class Factory : public Gui::PaneAppletFactory {
 public:
  Factory() { Install(this); }
  ~Factory() override { Install(nullptr); }
  Gui::PaneObjectApplet* createObjectApplet(QWidget* parent, Shell::Workspace*, const QString& entryPoint,
                                            Obj::ObjectType type) override {
    auto* a = new ObjectApplet(parent);
    a->entryPoint = entryPoint;
    a->type = type;
    objectApplets << a;
    return a;
  }
  Gui::PaneFormApplet* createFormApplet(QWidget* parent, Shell::Workspace*, const QString& entryPoint) override {
    auto* a = new FormApplet(parent);
    a->entryPoint = entryPoint;
    formApplets << a;
    return a;
  }

  QList<ObjectApplet*> objectApplets;
  QList<FormApplet*> formApplets;
};

// Records "<command> <object name or null> <option>" and takes every command.
class RecordingHandler : public Gui::CommandHandler {
 public:
  explicit RecordingHandler(QStringList* runs) : runs(runs) {}
  bool handle(const Gui::Command& command, Gui::Workspace*, const QVariant&) override {
    const Ptr<Obj::Object> o = command.getObject();
    *runs << QStringLiteral("%1 %2 %3")
                 .arg(QString::fromUtf8(command.commandID().bytes()), o ? o->name() : QStringLiteral("null"))
                 .arg(command.option());
    return true;
  }
  QStringList* runs;
};

// A shell workspace of the user alice in the workspace ws on the store's
// fake connection (server version 31), its settings file the test's, and a
// shown tab widget whose first tab is a plain page.
class PaneTest : public GuiTest::PrefsTest {
 protected:
  void SetUp() override {
    PrefsTest::SetUp();
    store = std::make_unique<Obj::Testing::FormStore>(true, 31, false);
    Op::Configuration c = store->context.configuration();
    c.setClient(QStringLiteral("ws"));
    store->context.setConfiguration(c);
    stash = store->stash.get();
    ws = std::make_unique<Shell::Workspace>(Shell::WorkspaceScopeName(QByteArray("0001Clients")), nullptr);
    ws->setStash(store->stash.release());
    ws->setCentralSettingsFile(&settings);
    tabs = std::make_unique<QTabWidget>();
    tabs->addTab(new QWidget, QStringLiteral("Other"));
    tabs->resize(500, 400);
  }
  void TearDown() override {
    tabs.reset();
    ws.reset();
    store.reset();
    PrefsTest::TearDown();
  }

  // A pane of the class as the last tab, initialised for the type.
  template <class P>
  P* add(Obj::ObjectType type, bool current = true) {
    auto* pane = new P(tabs.get());
    pane->init(ws.get(), type);
    tabs->addTab(pane, QStringLiteral("Pane"));
    if (current) tabs->setCurrentWidget(pane);
    tabs->show();
    return pane;
  }
  void setServerVersion(int version) {
    Op::ServerProtocol p;
    p.setServerVersion(version);
    p.setIsCaseSensitive(true);
    store->context.setServerProtocol(p);
  }
  // A submitted change of the number with the values given.
  Ptr<Obj::Change> change(const QString& number, std::initializer_list<std::pair<const char*, QString>> values = {}) {
    Ptr<Obj::Form> form = stash->formForID(Obj::CHANGE, number);
    Ptr<Obj::Change> c(qobject_cast<Obj::Change*>(form.get()));
    if (!c) return c;
    for (const auto& v : values) c->setValue(v.first, v.second);
    return c;
  }

  std::unique_ptr<Obj::Testing::FormStore> store;
  Obj::Stash* stash = nullptr;
  Settings settings;
  std::unique_ptr<Shell::Workspace> ws;
  std::unique_ptr<QTabWidget> tabs;
};

}  // namespace PanesTest

#endif

// The command tables defined into a fresh store (about 280 actions, the
// user shortcuts read from an empty settings folder), and 10,000 labels of
// one action for a one-object selection.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include "desktop/gui/actionstore.h"
#include "bench/desktop/gui/benchapp.h"
#include "desktop/gui/cmdaction.h"
#include "desktop/gui/commandhandler.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/mainwindowcommands.h"
#include "desktop/gui/objectcommandglobals.h"
#include "desktop/settings/prefs.h"
#include "desktop/settings/xmlmanager.h"

namespace {


// Times the filling of an action store from the command tables, and the labelling of one action
// for a selected object. The first benchmark points the process-wide settings at a temporary
// folder and undoes that at its end; the second needs no store, only an action and a stub object
// with a fixed name.
class NamedFile : public Obj::Object {
 public:
  NamedFile() : Obj::Object(Obj::FILE, nullptr) {}
  QString name() const override { return QStringLiteral("//depot/main/src/a_rather_long_file_name.cc"); }
};

void BM_DefineAllTables(benchmark::State& state) {
  EnsureBenchApp();
  QTemporaryDir dir;
  XMLManager::setConfigDir(dir.path());
  Prefs::pRawManager = new Prefs::Manager;
  int actions = 0;
  for (auto _ : state) {
    // The store is local to the round, so each round starts empty and destroying the store counts
    // towards the time.
    ActionStore store;
    ObjectCommandGlobals::DefineObjectCommands(nullptr, &store);
    ObjectCommandGlobals::DefineObjectVisualCommands(nullptr, &store);
    MainWindowCommands::DefineMainWindowCommands(nullptr, &store);
    state.PauseTiming();
    actions = 0;
    for (ActionStoreIterator it(store); it.hasNext(); it.next()) ++actions;
    state.ResumeTiming();
  }
  state.counters["actions"] = actions;
  // The global pointer is cleared after the delete so that it does not dangle, and the folder
  // setting is reset because QTemporaryDir removes the folder on return.
  delete Prefs::pRawManager;
  Prefs::pRawManager = nullptr;
  XMLManager::setConfigDir(QString());
}
BENCHMARK(BM_DefineAllTables)->Unit(benchmark::kMillisecond);

void BM_CustomizeActionText(benchmark::State& state) {
  EnsureBenchApp();
  CmdAction action(CMD_REFRESH_ITEM, CmdTargetDesc(), nullptr);
  action.setDefaultMenuText("&Refresh");
  action.setDefaultMenuText1("&Refresh %1");
  action.setDefaultMenuTextN("&Refresh Selected Items");
  const QVector<Ptr<Obj::Object>> selection{Ptr<Obj::Object>(new NamedFile)};
  for (auto _ : state) {
    // One iteration is 10,000 labels, so a reported 1 ms means 100 ns a label.
    for (int i = 0; i < 10000; ++i) Gui::CommandHandler::CustomizeActionText(true, selection, &action);
  }
}
BENCHMARK(BM_CustomizeActionText)->Unit(benchmark::kMillisecond);

}  // namespace

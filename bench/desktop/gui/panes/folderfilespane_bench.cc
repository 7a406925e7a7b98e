// The files pane of a change of 50,000 files, above the connection's limit
// of 1,000: the time from the revisions model's done to the plain list of
// paths shown, with the events that lay it out served. Wanted: under
// 200 ms, and no tree rows built ("tree_rows" stays 0). "select_ms" is the
// whole selection of the change, the model's listing included. No server:
// the change's files are in hand.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTextDocument>
#include <QTextEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <memory>

#include "bench/desktop/gui/benchapp.h"
#include "desktop/agents/folderfilesmodel.h"
#include "desktop/gui/codetextedit.h"
#include "desktop/gui/panes/folderfilespane.h"
#include "desktop/obj/change.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "desktop/settings/platform.h"
#include "desktop/settings/prefs.h"
#include "desktop/settings/xmlmanager.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/shell/workspaceid.h"

namespace {

const int kFiles = 50000;
const int kLimit = 1000;

QString Text();

// The offscreen platform unless the environment names another: the
// minimal one fails in its clean-up after a text editor of this size.
void Setup() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  EnsureBenchApp();
}

struct Pane {
  Pane() {
    XMLManager::setConfigDir(settings.path());
    Prefs::pRawManager = new Prefs::Manager;
    Platform::SetApplication(Platform::QXSandboxConfigAppKey);
    // A server that nothing answers: the change needs none.
    Op::Configuration c = context.configuration();
    c.setPort(QStringLiteral("127.0.0.1:1"));
    c.setUser(QStringLiteral("alice"));
    context.setConfiguration(c);
    auto* stash = new Obj::Stash(QString(), &context);
    stash->setCheckConnectionAfterConfigChange(false);
    stash->setMaxChangelistFileCount(kLimit);
    ws.reset(new Shell::Workspace(Shell::WorkspaceScopeName(QByteArray("0001Clients")), nullptr));
    ws->setStash(stash);
    tabs.reset(new QTabWidget);
    pane = new FolderFilesPane(tabs.get());
    pane->init(ws.get(), Obj::CHANGE);
    tabs->addTab(pane, QStringLiteral("Files"));
    tabs->resize(600, 400);
    tabs->show();
    const QStringList files = Text().split(QLatin1Char('\n'));
    change.reset(new Obj::Change(stash, QStringLiteral("12")));
    change->setValue("Files", files);
    change->markValid(true);
  }
  ~Pane() {
    tabs.reset();
    ws.reset();
  }

  QTemporaryDir settings;
  Op::Context context;
  std::unique_ptr<Shell::Workspace> ws;
  std::unique_ptr<QTabWidget> tabs;
  FolderFilesPane* pane = nullptr;
  Ptr<Obj::Change> change;
};

void BM_FilesPaneOverTheLimit(benchmark::State& state) {
  Setup();
  Pane p;
  QElapsedTimer select;
  select.start();
  p.pane->handleObjectChanged(p.change.get());
  QCoreApplication::processEvents();
  const double selectMs = select.nsecsElapsed() / 1e6;
  auto* plain = p.pane->findChild<CodeTextEdit*>("mOverLimitView");
  for (auto _ : state) {
    plain->clear();
    QElapsedTimer t;
    t.start();
    p.pane->modelDone();
    QCoreApplication::processEvents();
    state.SetIterationTime(t.nsecsElapsed() / 1e9);
  }
  state.counters["tree_rows"] = p.pane->revisionsModel()->rowCount();
  state.counters["lines"] = plain->document()->blockCount();
  state.counters["shown"] = plain->isVisible();
  state.counters["select_ms"] = selectMs;
}
BENCHMARK(BM_FilesPaneOverTheLimit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The same text given to a bare QTextDocument and to a plain QTextEdit of
// the pane's size: what the toolkit alone takes for it.
QString Text() {
  QStringList files;
  files.reserve(kFiles);
  for (int i = 0; i < kFiles; ++i) files << QStringLiteral("//depot/src/module%1/file%2.cc#3").arg(i / 100).arg(i);
  return files.join(QLatin1Char('\n'));
}

void BM_TextDocumentAlone(benchmark::State& state) {
  Setup();
  const QString text = Text();
  for (auto _ : state) {
    QTextDocument doc;
    QElapsedTimer t;
    t.start();
    doc.setPlainText(text);
    state.SetIterationTime(t.nsecsElapsed() / 1e9);
  }
}
BENCHMARK(BM_TextDocumentAlone)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PlainTextEdit(benchmark::State& state) {
  Setup();
  const QString text = Text();
  QTextEdit edit;
  edit.resize(600, 360);
  edit.setReadOnly(true);
  edit.show();
  for (auto _ : state) {
    edit.clear();
    QElapsedTimer t;
    t.start();
    edit.setPlainText(text);
    QCoreApplication::processEvents();
    state.SetIterationTime(t.nsecsElapsed() / 1e9);
  }
}
BENCHMARK(BM_PlainTextEdit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

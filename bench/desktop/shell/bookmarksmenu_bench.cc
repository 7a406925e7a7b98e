// Rebuilding the bookmarks menu of a workspace with 1,000 bookmarks in 50
// folders, as every showing does.

#include <benchmark/benchmark.h>

#include <QApplication>

#include "desktop/shell/bookmarksmenu.h"
#include "tests/desktop/shell/testutil_bookmarks.h"

namespace {

// The test fixture's workspace, root and bookmark file, outside a test run.
class Setup : public BookmarkTest::BookmarkFixture {
 public:
  // GoogleTest declares this pure virtual, so the fixture cannot be instantiated without it. It
  // stays empty because start() and stop() drive the fixture by hand.
  void TestBody() override {}
  void start() {
    SetUp();
    MarkWorkspace* ws = open(QStringLiteral("ws"), QStringLiteral("/home/u/ws"));
    QList<DefinitionElement*> folders;
    for (int f = 0; f < 50; ++f) {
      QList<DefinitionElement*> marks;
      // The number f * 20 + m runs from 0 to 999, so no two bookmarks share a name or path. In
      // folder 2, mark 5 becomes "45" at //depot/45, and as 5 is odd it is a DEPOT_FILE.
      for (int m = 0; m < 20; ++m) {
        const QByteArray name = QByteArray::number(f * 20 + m);
        marks << BookmarkTest::Mark(name.constData(), ("//depot/" + name).constData(),
                                    m % 2 ? BookmarkDef::DEPOT_FILE : BookmarkDef::DEPOT_DIRECTORY);
      }
      folders << BookmarkTest::Folder(QByteArray::number(f).constData(), marks);
    }
    save(ws, folders);
  }
  void stop() { TearDown(); }
  using MarkWorkspace = BookmarkTest::MarkWorkspace;
};

void BM_BookmarksMenuShow(benchmark::State& state) {
  static int argc = 1;
  static char name[] = "desktop_shell_bench";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The platform variable has to be set before this line, since QApplication reads it while it is
  // constructed.
  if (!QCoreApplication::instance()) static QApplication app(argc, argv);
  Setup setup;
  setup.start();
  Shell::BookmarksMenu menu(nullptr);
  // Emitting the signal by hand runs the connected slots without opening a popup, so no painting
  // is timed.
  for (auto _ : state) emit menu.aboutToShow();
  // findChildren searches recursively, so actions owned by submenus count too.
  state.counters["entries"] = menu.findChildren<QAction*>().size();
  setup.stop();
}

}  // namespace

BENCHMARK(BM_BookmarksMenuShow)->Unit(benchmark::kMillisecond);

// A change of the bench/make-tree.py tree (10,000 files) read through
// Obj::Change from a local qxd ("describe -s"), and the same files shelved
// in a pending change read through Obj::PendingChange ("describe -S"): the
// total time of each read, the longest stall of the GUI thread while the
// row is read (target under 100 ms), and how many revision and shelved-file
// objects were made: none above the store's file limit of 1,000, all of
// them with the limit raised to 20,000.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/desktop/obj/benchutil_obj.h"
#include "desktop/obj/change.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/pendingchange.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "tests/e2e/e2etest.h"

namespace {

// The shape make-tree.py gives the tree: 100 x 100 = 10,000 files. The add list and the lookups
// that count objects are both built from these two numbers, so they have to match what the script
// writes.
constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;

// Uses the end-to-end test fixture outside a test run: the empty TestBody makes the class
// concrete, and Start and Stop call SetUp and TearDown by hand.
class ChangeServer : public QxdTest {
 public:
  void TestBody() override {}
  // Builds the state both benchmarks read, in an order that matters: the client before the add,
  // the submit before the edit, and the shelf's change number before the edit and shelve that name
  // it. True needs both numbers and no recorded test failure.
  bool Start() {
    SetUp();
    if (port.empty()) return false;
    QElapsedTimer t;
    t.start();
    QxOptions o;
    o.user = "alice";
    o.client = "ws";
    o.dir = "ws";
    // Returns the command's output, or an empty string on failure after printing why. The options
    // are shared, so the input is overwritten on each call and one command's form does not reach
    // the next.
    auto ok = [&](const std::vector<std::string>& command, const std::string& input = std::string()) {
      o.input = input;
      const QxResult r = Qx(command, o);
      if (r.status != 0) std::fprintf(stderr, "%s failed: %s%s\n", command[0].c_str(), r.err.c_str(), r.out.c_str());
      return r.status == 0 ? r.out : std::string();
    };
    const std::string make = std::string("python3 " QX_SOURCE_DIR "/bench/make-tree.py ") + Path("ws");
    if (std::system(make.c_str()) != 0) return false;
    ok({"client", "-i"}, "Client: ws\nOwner: alice\nRoot: " + Path("ws") + "\nView:\n\t//depot/... //ws/...\n");
    // "add" takes no wildcard: every file of the tree by name.
    std::vector<std::string> add{"add"};
    // Folder 7 and file 42 give dir007/file042.c, relative to the workspace folder.
    for (int d = 0; d < kFolders; ++d)
      for (int f = 0; f < kFilesPerFolder; ++f)
        add.push_back(QStringLiteral("dir%1/file%2.c").arg(d, 3, 10, QLatin1Char('0')).arg(f, 3, 10, QLatin1Char('0')).toStdString());
    ok(add);
    submitted = Number(ok({"submit", "-d", "tree"}));
    shelf = Number(ok({"change", "-i"}, "Change: new\nClient: ws\nUser: alice\nDescription:\n\tshelf\n"));
    ok({"edit", "-c", shelf, "//ws/..."});
    ok({"shelve", "-c", shelf});
    std::fprintf(stderr, "submitted %s and shelved %s in %lld ms\n", submitted.c_str(), shelf.c_str(),
                 static_cast<long long>(t.elapsed()));
    return !submitted.empty() && !shelf.empty() && !HasFailure();
  }
  void Stop() { TearDown(); }
  // Takes the first run of digits: "Change 12 submitted" gives "12", and text without digits, such
  // as the empty result of a failed command, gives an empty string. If the digits end the text,
  // the huge count passed to substr simply reaches the end.
  static std::string Number(const std::string& text) {
    const size_t at = text.find_first_of("0123456789");
    if (at == std::string::npos) return std::string();
    return text.substr(at, text.find_first_not_of("0123456789", at) - at);
  }
  using QxdTest::port;
  std::string submitted, shelf;
};

// Started on the first call and shared by both benchmarks. A null result is kept too, so a failed
// start is not tried again.
ChangeServer* Server() {
  static ChangeServer* server = [] {
    auto* s = new ChangeServer;
    if (!s->Start()) {
      std::fprintf(stderr, "qxd did not start or the tree was not submitted and shelved\n");
      delete s;
      return static_cast<ChangeServer*>(nullptr);
    }
    // atexit takes a plain function, which can capture nothing, so the handler finds the server
    // through Server() again.
    std::atexit([] { Server()->Stop(); });
    return s;
  }();
  return server;
}

// Must pad as the add list does: folder 7 and file 42 give //depot/dir007/file042.c.
QString TreePath(int folder, int file) {
  return QStringLiteral("//depot/dir%1/file%2.c").arg(folder, 3, 10, QLatin1Char('0')).arg(file, 3, 10, QLatin1Char('0'));
}

struct Store {
  explicit Store(const ChangeServer* server, int fileLimit) {
    stash = std::make_unique<Obj::Stash>(QString(), &context);
    // Set before setConfiguration, so that it already applies to that change of configuration.
    stash->setCheckConnectionAfterConfigChange(false);
    Op::Configuration c;
    c.setPort(QString::fromStdString(server->port));
    c.setUser("alice");
    c.setClient("ws");
    stash->setConfiguration(c);
    stash->checkConnection();
    stash->setMaxChangelistFileCount(fileLimit);
  }
  ~Store() {
    // The stash holds a pointer to the context, so it goes first. Left to member destruction, it
    // would outlive the shutdown below.
    stash.reset();
    context.shutdown(20000);
  }
  Op::Context context;
  std::unique_ptr<Obj::Stash> stash;
};

// Args: the store's changelist file limit.
void BM_SubmittedChangeFromQxd(benchmark::State& state) {
  App();
  ChangeServer* server = Server();
  if (!server) return state.SkipWithError("no qxd");
  const int limit = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    Store store(server, limit);
    Ptr<Obj::Form> form = store.stash->formForID(Obj::CHANGE, QString::fromStdString(server->submitted));
    // The cast gives null for a form of another type as well as for no form, so one check covers
    // both.
    Ptr<Obj::Change> change(qobject_cast<Obj::Change*>(form.get()));
    if (!change) return state.SkipWithError("no change");
    StallMeter meter;
    QElapsedTimer clock;
    state.ResumeTiming();
    clock.start();
    meter.start();
    // The wait below sleeps until an event comes. The meter's zero-interval timer, already
    // running, keeps waking it, so isValid() is tested again on every turn.
    change->validate(store.stash.get(), 0, true);
    while (!change->isValid()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double total = clock.nsecsElapsed() / 1e6;
    // Stopping also counts the gap since the last turn, so a stall at the very end of the read is
    // included.
    const double stall = meter.stop();
    state.PauseTiming();
    // Counted by lookup with timing paused. Each file was submitted once, so revision 1 is the one
    // to look for.
    int revisions = 0;
    for (int d = 0; d < kFolders; ++d)
      for (int f = 0; f < kFilesPerFolder; ++f)
        if (store.stash->findFileRevision(TreePath(d, f), QStringLiteral("1"))) ++revisions;
    state.counters["files"] = change->fileCount();
    state.counters["revision_objects"] = revisions;
    state.counters["total_ms"] = total;
    state.counters["stall_ms"] = stall;
    change.reset();
    form.reset();
    state.ResumeTiming();
  }
}

BENCHMARK(BM_SubmittedChangeFromQxd)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ShelvedChangeFromQxd(benchmark::State& state) {
  App();
  ChangeServer* server = Server();
  if (!server) return state.SkipWithError("no qxd");
  const int limit = static_cast<int>(state.range(0));
  const QString number = QString::fromStdString(server->shelf);
  for (auto _ : state) {
    state.PauseTiming();
    Store store(server, limit);
    Ptr<Obj::Form> form = store.stash->formForID(Obj::PENDING_CHANGE, number);
    Ptr<Obj::PendingChange> change(qobject_cast<Obj::PendingChange*>(form.get()));
    if (!change) return state.SkipWithError("no pending change");
    // What a list row of a change with a shelf says.
    Op::TagDict row;
    row.insert(QStringLiteral("Change"), number);
    row.insert(QStringLiteral("Status"), QStringLiteral("pending"));
    row.insert(QStringLiteral("shelved"), QString());
    // Applied before the clock starts, so that the time covers only what dirty() sets off.
    change->updateData(row);
    bool shelfRead = false;
    // Connected before dirty(), since the wait below ends only through this flag and a missed
    // signal would leave it waiting forever.
    QObject::connect(change.get(), &Obj::PendingChange::shelvedFilesDone, [&] { shelfRead = true; });
    StallMeter meter;
    QElapsedTimer clock;
    state.ResumeTiming();
    clock.start();
    meter.start();
    change->dirty(store.stash.get());
    while (!shelfRead) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double total = clock.nsecsElapsed() / 1e6;
    const double stall = meter.stop();
    state.PauseTiming();
    int shelved = 0;
    // Shelved files are looked up by path and change number, not by revision.
    for (int d = 0; d < kFolders; ++d)
      for (int f = 0; f < kFilesPerFolder; ++f)
        if (store.stash->findShelveFile(TreePath(d, f), number)) ++shelved;
    state.counters["shelved_files"] = change->shelveFileCount();
    state.counters["shelved_file_objects"] = shelved;
    state.counters["total_ms"] = total;
    state.counters["stall_ms"] = stall;
    change.reset();
    form.reset();
    state.ResumeTiming();
  }
}

BENCHMARK(BM_ShelvedChangeFromQxd)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

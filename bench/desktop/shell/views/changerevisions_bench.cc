// Two submitted changes of 50,000 file entries each, filtered to one file:
// the list's conversion into that file's two revisions (whole depot paths,
// the server's case rule), beside QStringList::filter over the same lists
// (the substring match a plain filter makes).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <memory>

#include "desktop/obj/change.h"
#include "desktop/obj/changelistmodel.h"
#include "desktop/obj/formlistfilter.h"
#include "desktop/shell/views/submittedchangespecview.h"
#include "tests/desktop/obj/testutil_forms.h"
#include "tests/desktop/obj/testutil_specmodels.h"

namespace {

const int kEntries = 50000;
// The number must stay below kEntries, or neither change would contain the file.
const char kFile[] = "//depot/a/f25000.c";

void EnsureApp() {
  static int argc = 1;
  static char name[] = "desktop_shell_views_bench";
  static char* argv[] = {name, nullptr};
  // An application that already exists is reused, because Qt allows only one per process. The
  // arguments are static because QApplication keeps references to them for its whole life.
  if (QCoreApplication::instance()) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "minimal");
  static QApplication app(argc, argv);
}

// The store is declared before the model because the model's constructor takes the store's stash;
// members are built in declaration order.
struct Lists {
  Lists() : store(true, 31, false), model(store.stash.get()) {
    model.setRootItem(new Obj::Testing::SpecItem(store.stash.get()));
    model.filter()->setPath(Op::QXPath::FromUnescapedPath(kFile));
    view.init(nullptr);
    view.setStash(store.stash.get());
    view.setModel(view.createProxy(&model));
    // Both changes list the same paths and differ only in revision, so the wanted file appears as
    // f25000.c#3 in one and f25000.c#5 in the other.
    first = change("7", 3);
    second = change("12", 5);
  }
  Ptr<Obj::Change> change(const char* number, int rev) {
    QStringList files;
    files.reserve(kEntries);
    for (int i = 0; i < kEntries; ++i) files << QStringLiteral("//depot/a/f%1.c#%2").arg(i).arg(rev);
    // The order is by text and not by number: f10.c comes before f2.c.
    files.sort();
    Ptr<Obj::Form> form = store.stash->formForID(Obj::CHANGE, number);
    Ptr<Obj::Change> c(qobject_cast<Obj::Change*>(form.get()));
    c->setValue("Files", files);
    // The file list is set by hand here, so the form is also marked valid by hand.
    c->markValid(true);
    return c;
  }
  Obj::Testing::FormStore store;
  Obj::ChangeListModel model;
  Shell::SubmittedChangeSpecView view;
  Ptr<Obj::Change> first;
  Ptr<Obj::Change> second;
};

// Both benchmarks share one Lists, built on the first call and outside their timed loops. It is
// never deleted, so its widgets are not torn down during static destruction, after the application
// may be gone.
Lists& Shared() {
  EnsureApp();
  static Lists* lists = new Lists;
  return *lists;
}

void BM_ConvertChangesToRevs(benchmark::State& state) {
  Lists& l = Shared();
  for (auto _ : state) {
    const QVector<Ptr<Obj::Object>> revs = l.view.convertChangesToRevs(l.first, l.second);
    if (revs.size() != 2) state.SkipWithError("two revisions expected");
    benchmark::DoNotOptimize(revs);
  }
}
BENCHMARK(BM_ConvertChangesToRevs)->Unit(benchmark::kMillisecond);

// Each string is searched for the path anywhere inside it, so an entry such as
// //depot/a/f25000.cpp#1 would match as well. Fetching the list from the form is part of the
// measured time.
void BM_QStringListFilter(benchmark::State& state) {
  Lists& l = Shared();
  const QString path = QString::fromLatin1(kFile);
  for (auto _ : state) {
    const QStringList a = l.first->value("Files").toStringList().filter(path);
    const QStringList b = l.second->value("Files").toStringList().filter(path);
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
  }
}
BENCHMARK(BM_QStringListFilter)->Unit(benchmark::kMillisecond);

}  // namespace

// The stream combo answered with 5,000 streams: the GUI thread's work from
// the list's announcement to the completion popup shown (display names, the
// reconcile of the rows and the popup), alternating between two answers of
// different streams so that every round replaces all rows; beside it a
// plain editable combo whose model is set to the same sorted names and
// whose completer pops up. Then 30 keys typed 100 ms apart: the searches
// they start ("searches", 1 expected) and the delay from the last key to
// the search ("delay_ms", 500 expected).

#include <benchmark/benchmark.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QStringListModel>
#include <QTest>
#include <algorithm>
#include <memory>

#include "desktop/obj/stash.h"
#include "desktop/obj/streamlist.h"
#include "desktop/widgets/uistreamcombobox.h"
#include "bench/desktop/widgets/benchapp.h"
#include "tests/desktop/obj/testutil_forms.h"

namespace {

constexpr int kStreams = 5000;

// 5,000 streams of the depot s whose names begin with the letter.
FakeContext::Answer Streams(char letter) {
  FakeContext::Answer answer;
  for (int i = 0; i < kStreams; ++i) {
    const QString nick = QStringLiteral("%1%2").arg(QLatin1Char(letter)).arg(i, 4, 10, QLatin1Char('0'));
    answer.rows << Obj::Testing::FormStore::Row(
        {{"Stream", QStringLiteral("//s/") + nick}, {"Name", nick}, {"Type", "development"}, {"Update", "1"}});
  }
  return answer;
}

QStringList SortedNames(const Obj::StreamFilterFormList& list) {
  const QSet<QString> names = list.displayNames();
  QStringList sorted(names.cbegin(), names.cend());
  std::sort(sorted.begin(), sorted.end());
  return sorted;
}

struct Store {
  Store() {
    EnsureBenchApp();
    store.context.script("spec -o stream", Obj::Testing::FormStore::Spec({"Stream 701 word", "Name 703 line"}));
    store.stash->setSpecListFetchMode(0);
    for (char letter : {'d', 'e'}) {
      const QString filter = QStringLiteral("//s/%1*").arg(QLatin1Char(letter));
      store.context.script("streams -F Stream=" + filter, Streams(letter));
      Ptr<Obj::FormList> list = store.stash->filterFormListForType(Obj::STREAM);
      Ptr<Obj::StreamFilterFormList> streams(qobject_cast<Obj::StreamFilterFormList*>(list.get()));
      streams->filter()->setValue(QStringLiteral("Stream"), filter);
      streams->validate(store.stash.get(), 0, true);
      store.context.deliver();
      lists.push_back(streams);
    }
  }
  Obj::Testing::FormStore store;
  std::vector<Ptr<Obj::StreamFilterFormList>> lists;
};

void BM_StreamComboAnswer5000(benchmark::State& state) {
  Store s;
  UIStreamComboBox combo(s.store.stash.get(), nullptr);
  combo.show();
  int round = 0;
  for (auto _ : state) {
    Obj::Object* list = s.lists[++round % 2].get();
    QMetaObject::invokeMethod(&combo, "streamListUpdated", Qt::DirectConnection, Q_ARG(Obj::Object*, list));
    if (!combo.completer()->popup()->isVisible() || combo.count() != kStreams) {
      state.SkipWithError("no popup of 5,000 rows");
      return;
    }
  }
  state.counters["rows"] = combo.count();
}
BENCHMARK(BM_StreamComboAnswer5000)->Unit(benchmark::kMillisecond);

void BM_PlainComboAnswer5000(benchmark::State& state) {
  Store s;
  const QStringList names[] = {SortedNames(*s.lists[0]), SortedNames(*s.lists[1])};
  QComboBox combo;
  combo.setEditable(true);
  auto* model = new QStringListModel(&combo);
  combo.setModel(model);
  combo.completer()->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
  combo.completer()->setModel(model);
  combo.show();
  int round = 0;
  for (auto _ : state) {
    model->setStringList(names[++round % 2]);
    combo.completer()->complete(combo.rect());
  }
  state.counters["rows"] = combo.count();
}
BENCHMARK(BM_PlainComboAnswer5000)->Unit(benchmark::kMillisecond);

void BM_StreamComboThirtyKeys(benchmark::State& state) {
  Store s;
  UIStreamComboBox combo(s.store.stash.get(), nullptr);
  combo.show();
  int searches = 0;
  QElapsedTimer sinceLastKey;
  qint64 delay = 0;
  QObject::connect(&s.store.context, &Op::Context::schedulingOperation, [&](const Op::Operation& op) {
    if (op.command() != QLatin1String("streams")) return;
    ++searches;
    delay = sinceLastKey.elapsed();
  });
  for (auto _ : state) {
    combo.clearEditText();
    searches = 0;
    for (int i = 0; i < 30; ++i) {
      QTest::keyClick(combo.lineEdit(), char('a' + i % 26));
      sinceLastKey.start();
      QTest::qWait(100);
    }
    QElapsedTimer limit;
    limit.start();
    while (searches == 0 && limit.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    QTest::qWait(200);
    s.store.context.deliver();
  }
  state.counters["searches"] = searches;
  state.counters["delay_ms"] = double(delay);
}
BENCHMARK(BM_StreamComboThirtyKeys)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

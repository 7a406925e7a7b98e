// Server file types on four threads: 10,000 type texts drawn from 5 distinct
// ones, through the process-wide cache ("parses" counts the texts parsed,
// at most 5 in the whole run), beside a per-thread hash of already made values. And 10,000
// depot paths mapped to the workspace through a 200-line client view: the
// engine's call (which parses the view afresh per path) beside the
// library's mapping table built once and asked directly.

#include <benchmark/benchmark.h>

#include <QHash>
#include <QStringList>
#include <QVector>

#include "desktop/op/clientview.h"
#include "desktop/op/filetype.h"
#include "desktop/op/map.h"
#include "support/mapapi.h"

namespace {

const int kTexts = 10000;

QVector<QString> TypeTexts() {
  const QStringList kinds = {"text", "binary+S16x", "text+ko", "ktext", "utf16+wl"};
  QVector<QString> out;
  for (int i = 0; i < kTexts; ++i) out.append(QString(kinds[i % 5]));  // distinct objects
  return out;
}

void BM_FiletypeCache(benchmark::State& state) {
  static const QVector<QString> texts = TypeTexts();
  int bits = 0;
  for (auto _ : state) {
    for (const QString& t : texts) {
      Op::VostrellFiletype f(t);
      bits += f.attributes();
    }
  }
  benchmark::DoNotOptimize(bits);
  state.SetItemsProcessed(state.iterations() * kTexts);
  if (state.thread_index() == 0)
    state.counters["parses"] = Op::VostrellFiletype::Cache().inserted();
}
BENCHMARK(BM_FiletypeCache)->Threads(4)->UseRealTime();

void BM_FiletypeThreadHash(benchmark::State& state) {
  static const QVector<QString> texts = TypeTexts();
  QHash<QString, Op::VostrellFiletype> mine;
  int bits = 0;
  for (auto _ : state) {
    for (const QString& t : texts) {
      auto it = mine.constFind(t);
      if (it == mine.constEnd()) it = mine.insert(t, Op::VostrellFiletype(t));
      bits += it.value().attributes();
    }
  }
  benchmark::DoNotOptimize(bits);
  state.SetItemsProcessed(state.iterations() * kTexts);
}
BENCHMARK(BM_FiletypeThreadHash)->Threads(4)->UseRealTime();

QStringList ViewLines() {
  QStringList lines;
  for (int i = 0; i < 200; ++i) {
    if (i % 10 == 9)
      lines.append(QString("-//depot/p%1/secret/... //ws/p%1/secret/...").arg(i - 1));
    else
      lines.append(QString("//depot/p%1/... //ws/p%1/...").arg(i));
  }
  return lines;
}

QStringList DepotPaths() {
  QStringList out;
  for (int i = 0; i < kTexts; ++i) out.append(QString("//depot/p%1/dir%2/file%3.c").arg(i % 200).arg(i % 7).arg(i));
  return out;
}

void BM_MapFileDepotToClient(benchmark::State& state) {
  const Op::ClientView view("ws", "/tmp", {}, ViewLines());
  const QStringList paths = DepotPaths();
  int mapped = 0;
  for (auto _ : state)
    for (const QString& p : paths) mapped += !Op::Map::MapFileDepotToClient(p, view, true).isNull();
  state.counters["mapped"] = mapped / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * kTexts);
}
BENCHMARK(BM_MapFileDepotToClient)->Unit(benchmark::kMillisecond);

void BM_MapApiTableOnce(benchmark::State& state) {
  MapApi table;
  for (const QString& l : ViewLines()) {
    const QStringList w = l.split(' ');
    QByteArray left = w[0].toUtf8();
    const QByteArray right = w[1].toUtf8();
    MapType t = MapTypeInclude;
    if (left.startsWith('-')) {
      t = MapTypeExclude;
      left.remove(0, 1);
    }
    table.Insert(StrRef(left.constData(), left.size()), StrRef(right.constData(), right.size()), t);
  }
  QVector<QByteArray> paths;
  for (const QString& p : DepotPaths()) paths.append(p.toUtf8());
  int mapped = 0;
  for (auto _ : state) {
    for (const QByteArray& p : paths) {
      StrBuf out;
      mapped += table.Translate(StrRef(p.constData(), p.size()), out);
    }
  }
  state.counters["mapped"] = mapped / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * kTexts);
}
BENCHMARK(BM_MapApiTableOnce)->Unit(benchmark::kMillisecond);

}  // namespace

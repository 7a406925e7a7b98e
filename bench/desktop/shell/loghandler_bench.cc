// 10,000 command log records through the file handler at a 500 KB cap:
// records per second, the trims made and whether every kept line is whole.
// Beside it, the same lines appended with QFile alone, without cap.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include "desktop/op/message.h"
#include "desktop/shell/loghandler.h"

namespace {

constexpr int kRecords = 10000;
constexpr qint64 kCapKb = 500;

class FixedTime : public Shell::LogFormatter {
 public:
  QString format(const QString& text, int) const override { return QStringLiteral("12:00: ") + text; }
};

QString Text(int i) { return QStringLiteral("record %1 ").arg(i) + QString(40 + i % 90, QLatin1Char('x')); }

// Every line has the formatter's stamp, so a cut line shows.
bool AllWhole(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  const QByteArray data = f.readAll();
  if (!data.endsWith('\n')) return false;
  for (const QByteArray& line : data.split('\n'))
    if (!line.isEmpty() && !line.startsWith("12:00: record ")) return false;
  return true;
}

void BM_FileLogHandler(benchmark::State& state) {
  FixedTime formatter;
  int trims = 0;
  bool whole = true;
  for (auto _ : state) {
    QTemporaryDir dir;
    const QString path = dir.filePath("log.txt");
    Shell::FileLogHandler handler(formatter);
    handler.open(path, kCapKb);
    for (int i = 0; i < kRecords; ++i) handler.write(Op::LogDesc(static_cast<Op::LogDesc::Type>(2), Text(i), nullptr));
    handler.close();
    trims = handler.trims();
    state.PauseTiming();
    whole = whole && AllWhole(path);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.counters["trims"] = trims;
  state.counters["all_lines_whole"] = whole ? 1 : 0;
}
BENCHMARK(BM_FileLogHandler)->Unit(benchmark::kMillisecond);

void BM_PlainAppend(benchmark::State& state) {
  FixedTime formatter;
  for (auto _ : state) {
    QTemporaryDir dir;
    QFile f(dir.filePath("log.txt"));
    f.open(QIODevice::WriteOnly | QIODevice::Append);
    for (int i = 0; i < kRecords; ++i) {
      f.write((formatter.format(Text(i), 2) + QLatin1Char('\n')).toUtf8());
      f.flush();
    }
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_PlainAppend)->Unit(benchmark::kMillisecond);

}  // namespace

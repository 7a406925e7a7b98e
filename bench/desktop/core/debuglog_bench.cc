// The debug log beside Qt's own categorised logging (QLoggingCategory with a
// message handler writing flushed lines to a file): the cost of a call whose
// level does not pass, and lines per second when every call is written.
// Four threads make 100,000 calls each.

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QMutex>

#include "desktop/core/util/debuglog.h"

namespace {

// Measures two logging paths with the same two workloads, a call that is filtered out and a call
// that is written. The log level, filter rules and output file are process-wide, so thread 0 alone
// sets them before its loop. The benchmark library holds all threads at a barrier when the loop
// starts and again when it ends, so no thread logs before the setup or after the teardown.
constexpr int kThreads = 4;
constexpr int kCalls = 100000;

DebugLog::Category* const benchCategory = DebugLog::GetCategory("Bench.Log");
Q_LOGGING_CATEGORY(peerCategory, "bench.peer")

QString LogPath(const char* name) { return QDir::temp().filePath(QString::fromLatin1(name)); }

void BM_DebugLogSuppressed(benchmark::State& state) {
  if (state.thread_index() == 0) {
    DebugLog::Enable(true);
    benchCategory->setLevel(0);
  }
  int i = 0;
  for (auto _ : state) {
    // The level is tested before the message is built, so a suppressed call does not pay for
    // QString::number.
    if (benchCategory->passes(3)) DebugLog::Write(3, "Bench.Log", QString::number(i));
    benchmark::DoNotOptimize(++i);
  }
}
BENCHMARK(BM_DebugLogSuppressed)->Threads(kThreads)->Iterations(kCalls);

void BM_QtCategorySuppressed(benchmark::State& state) {
  // A category declared without a level has debug output on, so the rule is needed to suppress it.
  // qCDebug then skips the whole stream expression.
  if (state.thread_index() == 0) QLoggingCategory::setFilterRules("bench.peer.debug=false");
  int i = 0;
  for (auto _ : state) {
    qCDebug(peerCategory) << i;
    benchmark::DoNotOptimize(++i);
  }
}
BENCHMARK(BM_QtCategorySuppressed)->Threads(kThreads)->Iterations(kCalls);

void BM_DebugLogWritten(benchmark::State& state) {
  const QString path = LogPath("qx-bench-debuglog.log");
  if (state.thread_index() == 0) {
    QFile::remove(path);
    DebugLog::SetOutputFile(path);
    DebugLog::Enable(true);
    benchCategory->setLevel(3);
  }
  int i = 0;
  for (auto _ : state) {
    if (benchCategory->passes(3)) DebugLog::Write(3, "Bench.Log", QStringLiteral("message %1").arg(i));
    ++i;
  }
  // Each thread counts its own 100,000 iterations and the library sums them, so the rate covers
  // 400,000 lines over wall time.
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    DebugLog::SetOutputFile("-");
    QFile::remove(path);
  }
}
BENCHMARK(BM_DebugLogWritten)->Threads(kThreads)->Iterations(kCalls)->UseRealTime();

QMutex peerLock;
QFile* peerFile = nullptr;

void PeerHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  const QByteArray line = qFormatLogMessage(type, context, message).toUtf8() + '\n';
  // Qt may call the handler from several threads at once and QFile is not thread-safe. Formatting
  // stays outside the lock, so only the write and flush are serialised.
  QMutexLocker lock(&peerLock);
  peerFile->write(line);
  peerFile->flush();
}

void BM_QtCategoryWritten(benchmark::State& state) {
  const QString path = LogPath("qx-bench-peer.log");
  QtMessageHandler previous = nullptr;
  if (state.thread_index() == 0) {
    QFile::remove(path);
    peerFile = new QFile(path);
    peerFile->open(QIODevice::WriteOnly | QIODevice::Append);
    qSetMessagePattern("%{threadid} %{time hh:mm:ss.zzz} %{message}");
    QLoggingCategory::setFilterRules("bench.peer.debug=true");
    // Installed last, because PeerHandler uses peerFile without a null check. The teardown runs in
    // the opposite order for the same reason.
    previous = qInstallMessageHandler(&PeerHandler);
  }
  int i = 0;
  for (auto _ : state) {
    qCDebug(peerCategory).noquote() << QStringLiteral("message %1").arg(i);
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    qInstallMessageHandler(previous);
    delete peerFile;
    peerFile = nullptr;
    QFile::remove(path);
  }
}
BENCHMARK(BM_QtCategoryWritten)->Threads(kThreads)->Iterations(kCalls)->UseRealTime();

}  // namespace

/*
 * Runs one sizes command over all added paths and adds up its records. run() resets the totals and
 * schedules the command, whose records, messages and end then arrive through the listener methods.
 * The flag failed carries an error or a silent server over to processDone(), which settles the
 * final state. The watch runs beside the command from run() to processDone().
 */
#include "desktop/sandboxconfig/tempfilesizesagent.h"

#include "desktop/op/context.h"
#include "desktop/op/message.h"
#include "desktop/op/operation.h"
#include "desktop/sandboxconfig/serverwatch.h"

namespace {

// Above this many paths the command's log leaves its arguments out.
const int kLoggedPaths = 5;
const char kEscapedStar[] = "%2A";

}  // namespace

TempFileSizesAgent::TempFileSizesAgent(Obj::Agency* agency) : Obj::Agent(agency), watch(new ServerWatch(this)) {
  connect(watch, &ServerWatch::silent, this, &TempFileSizesAgent::serverSilent);
}

void TempFileSizesAgent::serverSilent(const QString& text) {
  // A count that already ended or failed keeps its result.
  if (mState != st_Calculating) return;
  Op::Context* c = context();
  // running is a QPointer and turns null when the operation is deleted, so no dead operation is
  // cancelled.
  if (c && running) c->cancelTask(running);
  // The cancelled command may still report its end; with this set, processDone() settles on
  // unknown again, not on done.
  failed = true;
  mFailure = text;
  mState = st_Unknown;
  emit summary(st_Unknown, mFileCountSoFar, mSizeSoFar);
}

void TempFileSizesAgent::addPathArgument(const Op::QXPath& path) { mPaths.append(path); }

QString TempFileSizesAgent::argument(const Op::QXPath& path) {
  QString escaped = path.qxEscapedPath();
  // The final wildcard of a files row stays a wildcard.
  if (escaped.endsWith(QLatin1String(kEscapedStar))) escaped = escaped.left(escaped.size() - 3) + QLatin1Char('*');
  return escaped;
}

QStringList TempFileSizesAgent::arguments() const {
  QStringList args(QStringLiteral("-s"));
  for (const Op::QXPath& p : mPaths) args << argument(p);
  return args;
}

bool TempFileSizesAgent::holdsFiles(const Op::QXPath& path) const {
  // The lookup uses the same escaped form that was sent to the command, as the set holds the paths
  // its records name.
  return mState != st_Done || mPathsWithFiles.contains(argument(path));
}

void TempFileSizesAgent::run() {
  mFileCountSoFar = 0;
  mSizeSoFar = 0;
  mPathsWithFiles.clear();
  failed = false;
  mFailure.clear();
  if (mPaths.isEmpty()) {
    mState = st_Done;
    return;
  }
  mState = st_Calculating;
  Op::Context* c = context();
  if (!c) {
    mState = st_Done;
    emit summary(mState, 0, 0);
    return;
  }
  Op::Operation* op = Op::Operation::Create(Op::OP_SIZES);
  op->setIsTagged(true);
  op->addArgs(arguments());
  if (mPaths.size() > kLoggedPaths) op->setSuppressArgumentsInLog(true);
  op->addListener(this, "process");
  running = op;
  c->scheduleTask(op);
  watch->setServers({c->configuration().port()});
  watch->start();
}

void TempFileSizesAgent::processTaggedData(const Op::Operation&, const Op::TagDict& record) {
  // Each record restarts the wait, so a long count is not cut off while records keep coming.
  watch->heard();
  const uint files = record.value(QStringLiteral("fileCount")).toUInt();
  if (files != 0) mPathsWithFiles.insert(record.value(QStringLiteral("path")));
  mFileCountSoFar += files;
  mSizeSoFar += static_cast<qint64>(record.value(QStringLiteral("fileSize")).toULongLong());
  emit summary(mState, mFileCountSoFar, mSizeSoFar);
}

// A failed count is told as unknown: zero files would drop every copy step.
void TempFileSizesAgent::processMessage(const Op::Operation&, const Op::Message& message) {
  if (!message.isError()) return;
  failed = true;
  mState = st_Unknown;
  emit summary(st_Unknown, mFileCountSoFar, mSizeSoFar);
}

void TempFileSizesAgent::processDone(const Op::Operation&) {
  // Without this the quiet timer would run on and probe the server for a command that has ended.
  watch->stop();
  mState = failed ? st_Unknown : st_Done;
  emit summary(mState, mFileCountSoFar, mSizeSoFar);
}

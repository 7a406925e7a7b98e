#include "desktop/agents/streambranchviewagent.h"

#include <QDebug>
#include <QPair>
#include <algorithm>
#include <climits>

#include "desktop/op/configuration.h"
#include "desktop/op/context.h"

namespace Obj {

StreamBranchViewAgent::StreamBranchViewAgent(Agency* agency) : Agent(agency) {}

void StreamBranchViewAgent::setStreamName(const QString& stream) {
  mStream = stream;
  mParent.clear();
  mView.clear();
}

void StreamBranchViewAgent::setStreamNames(const QString& stream, const QString& parent) {
  mStream = stream;
  mParent = parent;
  mView.clear();
}

void StreamBranchViewAgent::run() {
  mView.clear();
  Op::Context* c = context();
  if (mStream.isEmpty() || !c) {
    emit done(false);
    return;
  }
  Op::Operation* op = Op::Operation::Create(Op::OP_BRANCH);
  op->addArgs({QStringLiteral("-o"), QStringLiteral("-F"), mStream});
  if (!mParent.isEmpty()) op->addArgs({QStringLiteral("-P"), mParent});
  op->addArg(Op::Configuration::UnsetClient());
  op->addListener(this, "process");
  op->setIsTagged(true);
  op->addListener(this, "readBranchView");
  c->scheduleTask(op);
}

void StreamBranchViewAgent::readBranchViewTaggedData(const Op::Operation&, const Op::TagDict& row) {
  // The row is a hash: "View10" may come before "View2".
  QList<QPair<QPair<int, QString>, QString>> lines;
  for (auto it = row.constBegin(); it != row.constEnd(); ++it) {
    if (!it.key().startsWith(QLatin1String("View"))) continue;
    bool numbered = false;
    const int n = it.key().mid(4).toInt(&numbered);
    lines.append({{numbered ? n : INT_MAX, it.key()}, it.value()});
  }
  std::sort(lines.begin(), lines.end(),
            [](const QPair<QPair<int, QString>, QString>& a, const QPair<QPair<int, QString>, QString>& b) {
              return a.first < b.first;
            });
  for (const auto& l : qAsConst(lines)) mView << l.second;
}

void StreamBranchViewAgent::processMessage(const Op::Operation& operation, const Op::Message& message) {
  if (message.isBad()) emit this->message(message, &operation);
}

void StreamBranchViewAgent::processDone(const Op::Operation& operation) { emit done(operation.succeeded()); }

int StreamBranchViewAgent::SplitPoint(const QString& line) {
  // The start of the last word, a double-quoted word being one; a side
  // holding blanks is quoted, so a "//" inside it never counts.
  int last = -1;
  int i = 0;
  const int n = line.size();
  while (i < n) {
    while (i < n && line.at(i).isSpace()) ++i;
    if (i >= n) break;
    last = i;
    if (line.at(i) == QLatin1Char('"')) {
      const int close = line.indexOf(QLatin1Char('"'), i + 1);
      i = close < 0 ? n : close + 1;
    }
    while (i < n && !line.at(i).isSpace()) ++i;
  }
  if (last <= 0) return -1;
  const QStringRef side = line.midRef(last);
  return side.startsWith(QLatin1String("//")) || side.startsWith(QLatin1String("\"//")) ? last : -1;
}

QStringList StreamBranchViewAgent::left() const {
  QStringList out;
  for (const QString& l : mView) {
    const int p = SplitPoint(l);
    out << (p < 0 ? l : l.left(p).trimmed());
  }
  return out;
}

QStringList StreamBranchViewAgent::right() const {
  QStringList out;
  for (const QString& l : mView) {
    const int p = SplitPoint(l);
    out << (p < 0 ? l : l.mid(p).trimmed());
  }
  return out;
}

void StreamBranchViewAgent::dumpTaggedData(const Op::TagDict& row) const {
  for (auto it = row.constBegin(); it != row.constEnd(); ++it)
    qDebug().noquote() << QStringLiteral("%1: %2").arg(it.key(), it.value());
}

}  // namespace Obj

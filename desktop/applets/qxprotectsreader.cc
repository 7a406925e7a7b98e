/*
 * Keeps a running best over the rows of one protects query: a matching row with a higher line
 * number replaces the kept path and line, and the operation's end emits them.
 */
#include "desktop/applets/qxprotectsreader.h"

#include "desktop/op/context.h"
#include "desktop/op/operation.h"

namespace {

const char kHost[] = "centralsettings";

}  // namespace

QXProtectsReader::QXProtectsReader(QObject* parent, Op::Context* context) : QObject(parent) {
  Op::Operation* op = Op::Operation::Create(Op::OP_PROTECTS);
  if (!op) return;
  connect(op, &Op::Operation::taggedData, this, &QXProtectsReader::onTaggedData);
  connect(op, &Op::Operation::done, this, &QXProtectsReader::onDone);
  op->setSuppressErrorDialog(true);
  op->setIsTagged(true);
  if (context)
    context->scheduleTask(op);
  else
    delete op;
}

void QXProtectsReader::onTaggedData(const Op::Operation&, const Op::TagDict& row) {
  if (row.value(QStringLiteral("host")) != QLatin1String(kHost) || row.contains(QStringLiteral("unmap"))) return;
  bool ok = false;
  int number = row.value(QStringLiteral("line")).toInt(&ok, 10);
  if (!ok) number = 0;
  if (number <= line) return;
  line = number;
  centralSettingsPath = row.value(QStringLiteral("depotFile"));
}

void QXProtectsReader::onDone(const Op::Operation&) { emit done(centralSettingsPath, line); }

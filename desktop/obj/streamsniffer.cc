/*
 * Reduces the depot paths an integrate reports, in messages or tagged data, to stream roots and
 * files them in pending under the operation's address. onDone takes the entry out and announces
 * the streams; operationGone and a change of port drop entries unannounced.
 */
#include "desktop/obj/streamsniffer.h"

#include <QList>

#include "desktop/core/util/path.h"
#include "desktop/obj/stash.h"
#include "desktop/obj/stream.h"
#include "desktop/obj/streamlist.h"
#include "desktop/op/context.h"
#include "support/msgdm.h"

namespace Obj {

namespace {

// Stripped just as onMessage strips incoming codes, so the argument count plays no part in a
// match.
const QList<int>& IntegrateCodes() {
  static const QList<int> codes = {StripArgCount(MsgDm::IntegOpenOkayBase.code),
                                   StripArgCount(MsgDm::IntegSyncBranch.code),
                                   StripArgCount(MsgDm::IntegSyncIntegBase.code),
                                   StripArgCount(MsgDm::IntegedData.code),
                                   StripArgCount(MsgDm::IntegOpenOkay.code)};
  return codes;
}

const QStringList& MessagePathKeys() {
  static const QStringList keys = {QStringLiteral("depotFile"), QStringLiteral("fromFile"),
                                   QStringLiteral("toFile")};
  return keys;
}

const QStringList& TaggedPathKeys() {
  static const QStringList keys = {QStringLiteral("depotFile"), QStringLiteral("fromFile")};
  return keys;
}

}  // namespace

// Clears bits 24 to 27 and keeps the rest: 0x12345678 becomes 0x10345678.
int StripArgCount(int code) { return static_cast<int>(static_cast<unsigned>(code) & 0xF0FFFFFFu); }

StreamSniffer::StreamSniffer(Stash* stash) : Op::Sniffer(stash->context()), stash(stash) {}

void StreamSniffer::connectOperation(const Op::Operation& op) {
  if (op.type() != Op::OP_INTEGRATE) return;
  // A preview changes no stream.
  if (op.args().contains(QStringLiteral("-n"))) return;
  op.addListener(this, "on");
  // Without this, an operation that never reaches onDone would leave its entry behind, and a later
  // operation at the same address would inherit its roots.
  connect(&op, &QObject::destroyed, this, &StreamSniffer::operationGone);
}

void StreamSniffer::onMessage(const Op::Operation& op, const Op::Message& msg) {
  bool integrate = false;
  for (const Op::Message::Code& c : msg.codes()) {
    if (IntegrateCodes().contains(StripArgCount(c.code))) {
      integrate = true;
      break;
    }
  }
  if (!integrate) return;
  const QHash<QString, QString> args = msg.args();
  // A key the message lacks gives an empty path, which addPathForOp drops.
  for (const QString& key : MessagePathKeys()) addPathForOp(op, args.value(key));
}

void StreamSniffer::onTaggedData(const Op::Operation& op, const Op::TagDict& data) {
  for (const QString& key : TaggedPathKeys()) addPathForOp(op, data.value(key));
}

void StreamSniffer::addPathForOp(const Op::Operation& op, const QString& depotPath) {
  if (depotPath.isEmpty()) return;
  const QString root = Core::Path::ToStreamPath(depotPath);
  if (root.isEmpty()) return;
  // The entry is made only once a root is known, so an operation that touched no stream has none
  // and onDone returns early.
  QStringList& roots = pending[&op];
  if (!roots.contains(root)) roots << root;
}

void StreamSniffer::onDone(const Op::Operation& op) {
  auto it = pending.find(&op);
  if (it == pending.end()) return;
  const QStringList roots = it.value();
  // The roots are copied and the entry erased before anything is announced, so listeners may
  // change pending without upsetting this loop.
  pending.erase(it);
  const Ptr<FormList> list = stash->formListForType(STREAM);
  auto* streams = qobject_cast<StreamFormList*>(list.get());
  if (!streams) return;
  for (const QString& root : roots) {
    if (!streams->inListCache(root)) continue;
    if (const Ptr<Stream> s = streams->streamForID(root)) stash->emitFormUpdated(s.get(), true);
  }
}

// By the time destroyed is emitted only the QObject part is left, so the pointer serves as a key
// and is not dereferenced.
void StreamSniffer::operationGone(QObject* op) { pending.remove(op); }

void StreamSniffer::configurationChanging(const Op::Configuration& newConfiguration,
                                          const Op::Configuration& oldConfiguration) {
  if (newConfiguration.port() != oldConfiguration.port()) pending.clear();
}

}  // namespace Obj

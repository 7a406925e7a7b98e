/*
 * Picks up permission news from operations as they are connected. A protects command with "-m"
 * gets both slots through addListener, any other operation only protectsMessage; both slots store
 * through setMaxPerm, which signals real changes alone.
 */
#include "desktop/op/protectssniffer.h"

#include "desktop/op/context.h"
#include "desktop/op/operation.h"
#include "support/msgdm.h"

namespace Op {

namespace {

const int kMetaType = qRegisterMetaType<Op::MaxPerm>("Op::MaxPerm");

// The words of "permMax", from MaxPermList up.
const char* const kPermWords[] = {"list", "read", "open", "write", "admin", "super", "review"};

}  // namespace

ProtectsSniffer::ProtectsSniffer(Context* context) : Sniffer(context) {
  (void)kMetaType;
  connect(this, &ProtectsSniffer::maxPermChanged, context, &Context::maxPermChanged);
}

void ProtectsSniffer::setMaxPerm(MaxPerm value) {
  if (value == perm) return;
  perm = value;
  emit maxPermChanged(value);
}

void ProtectsSniffer::configurationChanging(const Configuration& newConfiguration,
                                            const Configuration& oldConfiguration) {
  // Sets perm directly, so the reset emits no maxPermChanged; the next answer then counts as a
  // change even when it equals the old one.
  if (newConfiguration.port() != oldConfiguration.port() ||
      newConfiguration.user() != oldConfiguration.user())
    perm = MaxPermUnknown;
}

void ProtectsSniffer::connectOperation(const Operation& op) {
  if (op.type() == OP_PROTECTS && op.args().contains(QStringLiteral("-m"))) {
    op.addListener(this, "protects");
    return;
  }
  connect(&op, &Operation::message, this, &ProtectsSniffer::protectsMessage);
}

void ProtectsSniffer::protectsMessage(const Operation&, const Op::Message& message) {
  if (message.checkId(MsgDm::NoPerms) || message.checkId(MsgDm::NoProtect))
    setMaxPerm(MaxPermNone);
  else if (message.checkId(MsgDm::ProtectsEmpty))
    setMaxPerm(MaxPermEmptyTable);
}

void ProtectsSniffer::protectsTaggedData(const Operation&, const TagDict& data) {
  // The table index is added to MaxPermList, so both orders must agree: "open" at index 2 gives 3
  // + 2 = 5, MaxPermOpen. An unknown or missing word changes nothing.
  const QString word = data.value(QStringLiteral("permMax"));
  for (int i = 0; i < static_cast<int>(sizeof kPermWords / sizeof *kPermWords); ++i)
    if (word == QLatin1String(kPermWords[i])) {
      setMaxPerm(static_cast<MaxPerm>(MaxPermList + i));
      return;
    }
}

}  // namespace Op

/*
 * Hooks a sniffer to two signals of its context and answers both with empty slots, so a subclass
 * overrides only what it needs.
 */
#include "desktop/op/sniffer.h"

#include "desktop/op/context.h"

namespace Op {

Sniffer::Sniffer(Context* context) : QObject(context), ctx(context) {
  connect(context, &Context::configurationChanging, this, &Sniffer::configurationChanging);
  connect(context, &Context::schedulingOperation, this, &Sniffer::connectOperation);
}

void Sniffer::configurationChanging(const Configuration&, const Configuration&) {}

void Sniffer::connectOperation(const Operation&) {}

}  // namespace Op

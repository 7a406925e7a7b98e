// Cmd::TriggerPass: the answer to the local server's shelve triggers
// calling back, until shelve has a class of its own: the callback is
// logged and succeeds. The routed handler has already
// checked the trigger secret. Stateless.

#ifndef QX_SANDBOX_CMD_TRIGGERPASS_H
#define QX_SANDBOX_CMD_TRIGGERPASS_H

namespace Sand {
class Broker;
}

namespace Cmd {

class TriggerPass {
 public:
  static void Handle(Sand::Broker& broker);
};

}  // namespace Cmd

#endif

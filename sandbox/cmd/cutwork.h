// Cmd::FinishCutWork: at a contact of a workspace (a routed command once
// its client's credentials are checked, or a start's scheduler for the
// sandbox's user), what a command of the broker's own that died half way
// left is finished or put back: a switch of that workspace, a pull's copy
// through the service client. Each is told to the client; a failure is
// said as a warning and leaves the note for the next contact.

#ifndef QX_SANDBOX_CMD_CUTWORK_H
#define QX_SANDBOX_CMD_CUTWORK_H

namespace Sand {
class Broker;
}

namespace Cmd {

void FinishCutWork(Sand::Broker& broker);
// Whether anything is there for FinishCutWork to look at, told from the
// sandbox root's names alone: a pull's mark, or a note of the client's
// workspace.
bool HasCutWork(Sand::Broker& broker);

}  // namespace Cmd

#endif

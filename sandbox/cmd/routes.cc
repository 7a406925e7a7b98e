#include "sandbox/cmd/routes.h"

#include "sandbox/broker/broker.h"
#include "sandbox/cmd/copyup.h"
#include "sandbox/cmd/cutwork.h"
#include "sandbox/cmd/forwards.h"
#include "sandbox/cmd/helpinfo.h"
#include "sandbox/cmd/integ.h"
#include "sandbox/cmd/open.h"
#include "sandbox/cmd/pull.h"
#include "sandbox/cmd/remote.h"
#include "sandbox/cmd/shelve.h"
#include "sandbox/cmd/streamstatus.h"
#include "sandbox/cmd/submit.h"
#include "sandbox/cmd/switch.h"
#include "sandbox/cmd/tablesmark.h"

namespace Sand {

namespace {

// Every connection of the client service is a broker.
Broker* OwnerOf(Rpc* rpc) { return static_cast<Conn::Rpc*>(rpc)->Owner(); }

void OnProtocol(Rpc* rpc, Error*) { OwnerOf(rpc)->HandleC2BProtocol(); }
void OnFuncHandler(Rpc* rpc, Error*) { OwnerOf(rpc)->HandleC2BCommand(); }
void OnUserAdmin(Rpc* rpc, Error*) { OwnerOf(rpc)->AdminHandler(); }
void OnUserShelve(Rpc* rpc, Error*) { OwnerOf(rpc)->HandleC2B<Cmd::Shelve>(); }
void OnUserSubmit(Rpc* rpc, Error*) { OwnerOf(rpc)->HandleC2B<Cmd::Submit>(); }
void OnUserSwitch(Rpc* rpc, Error*) { OwnerOf(rpc)->HandleC2B<Cmd::Switch>(); }
void OnUserPull(Rpc* rpc, Error*) { OwnerOf(rpc)->HandleC2B<Cmd::Pull>(); }
void OnUserRemote(Rpc* rpc, Error*) { OwnerOf(rpc)->HandleC2B<Cmd::Remote>(); }
void OnUserRemotes(Rpc* rpc, Error*) { OwnerOf(rpc)->HandleC2B<Cmd::Remotes>(); }
void OnUserInteg(Rpc* rpc, Error*) { OwnerOf(rpc)->HandleC2B<Cmd::Integ>(); }
void OnUserCopyUp(Rpc* rpc, Error*) { OwnerOf(rpc)->HandleC2B<Cmd::CopyUp>(); }
void OnUserMergeDown(Rpc* rpc, Error*) { OwnerOf(rpc)->HandleC2B<Cmd::MergeDown>(); }
void OnUserChange(Rpc* rpc, Error*) { OwnerOf(rpc)->HandleC2B<Cmd::Change>(); }
void OnUserClient(Rpc* rpc, Error*) { OwnerOf(rpc)->HandleC2B<Cmd::Client>(); }
void OnUserList(Rpc* rpc, Error*) { OwnerOf(rpc)->HandleC2B<Cmd::List>(); }
void OnUserSync(Rpc* rpc, Error*) { OwnerOf(rpc)->HandleC2B<Cmd::Sync>(); }
void OnUserReconcile(Rpc* rpc, Error*) { OwnerOf(rpc)->HandleC2B<Cmd::Reconcile>(); }
void OnUserOpen(Rpc* rpc, Error*) { OwnerOf(rpc)->HandleC2B<Cmd::Open>(); }
void OnUserStream(Rpc* rpc, Error*) { OwnerOf(rpc)->HandleC2B<Cmd::Stream>(); }
void OnUserStatus(Rpc* rpc, Error*) { OwnerOf(rpc)->HandleC2B<Cmd::Status>(); }
void OnUserHelp(Rpc* rpc, Error*) { OwnerOf(rpc)->HandleC2B<Cmd::Help>(); }
void OnUserInfo(Rpc* rpc, Error*) { OwnerOf(rpc)->HandleC2B<Cmd::Info>(); }

// Every broker that routes commands finishes what an interrupted one left.
void FinishLeftWork(Broker& broker) { Cmd::SettleLeftWork(broker, false); }
bool LeftWorkWaiting(Broker& broker) { return Cmd::HasLeftWork(broker); }
[[maybe_unused]] const bool finishing =
    (Broker::finishLeftWork = &FinishLeftWork, Broker::leftWorkWaiting = &LeftWorkWaiting, true);
// And keeps the mark of its local server's tables up to what it did.
[[maybe_unused]] const bool marking = (Broker::commandEnded = &Cmd::MarkTablesAfterClientCommand, true);

}  // namespace

const RpcDispatch brokerDispatch[] = {
    {"protocol", OnProtocol},
    {"funcHandler", OnFuncHandler},
    {"user-admin", OnUserAdmin},
    {"user-pull", OnUserPull},
    {"user-remote", OnUserRemote},
    {"user-remotes", OnUserRemotes},
    {"user-copy", OnUserInteg},
    {"user-integ", OnUserInteg},
    {"user-integrate", OnUserInteg},
    {"user-merge", OnUserInteg},
    {"user-populate", OnUserInteg},
    {"user-switch", OnUserSwitch},
    {"user-copyup", OnUserCopyUp},
    {"user-mergedown", OnUserMergeDown},
    {"user-change", OnUserChange},
    {"user-changelist", OnUserChange},
    {"user-client", OnUserClient},
    {"user-list", OnUserList},
    {"user-sync", OnUserSync},
    {"user-reconcile", OnUserReconcile},
    {"user-add", OnUserOpen},
    {"user-delete", OnUserOpen},
    {"user-edit", OnUserOpen},
    {"user-move", OnUserOpen},
    {"user-open", OnUserOpen},
    {"user-rename", OnUserOpen},
    {"user-stream", OnUserStream},
    {"user-status", OnUserStatus},
    {"user-help", OnUserHelp},
    {"user-info", OnUserInfo},
    {"user-shelve", OnUserShelve},
    {"user-submit", OnUserSubmit},
    {"user-trigger-change-content", OnUserSubmit},
    {"user-trigger-change-commit", OnUserSubmit},
    {"user-trigger-shelve-submit", OnUserShelve},
    {"user-trigger-shelve-commit", OnUserShelve},
    {"user-trigger-shelve-delete", OnUserShelve},
    {nullptr, nullptr},
};

}  // namespace Sand

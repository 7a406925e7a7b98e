// The command frame's own steps: the protection checks, each of which starts
// the command and tests the caller's protections at one access level (an
// operator-type user who may list passes any level of the commands open to
// operators), and the choice of output form.

#include "server/dm/dmcaller.h"
#include "server/dm/dmfilemapper.h"
#include "server/rh/rh.h"
#include "server/dm/dmrows.h"
#include "support/error.h"
#include "support/msgdm.h"
#include "support/msgserver.h"

namespace {

// The mode value the checks' mappers carry.
constexpr int kCheckMode = 1;
// Tagged rows go to clients above this output level.
constexpr int kLevelTaggedRows = 57;

// A client path of the named client: "//", the name, "/" and more.
bool InClient(const StrPtr& path, const StrPtr& client) {
  int n = client.Length();
  if (path.Length() <= n + 3 || path.Text()[0] != '/' || path.Text()[1] != '/' ||
      path.Text()[n + 2] != '/')
    return false;
  StrBuf name;
  name.Set(path.Text() + 2, n);
  return !name.SCompare(client);
}

}  // namespace

bool Rh::CheckPermContext(int level, DmFileMapper** mapper, Error* e) {
  *mapper = nullptr;
  StartCommand(kCmdPlain, 0, e);
  if (e->Test()) return false;

  DmFileMapper* m = new DmFileMapper;
  m->InitWithMode(dm, commandEnv, caller, level, kCheckMode, e);
  *mapper = m;
  if (!e->Test()) return true;
  // Only a want of the right has the operator's way through; a table that
  // could not be read is told as such.
  if (level == kDmAccessList || !e->CheckId(MsgDm::NoPerms)) return false;

  e->Clear();
  delete m;
  m = new DmFileMapper;
  *mapper = m;
  m->InitWithMode(dm, commandEnv, caller, kDmAccessList, kCheckMode, e);
  if (e->Test()) return false;
  if (caller->User().UStype == kDmUserOperator) return true;
  e->Set(MsgDm::NoPerms);
  return false;
}

bool Rh::CheckPerm(int level, Error* e) {
  DmFileMapper* mapper = nullptr;
  bool ok = CheckPermContext(level, &mapper, e);
  delete mapper;
  return ok;
}

bool Rh::CheckAdminPerm(Error* e) { return CheckPerm(kDmAccessSuper, e); }

bool Rh::CheckAdminPermContext(DmFileMapper** mapper, Error* e) {
  return CheckPermContext(kDmAccessSuper, mapper, e);
}

bool Rh::CheckStrictAdminPerm(Error* e) {
  StartCommand(kCmdPlain, 0, e);
  if (e->Test()) return false;
  DmFileMapper m;
  m.InitWithMode(dm, commandEnv, caller, kDmAccessSuper, kCheckMode, e);
  return !e->Test();
}

int Rh::OutputLevel() const { return programName == "qx" ? kOutputLevelQx : clientLevel; }

bool Rh::TaggedRows() const { return tagged && OutputLevel() > kLevelTaggedRows; }

bool Rh::CheckCallback(const char* signedAs, std::initializer_list<const char*> rowVars,
                       Error* e) {
  CheckSignedFunc2(signedAs, e);
  if (e->Test()) return false;
  bool ok = caller && nesting > 0;
  for (const char* var : rowVars)
    if (ok && GetVar(var) && !IsSignedVar(var)) ok = false;
  if (!ok) e->Set(MsgServer::IllegalCommand);
  return ok;
}

bool Rh::OwnRow(const DmrWorking& row, Error* e) {
  const StrPtr& client = caller->Client().DOname;
  if (!row.WOclient.SCompare(client) && !row.WOuser.SCompare(caller->User().USuser) &&
      InClient(row.WOcfile, client))
    return true;
  e->Set(MsgServer::IllegalCommand);
  return false;
}

bool Rh::OwnHaveRow(const DmrHave& row, Error* e) {
  if (InClient(row.HAcfile, caller->Client().DOname)) return true;
  e->Set(MsgServer::IllegalCommand);
  return false;
}

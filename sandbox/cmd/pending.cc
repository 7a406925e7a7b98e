// The command base's pending changes: the header that marks an auto-shelve
// change and the search for it, the pending test, the removal of a change
// with its files, and one more line of a branch's view.

#include <ostream>

#include "sandbox/cmd/base.h"
#include "sandbox/const.h"
#include "sandbox/debuglog.h"
#include "sandbox/listutil.h"
#include "sandbox/msgbroker.h"
#include "sandbox/pathops.h"
#include "sandbox/strops.h"

namespace Cmd {

namespace {

// The header and nothing of a longer name after it: the description goes
// on with a line end, when it goes on at all.
bool StartsWithHeader(const std::string& desc, const std::string& header) {
  if (!API::StrOps::StartsWith(desc, header)) return false;
  return desc.size() == header.size() || API::StrOps::IsEol(desc[header.size()]);
}

}  // namespace

std::string Base::AutoShelveDescription() { return AutoShelveDescription(CurrentStreamAtChange()); }

std::string Base::AutoShelveDescription(const std::string& position) {
  std::string name = position;
  std::string domain = "stream";
  if (name.empty()) {
    name = ClientName();
    domain = "client";
  }
  return API::StrOps::Replace(API::StrOps::Replace(Const::Desc::ShelvedFiles, "%domain%", domain),
                              "%name%", name);
}

API::PDict Base::FindAutoShelveChange() {
  if (Log::IsDebug(2)) Log::Debug() << "Base::FindAutoShelveChange()" << std::endl;
  const std::string at = CurrentStreamAtChange();
  if (at.empty()) return API::PDict();
  return FindAutoShelveChange(at);
}

API::PDict Base::FindAutoShelveChange(const std::string& position) {
  const std::string header = AutoShelveDescription(position);
  // This client's changes only: another workspace on the stream has its own.
  Conn::PConnection conn = UserConn();
  conn->Run(1, "changes -L -s pending -c", ClientName());
  const VDict changes = conn->Dicts();
  for (const API::PDict& d : changes)
    if (StartsWithHeader(d.Get("desc"), header)) return LocalChanges()->One(d.Get("change"));
  return API::PDict();
}

bool Base::IsPendingChange(const std::string& change) {
  if (Log::IsDebug(2)) Log::Debug() << "IsPendingChange() " << change << std::endl;
  if (change == Const::Change::Default) return true;
  if (!LocalSpecExists("change", change)) return false;
  return LocalSpec("change", change).Get("Status") == Const::Change::Pending;
}

Base::Made Base::CommandChange(const std::string& change, const std::string& client, const std::string& tag,
                              const std::string& after, bool tagIsPrefix) {
  bool ok = false;
  const int number = API::StrOps::ToInt(change, &ok);
  const RecordNotTrue notIts{&MsgBroker::DamageNotItsChange, change};
  // Made after the record's mark, or it was there before the command.
  if (!ok || number <= 0 || (!after.empty() && number <= API::StrOps::ToInt(after))) throw notIts;
  LocalChanges()->ClearCache();
  if (!LocalSpecExists("change", change)) {
    // Taken back or submitted under a new number since; one past the
    // counter was never made.
    if (number > API::StrOps::ToInt(GetCounter("change"))) throw notIts;
    return Made::Gone;
  }
  const API::PDict spec = LocalSpec("change", change);
  const std::string desc = spec.Get("Description");
  if (spec.Get("Client") != client ||
      (!tag.empty() && !(tagIsPrefix ? API::StrOps::StartsWith(desc, tag) : StartsWithHeader(desc, tag))))
    throw notIts;
  return spec.Get("Status") == Const::Change::Pending ? Made::Its : Made::Gone;
}

void Base::DropEmptyChangesSince(const std::string& before, const std::string& tag) {
  if (before.empty()) return;
  const long newest = API::StrOps::ToInt(before);
  Conn::PConnection conn = UserConn();
  conn->Run(1, "changes -L -s pending -u", UserName(), "-c", ClientName());
  for (const API::PDict& d : conn->AllTagged()) {
    const std::string change = d.Get("change");
    // The user's own, whatever their numbers, stay.
    if (API::StrOps::ToInt(change) <= newest || !StartsWithHeader(d.Get("desc"), tag) || ShelfHoldsFiles(change))
      continue;
    LocalChanges()->Delete(change, Const::Flag::Force);
  }
}

void RevertAndDeleteChange(const Conn::PSpecListAccess& list, int change,
                           const std::vector<std::string>& files) {
  list->Conn()->Run(1, "revert -c", change, files);
  list->Delete(std::to_string(change), Const::Flag::Force);
}

void Base::AppendBranchMapping(const std::string& branch, const std::vector<std::string>& lines) {
  if (Log::IsDebug(2))
    Log::Debug() << "Base::AppendBranchMapping() " << branch << " " << API::StrOps::Join(" | ", lines) << std::endl;
  ThrowOnFailures();
  API::PDict spec = LocalBranches()->One(branch);
  for (const std::string& line : lines) API::Util::AppendVarN(spec, Const::Field::View, line);
  LocalBranches()->Write(spec, "");
}

}  // namespace Cmd

// The sandbox record of a mirror stream, kept in the Description of its
// mirror branch on the local server, and the remote depot it maps from.

#include <map>
#include <ostream>

#include "sandbox/cmd/base.h"
#include "sandbox/const.h"
#include "sandbox/debuglog.h"
#include "sandbox/pathops.h"

namespace Cmd {

namespace {

// Both overloads test the level before they touch the stream, so nothing is formatted when
// debugging is below 2.
void Trace(const char* what, const std::string& path) {
  if (Log::IsDebug(2)) Log::Debug() << what << path << std::endl;
}

void Trace(const char* what, const std::string& path, const std::string& value) {
  if (Log::IsDebug(2)) Log::Debug() << what << path << " " << value << std::endl;
}

// A record's keys and values, whatever their order.
std::map<std::string, std::string> Entries(const API::PDict& record) {
  // The map sorts by key, so two records with the same pairs compare equal even when their pairs
  // were set in a different order. A null record gives an empty map and so equals a record without
  // entries.
  std::map<std::string, std::string> out;
  StrRef var, val;
  for (int i = 0; record && record->GetVar(i, var, val); ++i)
    out[std::string(var.Text(), var.Length())] = std::string(val.Text(), val.Length());
  return out;
}

}  // namespace

// A stream without a mirror branch gives an empty record, not a null one, so callers can read a
// key or set one without a check of their own.
API::PDict Base::FetchExtraInfo(const std::string& path) {
  Trace("Base::FetchExtraInfo() ", path);
  const std::string branch = DomainName(path);
  Conn::PSpecListAccess branches = LocalBranches();
  if (!branches->Exists(branch)) return API::PDict(API::PDict::NewDict);
  return API::PDict::FromExtraInfo(branches->One(branch).Get(Const::Field::Description.c_str()));
}

// The record replaces the whole Description: a key that it lacks is gone after the write. Whoever
// changes one key starts from FetchExtraInfo, as StoreExtraInfoValue does.
void Base::StoreExtraInfo(const std::string& path, const API::PDict& record) {
  Trace("Base::StoreExtraInfo() ", path);
  Conn::PSpecListAccess branches = LocalBranches();
  API::PDict spec = branches->One(DomainName(path));
  // Most pulls store what is recorded already; a write costs a command.
  if (Entries(API::PDict::FromExtraInfo(spec.Get(Const::Field::Description.c_str()))) == Entries(record)) return;
  // Only the Description of the spec just read is changed, so the branch's other fields, its View
  // among them, are written back as they were.
  spec.SetVar(Const::Field::Description, record.ToExtraInfo());
  branches->Write(spec, "");
}

std::string Base::FetchExtraInfoValue(const std::string& path, const std::string& key) {
  return FetchExtraInfo(path).GetStr(key);
}

// Reads the record, sets one key and stores it all, which keeps the other keys. Each call does its
// own read and compare, so three values stored one after another can cost three writes.
void Base::StoreExtraInfoValue(const std::string& path, const std::string& key,
                               const std::string& value) {
  API::PDict record = FetchExtraInfo(path);
  record.SetVar(key, value);
  StoreExtraInfo(path, record);
}

std::string Base::FetchRemoteDepotName(const std::string& path) {
  Trace("Base::FetchRemoteDepotName() ", path);
  return FetchExtraInfoValue(path, Const::Extra::RemoteDepot);
}

std::string Base::FetchCentralStreamName(const std::string& path) {
  Trace("Base::FetchCentralStreamName() ", path);
  return FetchExtraInfoValue(path, Const::Extra::CentralStream);
}

std::string Base::FetchCentralClientName(const std::string& path) {
  Trace("Base::FetchCentralClientName() ", path);
  return FetchExtraInfoValue(path, Const::Extra::CentralClient);
}

void Base::StoreRemoteDepotName(const std::string& path, const std::string& value) {
  Trace("Base::StoreRemoteDepotName() ", path, value);
  StoreExtraInfoValue(path, Const::Extra::RemoteDepot, value);
}

void Base::StoreCentralStreamName(const std::string& path, const std::string& value) {
  Trace("Base::StoreCentralStreamName() ", path, value);
  StoreExtraInfoValue(path, Const::Extra::CentralStream, value);
}

void Base::StoreCentralClientName(const std::string& path, const std::string& value) {
  Trace("Base::StoreCentralClientName() ", path, value);
  StoreExtraInfoValue(path, Const::Extra::CentralClient, value);
}

// An empty recorded name counts as none.
bool Base::HasCentralStreamName(const std::string& path) { return !FetchCentralStreamName(path).empty(); }

// Takes the recorded depot name first and falls back on the branch views only when none is
// recorded. The result is empty when the stream has no mirror branch, or when neither view has a
// line.
std::string Base::RemoteDepotOfMirror(const std::string& stream) {
  const std::string recorded = FetchRemoteDepotName(stream);
  if (!recorded.empty()) return recorded;
  const std::string branch = DomainName(stream);
  if (!LocalBranchExists(branch)) return std::string();
  std::vector<std::string> lines =
      API::PDict::ListValues(LocalSpec("branch", branch), Const::Field::View.c_str());
  // The import branch is looked at only when the mirror branch exists with an empty View; a View
  // with lines is used even if the import branch has others.
  if (lines.empty()) {
    const std::string import = ImportBranchName(stream);
    if (LocalBranchExists(import))
      lines = API::PDict::ListValues(LocalSpec("branch", import), Const::Field::View.c_str());
  }
  // The first line alone decides, so the lines of a view are taken to map from one depot.
  return lines.empty() ? std::string() : API::PathOps::LineDepot(lines.front());
}

}  // namespace Cmd

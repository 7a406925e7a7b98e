#include "sandbox/conn/specs.h"

#include <ostream>

#include "sandbox/debuglog.h"
#include "sandbox/listutil.h"
#include "sandbox/records.h"

namespace Conn {

namespace {

void Trace(int level, const char* what, const std::string& type, const std::string& id) {
  if (Log::IsDebug(level)) Log::Debug() << what << type << " " << id << std::endl;
}

// Types whose -o answers for a missing name too, with a default form that
// lacks the dates a stored spec carries: the answer tells existence and
// gives the spec in one command.
bool DatedForm(const std::string& type) { return type == "branch" || type == "client" || type == "stream"; }

bool IsStored(const API::PDict& spec) {
  return spec && (!spec.Get("Update").empty() || !spec.Get("Access").empty());
}

}  // namespace

SpecListAccess::SpecListAccess(const PConnection& conn, const std::string& type)
    : conn(conn), type(type), info(API::SpecInfoOf(type)), mode(0) {}

void SpecListAccess::SetCacheMode(int newMode) {
  if (newMode == mode) return;
  mode = newMode;
  ClearCache();
}

void SpecListAccess::ClearCache() {
  exists.clear();
  specs.clear();
}

void SpecListAccess::Forget(const std::string& id) {
  exists.erase(id);
  specs.erase(id);
}

std::vector<std::string> SpecListAccess::IDList() {
  if (Log::IsDebug(4)) Log::Debug() << "SpecListAccess::IDList()   " << type << std::endl;
  conn->Run(1, info.listCommand.c_str());
  std::vector<std::string> ids = API::Util::ValuesOf(conn->AllTagged(), info.listKey.c_str());
  if (mode >= 1)
    for (const std::string& id : ids) exists[id] = true;
  return ids;
}

bool SpecListAccess::Probe(const std::string& id) {
  switch (info.kind) {
    case 1:
      conn->Run(1, info.listCommand.c_str(), "-e", id);
      return bool(conn->Tagged());
    case 2:
      conn->Run(1, info.specCommand.c_str(), "-o", id);
      return bool(conn->Tagged());
    case 3:
      conn->Run(1, info.listCommand.c_str(), "-F", info.listKey + "=" + id);
      return bool(conn->Tagged());
    case 4:
      return API::Util::Contains(IDList(), id);
  }
  return false;
}

bool SpecListAccess::Exists(const std::string& id) {
  Trace(4, "SpecListAccess::Exists()   ", type, id);
  if (id.empty()) return false;
  if (mode >= 1) {
    auto it = exists.find(id);
    if (it != exists.end()) return it->second;
  }
  if (info.kind == 0) return false;
  if (DatedForm(type)) return bool(FetchIfStored(id));
  bool found;
  {
    // A probe that fails means no such spec; only a fatal error goes on.
    SeverityGuard guard(conn, 4, true);
    found = Probe(id);
  }
  if (mode >= 1) exists[id] = found;
  return found;
}

API::PDict SpecListAccess::FetchIfStored(const std::string& id) {
  API::PDict spec;
  {
    SeverityGuard guard(conn, 4, true);
    spec = conn->FetchSpec(info.specCommand, id);
  }
  const bool found = info.kind == 2 ? bool(spec) : IsStored(spec);
  if (mode >= 1) exists[id] = found;
  if (!found) return API::PDict();
  if (mode >= 2) specs[id] = spec;
  return spec;
}

API::PDict SpecListAccess::One(const std::string& id) {
  Trace(4, "SpecListAccess::One()      ", type, id);
  if (id.empty()) return API::PDict();
  if (mode >= 2) {
    auto it = specs.find(id);
    if (it != specs.end()) return it->second;
  }
  API::PDict spec = conn->FetchSpec(info.specCommand, id);
  if (mode >= 2) specs[id] = spec;
  return spec;
}

API::PDict SpecListAccess::OneIfExists(const std::string& id) {
  Trace(4, "SpecListAccess::OneIfExists() ", type, id);
  if (id.empty()) return API::PDict();
  const bool known = mode >= 1 && exists.count(id);
  const bool oneCommand = info.kind == 2 || (info.kind != 0 && DatedForm(type));
  if (!oneCommand || known || (mode >= 2 && specs.count(id))) return Exists(id) ? One(id) : API::PDict();
  return FetchIfStored(id);
}

API::PDict SpecListAccess::operator[](const std::string& id) {
  Trace(4, "SpecListAccess::operator[] ", type, id);
  return One(id);
}

VDict SpecListAccess::All(const std::string& reason) {
  if (Log::IsDebug(2))
    Log::Debug() << "SpecListAccess(" << type << ")::All() " << reason << std::endl;
  VDict all;
  for (const std::string& id : IDList()) all.push_back(One(id));
  return all;
}

void SpecListAccess::Delete(const std::string& id, const std::string& option) {
  Forget(id);
  conn->Run(1, info.specCommand.c_str(), "-d", option, id);
}

void SpecListAccess::Write(const API::PDict& spec, const std::string& option) {
  Forget(spec.Get(info.specKey.c_str()));
  conn->WriteSpecInput(type, spec, option);
}

void SpecListAccess::WriteNamed(const API::PDict& spec, const std::string& option) {
  std::string id = spec.Get(info.specKey.c_str());
  Forget(id);
  conn->WriteSpec(type, id, spec, option);
}

SpecListAccess::TempSpec::TempSpec(const PSpecListAccess& list, const API::PDict& newSpec,
                                   const API::PDict& previous, bool armed)
    : list(list), previous(previous), armed(armed) {
  list->Write(newSpec, "");
}

SpecListAccess::TempSpec::~TempSpec() {
  if (!armed) return;
  // A destructor must not throw: a failed restore is left in the records.
  try {
    list->Write(previous, "");
  } catch (...) {
  }
}

PSpecListAccess Specs::Get(const std::string& type) {
  PSpecListAccess& list = lists[type];
  if (!list) list = std::make_shared<SpecListAccess>(conn, type);
  return list;
}

void Specs::ClearAll() {
  for (auto& entry : lists) entry.second->ClearCache();
}

VDict Specs::ShowAllServers() {
  conn->Run(1, "configure show allservers");
  return conn->AllTagged();
}

std::string Specs::ServiceUserName(const std::string& serverName, const std::string& name) {
  VDict all = ShowAllServers();
  API::PDict key(API::PDict::NewDict);
  key.Set("ServerName", serverName, 1).Set("Name", name);
  return API::Util::FindMatching(key, all).Get("Value");
}

}  // namespace Conn

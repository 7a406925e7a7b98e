#include "sandbox/cmd/resultfilters.h"

#include <cstdlib>

#include "sandbox/const.h"
#include "sandbox/err.h"
#include "sandbox/listutil.h"
#include "sandbox/msgbroker.h"
#include "sandbox/records.h"
#include "sandbox/strops.h"
#include "support/error.h"
#include "support/msgdm.h"
#include "support/msgos.h"
#include "support/msgrpc.h"
#include "support/msgserver.h"

namespace Cmd {

namespace {

// A variable name as base and the number its trailing digits spell; false
// when it has no such digits or nothing else.
bool SplitIndexed(const StrRef& name, std::string& base, int& index) {
  const std::string text(name.Text(), name.Length());
  size_t start = text.size();
  while (start > 0 && API::StrOps::IsDigit(text[start - 1])) --start;
  if (start == text.size() || start == 0) return false;
  base = text.substr(0, start);
  index = API::StrOps::ToInt(text.substr(start));
  return true;
}

const char* const kUnsupportedTypes[] = {"apple", "resource"};

}  // namespace

VDict DropMessages(const VDict& list, const std::vector<int>& codes) {
  VDict result;
  for (const API::PDict& d : list) {
    if (!d) continue;
    API::PDict kept(API::PDict::NewDict);
    std::vector<int> dropped;
    StrRef var, val;
    for (int i = 0; d->GetVar(i, var, val); ++i) {
      std::string base;
      int index = 0;
      if (SplitIndexed(var, base, index)) {
        // A format before its own code is kept: the code is not known yet.
        if (base == "code" && API::Util::Contains(codes, std::atoi(val.Text()))) {
          dropped.push_back(index);
          continue;
        }
        if (base == "fmt" && API::Util::Contains(dropped, index)) continue;
      }
      kept->SetVar(var, val);
    }
    if (!kept.IsEmpty()) result.push_back(kept);
  }
  return result;
}

bool ErrorHasAnyCode(const Error& e, const std::vector<int>& codes) {
  for (int i = 0; const ErrorId* id = e.GetId(i); ++i)
    if (API::Util::Contains(codes, id->code)) return true;
  return false;
}

const std::vector<int>& CentralUnavailableCodes() {
  static const std::vector<int> codes = {MsgDm::DbFailed.code, MsgRpc::TcpConnect.code,
                                         MsgRpc::TcpHost.code, MsgRpc::NameResolve.code,
                                         MsgOs::Sys.code};
  return codes;
}

namespace {

// Whether one line of printed output is the message, its arguments
// whatever they were: the text before its first argument, and after its
// last at the line's end.
bool LineIsMessage(const std::string& line, const ErrorId& id) {
  const std::string fmt = id.fmt;
  const size_t first = fmt.find('%');
  if (first == std::string::npos) return line.find(fmt) != std::string::npos;
  const std::string head = fmt.substr(0, first);
  const std::string tail = fmt.substr(fmt.rfind('%') + 1);
  const size_t at = line.find(head);
  return at != std::string::npos && line.size() >= at + head.size() + tail.size() &&
         line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

bool TriggerLostItsConnection(const VDict& records) {
  // Each way a client's connection ends part way, as the net layer says it.
  static const ErrorId* const lost[] = {&MsgRpc::Closed,  &MsgRpc::Read,    &MsgRpc::TcpRecv,   &MsgRpc::TcpSend,
                                        &MsgRpc::SslRecv, &MsgRpc::SslSend, &MsgRpc::TcpConnect};
  for (const API::PDict& d : records) {
    if (!d || !API::Util::HasCode(d, MsgServer::TriggerFailed)) continue;
    for (std::string line : API::StrOps::Split(d.Get("result"), '\n')) {
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
      for (const ErrorId* id : lost)
        if (LineIsMessage(line, *id)) return true;
    }
  }
  return false;
}

bool IsNotInClientView(const API::PDict& d) {
  static const std::vector<int> codes = {MsgDm::ExVIEW.code, MsgDm::ExVIEW2.code};
  return API::Util::HasAnyCode(d, codes);
}

bool IsAppleOrResourceType(const std::string& type) {
  for (const char* word : kUnsupportedTypes)
    if (type.find(word) != std::string::npos) return true;
  return false;
}

void CheckSupportedFileType(const std::string& type) {
  if (IsAppleOrResourceType(type)) Err::ThrowId(MsgBroker::AppleFilesStop);
}

int MarkBadFileTypes(const VDict& files) {
  int count = 0;
  for (const API::PDict& d : files) {
    const std::string type = API::Util::FirstOf(d.Get("type"), d.Get("headType"));
    if (!IsAppleOrResourceType(type)) continue;
    API::PDict(d).SetVar(Const::Var::BadFileType, type);
    ++count;
  }
  return count;
}

bool HasCaseConflict(const API::PDict& d) { return !d.Get(Const::Var::CaseConflict.c_str()).empty(); }

void CopyVar(const API::PDict& to, const API::PDict& from, const std::string& name) {
  API::PDict(to).SetVar(name, from.GetStr(name));
}

}  // namespace Cmd

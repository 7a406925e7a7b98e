#include "sandbox/conn/clientuser.h"

#include <ostream>

#include "sandbox/cutpoint.h"
#include "sandbox/debuglog.h"
#include "sandbox/listutil.h"
#include "sandbox/records.h"
#include "sandbox/strops.h"
#include "support/error.h"
#include "support/spec.h"
#include "support/specdata.h"

namespace Conn {

namespace {

void Trace(int level, const char* what, const StrPtr* text) {
  if (Log::IsDebug(level)) Log::Debug() << what << (text ? text->Text() : "") << std::endl;
}

void Trace(int level, const char* what, const char* text = nullptr) {
  if (Log::IsDebug(level)) Log::Debug() << what << (text ? text : "") << std::endl;
}

std::string Joined(const VDict& list, bool (*pred)(const API::PDict&)) {
  StrBuf b = API::Util::ConcatData(list, pred);
  return std::string(b.Text(), b.Length());
}

}  // namespace

ClientUser::ClientUser() : specClient(nullptr), relay(nullptr) {}

ClientUser::~ClientUser() = default;

void ClientUser::ClearDicts() {
  records.clear();
  summary.Clear();
}

void ClientUser::Keep(const API::PDict& d, const Error* message) {
  // Without a translation the client's message was read from the very
  // variables d holds, so its text is the one they would format to.
  if (message && client && client->GetTranslated() == client) {
    StrBuf text;
    message->Fmt(text);
    summary.Add(d, API::StrOps::FromStrBuf(text));
  } else {
    summary.Add(d);
  }
  const bool wanted = !handler || handler(d);
  if (wanted || API::Util::HasSeverityAtLeast(E_WARN, d)) records.push_back(d);
}

const API::PDict& ClientUser::Fresh() {
  if (scratch && scratch.Unique())
    scratch->Clear();
  else
    scratch = API::PDict(API::PDict::NewDict);
  return scratch;
}

void ClientUser::Record(const Error& e) {
  Trace(3, "ClientUser::Record(Error*)");
  Keep(API::Util::ErrorToDict(e));
}

void ClientUser::RecordCall(const char*, const Error* message) {
  // A handle of its own: whatever the handlers keep shares it and so
  // keeps it from being reused.
  const API::PDict d = Fresh();
  if (client) {
    StrRef var, val;
    for (int i = 0; client->GetVar(i, var, val); ++i) d->SetVar(var, val);
  }
  Keep(d, message);
  if (relay) relay->RelayResult(d, summary.Described());
}

void ClientUser::InputData(StrBuf* answer, Error* e) {
  if (!answer) return;
  if (specClient && specDict) {
    const StrPtr* def = specClient->GetVar("specdef");
    Trace(6, "ClientUser::InputData(), specDef=", def);
    Spec spec(def ? def->Text() : specFallback.c_str(), "", e);
    SpecDataTable data(specDict.get());
    StrBuf form;
    spec.Format(&data, &form);
    Trace(6, "", &form);
    answer->Set(form);
  } else if (!formText.empty()) {
    answer->Set(formText.c_str());
  }
  RecordCall("InputData");
}

void ClientUser::HandleError(Error* err) { Record(*err); }

void ClientUser::Message(Error* err) {
  // A message the client library made itself, such as the ticket a login
  // shows once unmasked, is not in the variables of the call.
  const StrPtr* func = client ? client->GetVar("func") : nullptr;
  if (err->GetSeverity() >= E_WARN || (func && *func != "client-Message"))
    Record(*err);
  else
    RecordCall("Message", err);
}

void ClientUser::OutputError(const char* text) {
  Trace(2, "ClientUser::OutputError() ", text);
  RecordCall("OutputError");
}

void ClientUser::OutputInfo(char, const char*) { RecordCall("OutputInfo"); }
void ClientUser::OutputBinary(const char*, int) { RecordCall("OutputBinary"); }
void ClientUser::OutputText(const char*, int) { RecordCall("OutputText"); }
void ClientUser::OutputStat(StrDict*) { RecordCall("OutputStat"); }

// Nobody is there to answer: the answer stays empty and the server judges.
void ClientUser::Prompt(const StrPtr& msg, StrBuf& rsp, int, Error*) {
  Trace(2, "ClientUser::Prompt(1) ", &msg);
  RecordCall("Prompt");
  if (!promptAnswer.empty()) rsp.Set(promptAnswer.c_str());
}

void ClientUser::Prompt(const StrPtr& msg, StrBuf& rsp, int, int, Error*) {
  Trace(2, "ClientUser::Prompt(2) ", &msg);
  RecordCall("Prompt");
  if (!promptAnswer.empty()) rsp.Set(promptAnswer.c_str());
}

void ClientUser::ErrorPause(char* text, Error*) {
  Trace(2, "ClientUser::ErrorPause() ", text);
  RecordCall("ErrorPause");
}

void ClientUser::Edit(FileSys*, Error*) {
  Trace(2, "ClientUser::Edit() ");
  RecordCall("Edit");
}

void ClientUser::Diff(FileSys*, FileSys*, int, char*, Error*) {
  Trace(2, "ClientUser::Diff(F F) ");
  RecordCall("Diff");
}

void ClientUser::Diff(FileSys*, FileSys*, FileSys*, int, char*, Error*) {
  Trace(2, "ClientUser::Diff(F F F) ");
  RecordCall("Diff");
}

void ClientUser::Merge(FileSys*, FileSys*, FileSys*, FileSys*, Error*) {
  Trace(2, "ClientUser::Merge() ");
  RecordCall("Merge");
}

MergeStatus ClientUser::Resolve(ClientMerge*, Error*) {
  Trace(2, "ClientUser::Resolve(1) ");
  RecordCall("Resolve");
  return static_cast<MergeStatus>(0);
}

MergeStatus ClientUser::Resolve(ClientResolveA*, int, Error*) {
  Trace(2, "ClientUser::Resolve(2) ");
  RecordCall("Resolve");
  return static_cast<MergeStatus>(0);
}

void ClientUser::Help(const char* const*) {
  Trace(2, "ClientUser::Help()");
  RecordCall("Help");
}

void ClientUser::Finished() {
  TellWatchers();
  formText.clear();
}

void ClientUser::FileChange(const StrPtr& path, int done) {
  // The client has done with the files before this one.
  if (!done) TellWatchers();
  Sand::AtFileCutPoint(done != 0, path.Text());
  if (done && !watchers.empty()) changed.push_back(path.Text());
}

void ClientUser::TellWatchers() {
  std::vector<std::string> files;
  files.swap(changed);
  for (const std::string& file : files)
    for (const Watcher& watch : watchers) watch(file);
}

FileWatch::FileWatch(ClientUser& user, const ClientUser::Watcher& watch) : user(user), set(bool(watch)) {
  if (set) own = user.watchers.insert(user.watchers.end(), watch);
}

FileWatch::~FileWatch() {
  if (!set) return;
  // What it was not yet told of, it is told now.
  user.TellWatchers();
  user.watchers.erase(own);
}

API::PDict ClientUser::Tagged() const { return API::Util::FirstFstatInfo(records); }

VDict ClientUser::AllTagged() const { return API::Util::ExtractIf(records, API::Util::IsFstatInfo); }

VDict ClientUser::Messages() const { return API::Util::ExtractIf(records, API::Util::IsMessage); }

std::string ClientUser::Text() const { return Joined(records, API::Util::IsOutputTextOrBinary); }

std::string ClientUser::TextOnly() const { return Joined(records, API::Util::IsOutputText); }

std::string ClientUser::Data() const { return Joined(records, API::Util::IsOutputData); }

void ClientUser::SetSpecInput(Client* c, const API::PDict& spec, const std::string& fallbackDef) {
  specClient = c;
  specDict = spec;
  specFallback = fallbackDef;
  formText.clear();
}

void ClientUser::SetInputText(const std::string& text) { formText = text; }

void ClientUser::ClearInput() {
  formText.clear();
  specClient = nullptr;
  specDict = API::PDict();
  specFallback.clear();
}

ClientUser::RowHandler CountFiles(size_t& count) {
  return [&count](const API::PDict& d) {
    if (!API::Util::IsFstatInfo(d)) return true;
    ++count;
    return false;
  };
}

ClientUser::RowHandler KeepFields(VDict& into, std::vector<const char*> names) {
  return [&into, names](const API::PDict& d) {
    if (!API::Util::IsFstatInfo(d)) return true;
    API::PDict slim(API::PDict::NewDict);
    for (const char* name : names)
      if (const StrPtr* value = d->GetVar(name)) slim->SetVar(name, *value);
    // A row of none of them, such as a closing count, goes in whole.
    into.push_back(slim.IsEmpty() ? d : slim);
    return false;
  };
}

ClientSelfFinalizing::~ClientSelfFinalizing() { FinalIfOpen(); }

void ClientSelfFinalizing::FinalIfOpen() {
  if (!armed) return;
  armed = false;
  if (Dropped()) return;
  try {
    Error e;
    Final(&e);
  } catch (...) {
  }
}

Rpc::~Rpc() = default;

void Rpc::InvokeCounted() {
  ++releases;
  Release();
}

}  // namespace Conn

#include "sandbox/cmd/shelve.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>

#include "sandbox/cmd/submit.h"
#include "sandbox/const.h"
#include "sandbox/debuglog.h"
#include "sandbox/err.h"
#include "sandbox/file.h"
#include "sandbox/msgbroker.h"
#include "sandbox/parsedoptions.h"
#include "sandbox/records.h"
#include "sandbox/strops.h"
#include "sandbox/submitfiles.h"
#include "sandbox/worknote.h"
#include "support/msgserver.h"
#include "support/options.h"

namespace Cmd {

namespace {

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

std::string OrNoValue(const std::string& word) { return word.empty() ? ShelveNote::NoValue : word; }

}  // namespace

const char* const ShelveNote::ActNone = "act_none";
const char* const ShelveNote::ActCentral = "act_cent";
const char* const ShelveNote::NoValue = "-";

std::string EncodeCounterWord(const std::string& word) {
  std::string out;
  for (unsigned char c : word) {
    if (c == '%' || c <= ' ' || c == 0x7f) {
      char buf[4];
      snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string DecodeCounterWord(const std::string& word) {
  std::string out;
  for (size_t i = 0; i < word.size(); ++i) {
    if (word[i] == '%' && i + 2 < word.size() && IsHex(word[i + 1]) && IsHex(word[i + 2])) {
      out += static_cast<char>(HexValue(word[i + 1]) * 16 + HexValue(word[i + 2]));
      i += 2;
    } else {
      out += word[i];
    }
  }
  return out;
}

std::vector<std::string> ShelveArgs::Argv() const {
  std::vector<std::string> out;
  if (!change.empty()) {
    out.push_back("-c");
    out.push_back(change);
  }
  AddFlag(out, "d", d);
  AddFlag(out, "f", f);
  AddFlag(out, "i", i);
  AddFlag(out, "r", r);
  out.insert(out.end(), files.begin(), files.end());
  return out;
}

ShelveArgs ShelveArgs::Parse(const std::vector<std::string>& args) {
  const API::ParsedOptions parsed = API::ParsedOptions::Parse(args, "ic:dfr", Options::OPT_ANY, MsgServer::UseShelve);
  ShelveArgs out;
  out.all = args;
  parsed.Get("c", out.change);
  parsed.Has("d", out.d);
  parsed.Has("f", out.f);
  parsed.Has("i", out.i);
  parsed.Has("r", out.r);
  out.files = parsed.Args();
  return out;
}

std::string ShelveNote::Stored() const {
  std::vector<std::string> words = {OrNoValue(action), OrNoValue(central), OrNoValue(mirror)};
  for (const std::string& w : args.Argv()) words.push_back(w);
  for (std::string& w : words) w = EncodeCounterWord(w);
  return API::StrOps::Join(" ", words);
}

ShelveNote ShelveNote::Parse(const std::string& value) {
  std::vector<std::string> words = API::StrOps::Words(value);
  ShelveNote note;
  if (words.size() < 3) return note;
  for (std::string& w : words) w = DecodeCounterWord(w);
  note.written = true;
  note.action = words[0];
  note.central = words[1];
  note.mirror = words[2];
  note.args = ShelveArgs::Parse(std::vector<std::string>(words.begin() + 3, words.end()));
  return note;
}

void Shelve::Handle(Sand::Broker& broker) {
  Shelve command(&broker);
  command.Dispatch();
}

Shelve::Shelve(Sand::Broker* broker) : Base(broker, true) {
  const std::vector<std::string> all = API::Util::RpcArgs(broker->ClientRpc());
  Log::AuditLog::LogCommand(AuditLog(), broker->CommandName(), all,
                            API::IsTriggerVerb(broker->CommandVerb()) ? "sand_t" : "user");
  args = ShelveArgs::Parse(all);
}

Shelve::Shelve(const Base& base) : Base(base) {}

Shelve Shelve::SweepCopy(const Base& command) { return Shelve(command); }

void Shelve::Dispatch() {
  if (Log::IsDebug(2)) Log::Debug() << "Shelve::Dispatch() " << CommandName() << std::endl;
  switch (Verb()) {
    case API::VerbShelve:
      if (args.d)
        RunShelveDelete();
      else
        RunShelve();
      break;
    case API::VerbTriggerShelveSubmit:
      RunTriggerShelveSubmit();
      break;
    default:
      break;
  }
}

std::string Shelve::ShelveCounterName() const {
  return API::StrOps::Replace2(Const::Counter::Shelve, "%user%", UserName(), "%client%", ClientName());
}

ShelveNote Shelve::ReadShelveCounter() {
  if (Log::IsDebug(2)) Log::Debug() << "Shelve::ReadShelveCounter" << std::endl;
  return ShelveNote::Parse(GetCounter(ShelveCounterName()));
}

void Shelve::WriteShelveCounter(const ShelveNote& note) {
  if (Log::IsDebug(2)) {
    Log::Debug() << "Shelve::WriteShelveCounter ";
    FormatShelveRecord(Log::Debug(), note) << std::endl;
  }
  SetCounter(ShelveCounterName(), note.Stored());
}

void Shelve::DeleteShelveCounter() { DeleteCounter(ShelveCounterName()); }

void Shelve::MarkShelve() {
  const std::string root = Broker()->SandboxRoot();
  Sand::WorkFields record;
  record.Set(Const::Record::Command, Sand::ShelveRecordKind)
      .Set(Const::Record::User, UserName())
      .Set(Const::Record::Client, ClientName());
  if (!args.change.empty()) record.Set(Const::Record::Local, args.change);
  if (!Sand::WorkNote(root, Sand::ShelveRecordKind, UserName(), ClientName()).Save(record))
    Err::Throw(MsgBroker::SandboxDirReadOnly, root, strerror(errno));
}

void Shelve::UnmarkShelve() {
  const std::string root = Broker()->SandboxRoot();
  Sand::WorkNote(root, Sand::ShelveRecordKind, UserName(), ClientName()).Remove();
  // An older broker's mark of this workspace goes with it.
  unlink(Sand::ShelveMarkPath(root, UserName(), ClientName()).c_str());
}

void Shelve::RunShelve() {
  // Two shelves of one user through one client would share the counter.
  SubmitLock lock(Broker()->SandboxRoot(), UserName(), ClientName(), MsgBroker::ShelveRunning);
  // Made before anything is: a shelve cut short leaves it for the next
  // contact, which takes back what the shelve left on the central server.
  MarkShelve();
  ShelveNote note;
  note.args = args;
  // The callback runs elsewhere: local paths go to it as absolute ones.
  for (std::string& file : note.args.files)
    if (ClassifyPath(file) == 3) file = API::File::Rel2Abs(Cwd(), file);
  WriteShelveCounter(note);
  try {
    PassThrough();
  } catch (...) {
    DeleteShelveCounter();
    throw;
  }
  note = ReadShelveCounter();
  DeleteShelveCounter();
  RecordShelveLink(note);
  // A copy that began and did not end linked may have left a twin, when
  // the central server went away before it was taken back.
  if (note.action == ShelveNote::ActCentral || !note.HasMirror()) UnmarkShelve();
}

void Shelve::RecordShelveLink(const ShelveNote& note) {
  if (note.action != ShelveNote::ActCentral) return;
  if (note.args.change.empty()) return;
  Conn::PConnection user = UserConn();
  user->Run(1, "change -o", note.args.change);
  API::PDict spec = user->Tagged();
  if (!spec) return;
  API::PDict extra = API::PDict::FromExtraInfo(spec.Get(Const::Field::Description.c_str()));
  if (note.HasCentral()) {
    extra.SetVar(Const::Extra::MirrorStream, note.mirror);
    extra.SetVar(Const::Extra::CentralChangelist, note.central);
  } else {
    extra->RemoveVar(Const::Extra::MirrorStream.c_str());
    extra->RemoveVar(Const::Extra::CentralChangelist.c_str());
  }
  spec.SetVar(Const::Field::Description, extra.ToExtraInfo());
  user->WriteSpecInput("change", spec, "-u");
}

void Shelve::RunShelveDelete() {
  SubmitLock lock(Broker()->SandboxRoot(), UserName(), ClientName(), MsgBroker::ShelveRunning);
  if (!args.change.empty()) {
    const std::string mirror = MirrorStreamOfShelf();
    if (!mirror.empty()) {
      ThrowIfCentralUnreachable(mirror);
      MarkShelve();
      ShelveToCentral(mirror);
      UnmarkShelve();
    }
  }
  PassThrough();
}

void Shelve::ThrowIfNotBeingShelved(const ShelveNote& note) {
  const API::PDict spec = args.change.empty() ? API::PDict() : LocalSpecIfExists("change", args.change);
  const bool own = spec && spec.Get(Const::Field::Status.c_str()) == Const::Change::Pending &&
                   spec.Get("User") == UserName() && spec.Get(Const::Field::Client.c_str()) == ClientName();
  if (!own || (!note.args.change.empty() && note.args.change != args.change))
    Err::Throw(MsgBroker::NotBeingShelved, args.change);
}

void Shelve::RunTriggerShelveSubmit() {
  if (Log::IsDebug(2)) Log::Debug() << "Shelve::RunTriggerShelveSubmit c=" << args.change << std::endl;
  ShelveNote note = ReadShelveCounter();
  // No shelve of this user and client runs through the broker (the
  // broker's own shelves of a switch): nothing to copy.
  if (!note.written) return;
  ThrowIfNotBeingShelved(note);
  note.args.change = args.change;
  note.args.i = false;
  args = note.args;
  WriteShelveCounter(note);
  if (!CurrentStreamIsMirror()) return;
  const std::string mirror = MirrorStreamOfShelf();
  if (mirror.empty()) return;
  ThrowIfCentralUnreachable(mirror);
  // The user's command learns that a copy began: one that does not end
  // linked leaves its mark for the next contact.
  note.mirror = mirror;
  WriteShelveCounter(note);
  ShelveToCentral(mirror);
}

std::ostream& Shelve::FormatShelveArgs(std::ostream& out, const ShelveArgs& args) {
  return out << API::StrOps::Join(" ", args.Argv());
}

std::ostream& Shelve::FormatShelveRecord(std::ostream& out, const ShelveNote& note) {
  out << note.action << " " << note.central << " " << note.mirror << " ";
  return FormatShelveArgs(out, note.args);
}

void Shelve::ReportIf(Base& command, bool flag, const ErrorId& message, const std::string& a,
                      const std::string& b) {
  if (!flag) return;
  Error e;
  e.Set(message);
  Err::AddArg(e, a);
  Err::AddArg(e, b);
  command.Broker()->ReportError(&e);
}

}  // namespace Cmd

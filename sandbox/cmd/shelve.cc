#include "sandbox/cmd/shelve.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>

#include "sandbox/cmd/cutwork.h"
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

// The words, each encoded, parted by blanks; and back.
std::string EncodedWords(std::vector<std::string> words) {
  for (std::string& w : words) w = EncodeCounterWord(w);
  return API::StrOps::Join(" ", words);
}

std::vector<std::string> DecodedWords(const std::string& text) {
  std::vector<std::string> words = API::StrOps::Words(text);
  for (std::string& w : words) w = DecodeCounterWord(w);
  return words;
}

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
  return EncodedWords(words);
}

ShelveNote ShelveNote::Parse(const std::string& value) {
  const std::vector<std::string> words = DecodedWords(value);
  ShelveNote note;
  if (words.size() < 3) return note;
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

namespace {

// The kind's own fields of a shelve's record.
const char* const kActionField = "action";
const char* const kMirrorField = "mirror";
const char* const kArgsField = "args";

// An older broker's counters: the name up to the user, then user "_" client.
std::string OlderCounterPrefix() { return Const::Counter::Shelve.substr(0, Const::Counter::Shelve.find("%user%")); }

// Whether another process holds the lock at path (the user's command
// holds its workspace's submit lock while it shelves).
bool HeldElsewhere(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return held;
}

}  // namespace

void ShelveNote::Into(Sand::WorkFields* record, const std::string& port) const {
  record->Set(kActionField, action);
  if (HasMirror())
    record->Set(kMirrorField, mirror);
  else
    record->Remove(kMirrorField);
  if (HasCentral())
    record->Set(Const::Record::Central, port.empty() ? central : port + " " + central);
  else
    record->Remove(Const::Record::Central);
  record->Set(kArgsField, EncodedWords(args.Argv()));
  if (!args.change.empty()) record->Set(Const::Record::Local, args.change);
}

ShelveNote ShelveNote::Of(const Sand::WorkFields& record) {
  ShelveNote note;
  if (record.Empty()) return note;
  note.written = true;
  if (record.Has(kActionField)) note.action = record.Get(kActionField);
  if (record.Has(kMirrorField)) note.mirror = record.Get(kMirrorField);
  // "PORT N": the change is the last word.
  const std::vector<std::string> central = API::StrOps::Words(record.Get(Const::Record::Central));
  if (!central.empty()) note.central = central.back();
  note.args = ShelveArgs::Parse(DecodedWords(record.Get(kArgsField)));
  if (note.args.change.empty()) note.args.change = record.Get(Const::Record::Local);
  return note;
}

ShelveNote Shelve::ReadShelveNote() {
  if (Log::IsDebug(2)) Log::Debug() << "Shelve::ReadShelveNote" << std::endl;
  return ShelveNote::Of(Sand::WorkNote(Broker()->SandboxRoot(), Sand::ShelveRecordKind, UserName(), ClientName()).Load());
}

void Shelve::WriteShelveNote(const ShelveNote& note) {
  if (Log::IsDebug(2)) {
    Log::Debug() << "Shelve::WriteShelveNote ";
    FormatShelveRecord(Log::Debug(), note) << std::endl;
  }
  Sand::WorkNote record(Broker()->SandboxRoot(), Sand::ShelveRecordKind, UserName(), ClientName());
  Sand::WorkFields fields = record.Load();
  // Settled meanwhile: nothing of this shelve is kept any more.
  if (fields.Empty()) return;
  note.Into(&fields, note.HasCentral() && note.HasMirror() ? CentralPortOfStream(note.mirror) : std::string());
  if (!record.Save(fields)) Err::Throw(MsgBroker::SandboxDirReadOnly, Broker()->SandboxRoot(), strerror(errno));
}

void Shelve::FoldOlderCounters(Base& command) {
  Conn::PConnection conn = command.ServiceConn();
  Conn::SeverityGuard fatalOnly(conn, 4, true);
  conn->Run(1, "counters");
  std::vector<std::pair<std::string, std::string>> counters;
  for (const API::PDict& d : conn->AllTagged())
    if (API::StrOps::StartsWith(d.Get("counter"), OlderCounterPrefix()))
      counters.emplace_back(d.Get("counter"), d.Get("value"));
  if (counters.empty()) return;
  conn->Run(1, "clients");
  const VDict clients = conn->AllTagged();
  const std::string root = command.Broker()->SandboxRoot();
  for (const auto& counter : counters) {
    // "<user>_<client>" of a client the local server has, its owner's
    // first: a name alone cannot tell where a "_" parts the two.
    const std::string rest = counter.first.substr(OlderCounterPrefix().size());
    std::string user, client;
    for (const API::PDict& c : clients) {
      const std::string name = c.Get("client");
      if (name.empty() || rest.size() <= name.size() + 1 || !API::StrOps::EndsWith(rest, "_" + name)) continue;
      const std::string who = rest.substr(0, rest.size() - name.size() - 1);
      if (client.empty() || c.Get("Owner") == who) {
        user = who;
        client = name;
      }
    }
    if (!client.empty()) {
      // An older broker's shelve of the workspace runs now: its own.
      if (HeldElsewhere(SubmitLockPath(root, user, client))) continue;
      Sand::WorkNote record(root, Sand::ShelveRecordKind, user, client);
      Sand::WorkFields fields = record.Load();
      if (fields.Empty())
        fields.Set(Const::Record::Command, Sand::ShelveRecordKind)
            .Set(Const::Record::User, user)
            .Set(Const::Record::Client, client)
            .MarkedBy(command.SandboxMark());
      const ShelveNote note = ShelveNote::Parse(counter.second);
      if (note.written) note.Into(&fields, std::string());
      if (!record.Save(fields)) continue;
    }
    // No workspace of the sandbox is its: nothing of it can be settled.
    conn->Run(1, "counter -d", counter.first);
  }
}

void Shelve::MarkShelve(const ShelveNote& note) {
  const std::string root = Broker()->SandboxRoot();
  // A damaged one, or another sandbox's, is kept and named: nothing
  // writes over it.
  const std::string path = Sand::WorkNote(root, Sand::ShelveRecordKind, UserName(), ClientName()).Path();
  const Sand::RecordRead read = Sand::ReadRecord(path);
  if (read.Damaged() || RecordNotOwn(read, SandboxMark()))
    Err::Throw(MsgBroker::RecordLeft, path, Sand::ShelveRecordKind, ClientName());
  Sand::WorkFields record;
  record.Set(Const::Record::Command, Sand::ShelveRecordKind)
      .Set(Const::Record::User, UserName())
      .Set(Const::Record::Client, ClientName())
      .MarkedBy(SandboxMark());
  note.Into(&record, std::string());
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
  // Two shelves of one user through one client would share the record.
  SubmitLock lock(Broker()->SandboxRoot(), UserName(), ClientName(), MsgBroker::ShelveRunning);
  ShelveNote note;
  note.args = args;
  // The callback runs elsewhere: local paths go to it as absolute ones.
  for (std::string& file : note.args.files)
    if (ClassifyPath(file) == 3) file = API::File::Rel2Abs(Cwd(), file);
  // Written whole before anything is shelved: a shelve cut short leaves it
  // for the next contact, which takes back what the shelve left on the
  // central server.
  MarkShelve(note);
  PassThrough();
  note = ReadShelveNote();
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
      ShelveNote note;
      note.args = args;
      note.mirror = mirror;
      MarkShelve(note);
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
  ShelveNote note = ReadShelveNote();
  // No shelve of this user and client runs through the broker (the
  // broker's own shelves of a switch), or only the record of one cut
  // short is left: nothing to copy.
  if (!note.written || !HeldElsewhere(SubmitLockPath(Broker()->SandboxRoot(), UserName(), ClientName()))) return;
  ThrowIfNotBeingShelved(note);
  note.args.change = args.change;
  note.args.i = false;
  args = note.args;
  // The change the local server shelves, named as soon as it is known.
  WriteShelveNote(note);
  if (!CurrentStreamIsMirror()) return;
  const std::string mirror = MirrorStreamOfShelf();
  if (mirror.empty()) return;
  ThrowIfCentralUnreachable(mirror);
  // The user's command learns that a copy began: one that does not end
  // linked leaves its mark for the next contact.
  note.mirror = mirror;
  WriteShelveNote(note);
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

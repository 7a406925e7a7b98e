#include "sandbox/launch/triggers.h"

#include <cstdlib>

#include "sandbox/conn/login.h"
#include "sandbox/const.h"
#include "sandbox/debuglog.h"
#include "sandbox/err.h"
#include "sandbox/file.h"
#include "sandbox/launch/launchargs.h"
#include "sandbox/launch/localserver.h"
#include "sandbox/msgbroker.h"
#include "sandbox/owntriggers.h"
#include "sandbox/print.h"
#include "sandbox/records.h"
#include "sandbox/secrets.h"
#include "sandbox/strops.h"
#include "sandbox/submitfiles.h"
#include "support/error.h"
#include "support/spec.h"

namespace Launch {

namespace {

// What a failing trigger ends with: -1 as the server sees an exit status.
const int kFailed = 255;

const char kQuote[] = "%quote%";

// The client form the form trigger reads, as a spec definition.
const char kClientSpec[] =
    "Client;code:301;rq;ro;seq:1;len:32;;Update;code:302;type:date;ro;seq:2;fmt:L;len:20;;"
    "Access;code:303;type:date;ro;seq:4;fmt:L;len:20;;Owner;code:304;seq:3;fmt:R;len:32;;"
    "Host;code:305;seq:5;fmt:R;len:32;;Description;code:306;type:text;len:128;;"
    "Root;code:307;rq;type:line;len:64;;AltRoots;code:308;type:llist;len:64;;"
    "Options;code:309;type:line;len:64;val:noallwrite/allwrite,noclobber/clobber,"
    "nocompress/compress,unlocked/locked,nomodtime/modtime,normdir/rmdir;;"
    "SubmitOptions;code:313;type:select;fmt:L;len:25;val:submitunchanged/"
    "submitunchanged+reopen/revertunchanged/revertunchanged+reopen/leaveunchanged/"
    "leaveunchanged+reopen;;LineEnd;code:310;type:select;fmt:L;len:12;"
    "val:local/unix/mac/win/share;;Stream;code:314;type:line;len:64;;"
    "StreamAtChange;code:316;type:line;len:64;;ServerID;code:315;type:line;ro;len:64;;"
    "View;code:311;type:wlist;words:2;len:64;;";

// The character set word of a route to a broker of a non-Unicode server.
const char kNoCharset[] = "none";

API::PUC ServicePUC(const API::PUC& puc) {
  return API::PUC::FromPortUserClient(puc.port, Const::ServiceUser, Const::ServiceClient);
}

std::string Quoted(const std::string& value) { return kQuote + value + kQuote; }

// Each trigger value as one word, whatever it holds.
std::string TriggerOptions(const char* fileVar) {
  return " trigger -c " + Quoted("%client%") + " -u " + Quoted("%user%") + " -l " +
         Quoted(std::string("%") + fileVar + "%") + " -P " + Quoted("%serverport%") + " -r ";
}

std::string TableLine(const std::string& name, const std::string& type, const std::string& path,
                      const std::string& command) {
  using API::StrOps::QuoteIfBlank;
  return name + " " + type + " " + QuoteIfBlank(path) + " " + QuoteIfBlank(command);
}

bool IsOneOf(const std::string& type, std::initializer_list<const char*> types) {
  for (const char* t : types)
    if (type == t) return true;
  return false;
}

int ChangeTrigger(const LaunchArgs& args, const std::string& kind, const Log::PAuditLog& log,
                  std::ostream& out) {
  Sand::Secrets secrets = Sand::ReadSecrets(args.rootPath);
  const API::PUC puc = API::PUC::FromPortUserClient(args.centralPort, args.centralUser, args.centralClient);
  // Without the broker's route (a local server it did not start) the port
  // is the one the local server keeps, read as its service user.
  const BrokerRoute route = BrokerRouteFor(getenv(kBrokerRouteVariable), args.rootPath);
  bool unicode = route.unicode;
  Conn::PConnection local;
  auto openLocal = [&] {
    if (!local)
      local = route.port.empty() ? OpenBrokerPortConnection(puc, log, secrets.servicePassword, &unicode)
                                 : OpenServiceConnection(puc, log, secrets.servicePassword, unicode);
    return local;
  };
  if (kind == Const::Trigger::ChangeCommit) {
    // The commit callback only renumbers the note that a running submit
    // into a mirror left in the submitter's record: without one (every
    // submit into a local stream), or when it names this change already,
    // the broker would do nothing, and is not called.
    const std::string mark = Sand::SubmitNoteMarkPath(args.rootPath, args.centralUser, args.centralClient);
    if (!Sand::SubmitRecordHoldsNote(mark) || Sand::SubmitNoteMarkNames(mark, args.listPath)) return 0;
  }
  Conn::PConnection broker;
  if (route.port.empty()) {
    // Opened first: it tells the mode the broker is spoken to in.
    const Conn::PConnection asked = openLocal();
    broker = OpenBrokerConnection(asked, unicode, puc, log);
  } else {
    broker = OpenTriggerConnectionAt(route.port, puc, log, unicode);
  }
  if (!broker) {
    out << Const::Msg::CannotConnect << "\n";
    return kFailed;
  }
  // A variable of the call, so the secret shows in no argument list.
  broker->Client().SetVar(Const::Var::TriggerSecret.c_str(), secrets.triggerSecret.c_str());
  broker->Run(0, (Const::Trigger::CommandPrefix + kind).c_str(), "-c", args.listPath);
  for (const std::string& text : API::Util::MessageTexts(broker->Dicts())) out << text << "\n";
  return API::Util::FirstAtLeastSeverity(E_FAILED, broker->Dicts()) ? kFailed : 0;
}

int ClientFormCheck(const LaunchArgs& args, std::ostream& out) {
  std::string form = API::File::ReadText(args.listPath);
  Error e;
  Spec spec(kClientSpec, "", &e);
  GenericSpecData data;
  if (e.GetSeverity() <= E_INFO) spec.Parse(form.c_str(), &data, &e, 1);
  if (e.GetSeverity() > E_INFO) {
    out << API::StrOps::TrimEol(API::Util::ErrorText(e)) << "\n";
    return kFailed;
  }
  for (const SpecLine& line : data.Lines()) {
    if (line.name != Const::Field::AltRoots) continue;
    if (line.values.empty()) return 0;
    out << Const::Msg::NoAltRoots << "\n";
    return kFailed;
  }
  return 0;
}

void PrintWho(const LaunchArgs& args, std::ostream& out) {
  out << "User: " << args.centralUser << "\n"
      << "Client: " << args.centralClient << "\n"
      << "Port: " << args.centralPort << "\n";
}

int PrintForm(const LaunchArgs& args, const char* fileLabel, std::ostream& out) {
  out << "Type: " << args.type << "\n" << fileLabel << args.listPath << "\n";
  PrintWho(args, out);
  return 0;
}

int PrintFix(const LaunchArgs& args, std::ostream& out) {
  out << "Type: " << args.type << "\n";
  PrintWho(args, out);
  out << "Jobs: " << API::StrOps::Join(" ", args.remainder) << "\n";
  return 0;
}

}  // namespace

std::vector<std::string> TriggerTableLines(const std::string& brokerPath, const std::string& root) {
  const std::string broker =
      brokerPath.find(' ') != std::string::npos ? Quoted(brokerPath) : brokerPath;
  const std::string rest = Quoted(root) + " ";
  const std::string change = broker + TriggerOptions("changelist") + rest;
  const std::string& tr = Const::Trigger::ArgumentPrefix;
  std::vector<std::string> lines;
  // Each line takes the next of the broker's own names: a line past them
  // is a table no failure of which would be known for the broker's.
  size_t n = 0;
  auto name = [&n] { return Sand::OwnTriggerNames().at(n++); };
  for (const std::string* type :
       {&Const::Trigger::ChangeContent, &Const::Trigger::ChangeCommit, &Const::Trigger::ShelveSubmit})
    lines.push_back(TableLine(name(), *type, "//...", change + tr + *type));
  lines.push_back(TableLine(name(), Const::Trigger::FormIn, Const::Command::Client,
                            broker + TriggerOptions("formfile") + rest + Const::Trigger::ClientSave));
  return lines;
}

void WriteTriggerTable(const Conn::PConnection& conn, const std::string& root) {
  std::string self = QXDControl::OwnExecutable();
  if (self.empty()) Err::ThrowId(MsgBroker::NoOwnPath);
  std::vector<std::string> lines =
      TriggerTableLines(self, API::File::Rel2AbsCore(API::File::Cwd(), root));
  if (Log::IsDebug(2))
    for (const std::string& line : lines) Log::Debug() << "WriteTriggerTable() " << line << std::endl;
  API::PDict spec(API::PDict::NewDict);
  spec.SetVarList(Const::Field::Triggers.c_str(), lines);
  conn->WriteSpecNoName("triggers", spec, "");
}

const char kBrokerRouteVariable[] = "QXSANDBOXBROKER";

std::string BrokerRouteValue(const std::string& brokerPort, bool unicode, const std::string& root) {
  return (unicode ? Const::Charset::Utf8 : std::string(kNoCharset)) + " " + brokerPort + " " + root;
}

BrokerRoute BrokerRouteFor(const char* value, const std::string& root) {
  BrokerRoute route;
  if (!value || root.empty()) return route;
  const std::string text = value;
  const size_t portAt = text.find(' ');
  const size_t rootAt = portAt == std::string::npos ? portAt : text.find(' ', portAt + 1);
  if (rootAt == std::string::npos || rootAt == portAt + 1) return route;
  const std::string charset = text.substr(0, portAt);
  if ((charset != Const::Charset::Utf8 && charset != kNoCharset) || text.substr(rootAt + 1) != root)
    return route;
  route.port = text.substr(portAt + 1, rootAt - portAt - 1);
  route.unicode = charset == Const::Charset::Utf8;
  return route;
}

Conn::PConnection OpenTriggerConnection(const API::PUC& puc, const Log::PAuditLog& log,
                                        bool* unicode) {
  Conn::PConnection conn = OpenTriggerConnectionAt(puc.port, puc, log, false);
  conn->Run(1, "info", "-s");
  API::PDict info = conn->Tagged();
  bool isUnicode = info && info->GetVar("unicode");
  if (isUnicode) conn = OpenTriggerConnectionAt(puc.port, puc, log, true);
  if (unicode) *unicode = isUnicode;
  return conn;
}

Conn::PConnection OpenTriggerConnectionAt(const std::string& port, const API::PUC& puc, const Log::PAuditLog& log,
                                          bool unicode) {
  Conn::Connection::FromArgs args("trig");
  args.Port(port).User(puc.user).Client(puc.client).Audit(log);
  if (unicode) args.Charset(API::StrOps::CharsetOf(Const::Charset::Utf8));
  Conn::PConnection conn = Conn::Connection::Create(args);
  conn->NoThrow();
  return conn;
}

Conn::PConnection OpenBrokerPortConnection(const API::PUC& puc, const Log::PAuditLog& log,
                                           const std::string& servicePassword, bool* unicode) {
  if (servicePassword.empty()) return OpenTriggerConnection(puc, log, unicode);
  // The submitting user's ticket is filed under the broker's address,
  // not the local server's: the sandbox's own user reads the setting.
  Conn::PConnection local = OpenTriggerConnection(ServicePUC(puc), log, unicode);
  Conn::LoginWithPassword(local, servicePassword);
  return local;
}

Conn::PConnection OpenServiceConnection(const API::PUC& puc, const Log::PAuditLog& log,
                                        const std::string& servicePassword, bool unicode) {
  if (servicePassword.empty()) return OpenTriggerConnectionAt(puc.port, puc, log, unicode);
  Conn::PConnection local = OpenTriggerConnectionAt(puc.port, ServicePUC(puc), log, unicode);
  Conn::LoginWithPassword(local, servicePassword);
  return local;
}

Conn::PConnection OpenBrokerConnection(const Conn::PConnection& local, bool unicode, const API::PUC& puc,
                                       const Log::PAuditLog& log) {
  local->Run(1, "configure", "show", Const::Config::BrokerServer);
  std::string port = local->Tagged().Get(Const::Field::Value.c_str());
  if (port.empty()) Err::ThrowId(MsgBroker::NoBrokerPortSetting);
  return OpenTriggerConnectionAt(port, puc, log, unicode);
}

int RunTrigger(const LaunchArgs& args, const Log::PAuditLog& log, std::ostream& out) {
  if (Log::IsDebug(2))
    Log::Debug() << "RunTrigger() type=" << args.type << " user=" << args.centralUser
                 << " client=" << args.centralClient << " port=" << args.centralPort << std::endl;
  // The broker's own work on its local server passes every trigger.
  if (args.centralUser == Const::ServiceUser) return 0;
  const std::string& type = args.type;
  const bool fix = IsOneOf(type, {"fixDelete", "fixAdd"});
  if (!args.remainder.empty() && !fix) {
    out << API::StrOps::Replace2(Const::Msg::ExtraTriggerWords, "%type%", type, "%words%",
                                 API::StrOps::Join(" ", args.remainder))
        << "\n";
    return kFailed;
  }
  if (API::StrOps::StartsWith(type, Const::Trigger::ArgumentPrefix))
    return ChangeTrigger(args, type.substr(Const::Trigger::ArgumentPrefix.size()), log, out);
  if (IsOneOf(type, {"clientDelete", "clientIn", "clientSave"})) return ClientFormCheck(args, out);
  if (IsOneOf(type, {"depotDelete", "depotIn", "jobDelete", "jobIn", "jobOut"}))
    return PrintForm(args, "Form Tmp File: ", out);
  if (IsOneOf(type, {"streamIn", "streamDelete"}))
    return PrintForm(args, "Stream Spec Tmp File: ", out);
  if (fix) return PrintFix(args, out);
  if (type.empty()) {
    out << Const::Msg::MissingTriggerType << "\n";
    return kFailed;
  }
  out << API::StrOps::Replace(Const::Msg::UnhandledTriggerType, "%type%", type) << "\n";
  return kFailed;
}

int GenericSpecData::Get(SpecElem*, int, const char**, const char**) { return 0; }

void GenericSpecData::Set(SpecElem* sd, int, const char** wv, Error*) {
  SpecLine line;
  line.name = sd->tag.Text();
  for (int i = 0; wv && wv[i]; ++i) line.values.push_back(wv[i]);
  lines.push_back(line);
}

int GenericSpecData::Get(SpecElem*, int, char**, char**) { return 0; }

void GenericSpecData::Set(SpecElem*, int, char**, Error*) {}

}  // namespace Launch

#include "sandbox/conn/connection.h"

#include <unistd.h>

#include <chrono>
#include <iomanip>
#include <sstream>

#include "net/keepalive.h"
#include "sandbox/const.h"
#include "sandbox/cutpoint.h"
#include "sandbox/debuglog.h"
#include "sandbox/err.h"
#include "sandbox/listutil.h"
#include "sandbox/msgbroker.h"
#include "sandbox/print.h"
#include "sandbox/records.h"
#include "sandbox/strops.h"
#include "support/charset.h"
#include "support/datetime.h"
#include "support/enviro.h"
#include "support/error.h"
#include "support/msgdm.h"
#include "support/msgrpc.h"
#include "support/runcommand.h"
#include "support/timer.h"
#include "support/version.h"

namespace Conn {

namespace {

// Arguments this long are left out of audit lines.
const size_t kBigArg = 300;
// How long a starting server is waited for, and the pause between tries.
const int kStartupLimitMs = 10000;
const int kStartupPauseUs = 100000;

int nextSerial = 0;

std::string FromStrPtr(const StrPtr& s) { return std::string(s.Text(), s.Length()); }

const std::map<std::string, std::string>& BuiltInSpecs() {
  static const std::map<std::string, std::string> specs = {
      {"branch",
       "Branch;code:301;rq;ro;fmt:L;len:32;;Update;code:302;type:date;ro;fmt:L;len:20;;"
       "Access;code:303;type:date;ro;fmt:L;len:20;;Owner;code:304;fmt:R;len:32;;"
       "Description;code:306;type:text;len:128;;Options;code:309;type:line;len:32;"
       "val:unlocked/locked;;View;code:311;type:wlist;words:2;len:64;;"},
      {"change",
       "Change;code:201;fmt:L;rq;ro;seq:1;len:10;;Date;code:202;type:date;opt:always;fmt:R;"
       "ro;seq:3;len:20;;Client;code:203;opt:always;fmt:L;ro;seq:2;len:32;;User;code:204;"
       "opt:always;fmt:L;ro;seq:4;len:32;;Status;code:205;opt:always;fmt:R;ro;seq:5;len:10;;"
       "Type;code:211;type:select;fmt:L;seq:6;len:10;val:public/restricted;;Description;"
       "code:206;type:text;opt:required;rq;seq:7;;JobStatus;code:207;type:select;fmt:I;"
       "seq:9;len:10;val:(default)/same/open/suspended/closed;;Jobs;code:208;type:wlist;"
       "seq:8;len:32;;Files;code:210;type:llist;len:64;;"},
      {"client",
       "Client;code:301;rq;ro;seq:1;len:32;;Update;code:302;type:date;ro;seq:2;fmt:L;len:20;;"
       "Access;code:303;type:date;ro;seq:4;fmt:L;len:20;;Owner;code:304;seq:3;fmt:R;len:32;;"
       "Host;code:305;seq:5;fmt:R;len:32;;Description;code:306;type:text;len:128;;Root;"
       "code:307;rq;type:line;len:64;;AltRoots;code:308;type:llist;len:64;;Options;code:309;"
       "type:line;len:64;val:noallwrite/allwrite,noclobber/clobber,nocompress/compress,"
       "unlocked/locked,nomodtime/modtime,normdir/rmdir;;SubmitOptions;code:313;type:select;"
       "fmt:L;len:25;val:submitunchanged/submitunchanged+reopen/revertunchanged/"
       "revertunchanged+reopen/leaveunchanged/leaveunchanged+reopen;;LineEnd;code:310;"
       "type:select;fmt:L;len:12;val:local/unix/mac/win/share;;Stream;code:314;type:line;"
       "len:64;;View;code:311;type:wlist;words:2;len:64;;"},
      {"depot",
       "Depot;code:251;rq;ro;len:32;;Owner;code:252;len:32;;Date;code:253;type:date;ro;"
       "len:20;;Description;code:254;type:text;len:128;;Type;code:255;rq;len:10;;Address;"
       "code:256;len:64;;Suffix;code:258;len:64;;Map;code:257;rq;len:64;;"},
      {"label",
       "Label;code:301;rq;ro;fmt:L;len:32;;Update;code:302;type:date;ro;fmt:L;len:20;;"
       "Access;code:303;type:date;ro;fmt:L;len:20;;Owner;code:304;fmt:R;len:32;;"
       "Description;code:306;type:text;len:128;;Options;code:309;type:line;len:64;"
       "val:unlocked/locked;;Revision;code:312;type:word;words:1;len:64;;View;code:311;"
       "type:wlist;len:64;;"},
      {"job",
       "Job;code:101;rq;len:32;;Status;code:102;type:select;rq;len:10;pre:open;"
       "val:open/suspended/closed;;User;code:103;rq;len:32;pre:$user;;Date;code:104;"
       "type:date;ro;len:20;pre:$now;;Description;code:105;type:text;rq;pre:$blank;;"},
      {"protect", "Protections;code:501;type:wlist;words:5;opt:default;len:64;;"},
      {"stream",
       "Stream;code:701;rq;ro;len:64;;Update;code:705;type:date;ro;fmt:L;len:20;;Access;"
       "code:706;type:date;ro;fmt:L;len:20;;Owner;code:704;len:32;;Name;code:703;rq;"
       "type:line;len:32;;Parent;code:702;rq;len:64;;Type;code:708;rq;len:32;;Description;"
       "code:709;type:text;len:128;;Options;code:707;type:line;len:64;val:allsubmit/"
       "ownersubmit,unlocked/locked,toparent/notoparent,fromparent/nofromparent;;Paths;"
       "code:710;rq;type:wlist;words:2;maxwords:3;len:64;;Remapped;code:711;type:wlist;"
       "words:2;len:64;;Ignored;code:712;type:wlist;words:1;len:64;;View;code:713;"
       "type:wlist;words:2;len:64;;"},
      {"triggers", "Triggers;code:551;type:wlist;words:4;len:64;opt:default;"},
      {"typemap", "TypeMap;code:601;type:wlist;words:2;len:64;opt:default;;"},
      {"user",
       "User;code:651;rq;ro;seq:1;len:32;;Type;code:659;ro;fmt:R;len:10;;Email;code:652;"
       "fmt:R;rq;seq:3;len:32;;Update;code:653;fmt:L;type:date;ro;seq:2;len:20;;Access;"
       "code:654;fmt:L;type:date;ro;len:20;;FullName;code:655;fmt:R;type:line;rq;len:32;;"
       "JobView;code:656;type:line;len:64;;Password;code:657;len:32;;Reviews;code:658;"
       "type:wlist;len:64;;"},
  };
  return specs;
}

}  // namespace

const std::string& SpecDefinition(const std::string& type) {
  static const std::string none;
  const auto& specs = BuiltInSpecs();
  auto it = specs.find(type);
  return it == specs.end() ? none : it->second;
}

int ChangeNumber(const std::string& change) {
  return API::StrOps::ToInt(API::StrOps::StripPrefix(change, "Change "));
}

// ---- FromArgs

Connection::FromArgs& Connection::FromArgs::Charset(int cs) {
  if (cs >= 0 || charset < 0) {
    charset = cs;
    unicode = cs >= 0;
  }
  return *this;
}

Connection::FromArgs& Connection::FromArgs::CmdCharset(int cs) {
  if (cs >= 0 || cmdCharset < 0) cmdCharset = cs;
  return *this;
}

Connection::FromArgs& Connection::FromArgs::FromClient(const API::PDict& vars) {
  if (!vars) return *this;
  const struct {
    const char* var;
    std::string* field;
  } fields[] = {{"client", &client}, {"cwd", &cwd}, {"host", &host}, {"user", &user}};
  for (const auto& f : fields)
    if (const StrPtr* v = vars->GetVar(f.var)) *f.field = FromStrPtr(*v);
  if (vars->GetVar("unicode")) {
    unicode = true;
    charset = API::GetCharset();
    cmdCharset = API::GetCommandCharset();
  }
  return *this;
}

std::string Connection::FromArgs::Describe() const {
  std::string s = name;
  if (!port.empty()) s += " " + port;
  s += " u=" + user;
  if (!client.empty()) s += " " + client;
  if (!cwd.empty()) s += " " + API::StrOps::QuoteIfBlank(cwd);
  if (!host.empty()) s += " " + host;
  if (unicode) s += " unicode";
  if (streams) s += " streams";
  if (charset >= 0) s += " C" + std::to_string(charset);
  if (cmdCharset >= 0) s += " Q" + std::to_string(cmdCharset);
  s += " v" + std::to_string(version);
  if (!errAddTag.empty()) s += " " + errAddTag + ":" + errAddVal;
  return s;
}

std::string Connection::FromArgs::Print() const {
  std::ostringstream out;
  auto line = [&out](const char* label, const std::string& value) {
    out << std::left << std::setw(11) << label << value << "\n";
  };
  line("name", name);
  line("port", port);
  line("user", user);
  line("client", client);
  line("cwd", cwd);
  line("host", host);
  line("unicode", unicode ? "1" : "0");
  line("streams", streams ? "1" : "0");
  line("charset", std::to_string(charset));
  line("cmdCharset", std::to_string(cmdCharset));
  line("version", std::to_string(version));
  line("errAddTag", errAddTag);
  line("errAddVal", errAddVal);
  return out.str();
}

std::ostream& operator<<(std::ostream& out, const Connection::FromArgs& args) {
  return out << args.Describe();
}

// ---- Connection

// Bounds how long the connection waits with nothing moving: the net layer
// asks it while a connect or a receive waits, and every message that came
// or went since its last look starts its count again, so a long transfer
// that keeps moving is never cut, and a server that stopped answering is.
class Connection::ReplyWatch : public ::KeepAlive {
 public:
  ReplyWatch(int seconds, const ::Client& client) : limitMs(seconds * 1000LL), client(client) { Start(); }
  // Each command counts from its own start.
  void Start() {
    ended = false;
    moved = Moved();
    mark = std::chrono::steady_clock::now();
  }
  int IsAlive() override {
    const auto now = std::chrono::steady_clock::now();
    const long long m = Moved();
    if (m != moved) {
      moved = m;
      mark = now;
    } else if (std::chrono::duration_cast<std::chrono::milliseconds>(now - mark).count() >= limitMs) {
      ended = true;
    }
    return !ended;
  }
  bool Ended() const { return ended; }
  int Seconds() const { return static_cast<int>(limitMs / 1000); }

 private:
  long long Moved() const {
    return client.GetRecvBytes() + client.GetSendBytes() + client.GetRecvCount() + client.GetSendCount();
  }
  const long long limitMs;
  const ::Client& client;
  bool ended = false;
  long long moved = 0;
  std::chrono::steady_clock::time_point mark;
};

PConnection Connection::Create(const FromArgs& args) { return PConnection(new Connection(args)); }

Connection::Connection(const FromArgs& args)
    : name(args.name),
      port(args.port),
      serial(++nextSerial),
      auditLog(args.auditLog),
      user(new Conn::ClientUser),
      client(new ClientSelfFinalizing),
      throwLevel(E_FAILED),
      throwing(true),
      errAddTag(args.errAddTag),
      errAddVal(args.errAddVal),
      startTime(0),
      endTime(0) {
  if (Log::IsDebug(2))
    Log::Debug() << "==\n"
                 << "conn '" << name << "' " << TraceId() << " created " << std::endl
                 << args.Describe() << std::endl;
  if (!args.client.empty()) client->SetClient(args.client.c_str());
  if (!args.cwd.empty()) client->SetCwd(args.cwd.c_str());
  if (!args.host.empty()) client->SetHost(args.host.c_str());
  if (!args.user.empty()) client->SetUser(args.user.c_str());
  // Only the connection's own root decides what may be sent, never the
  // broker's environment.
  client->GetEnviro()->Update("QXCLIENTPATH", args.root.c_str());
  client->SetProtocol("api", std::to_string(args.version).c_str());
  // The server reads the variable's presence as streams on.
  if (args.streams) client->SetProtocol("enableStreams", "yes");
  client->SetPort(args.port.c_str());
  if (args.replyLimit > 0) replyWatch.reset(new ReplyWatch(args.replyLimit, *client));
  client->SetConnectBreak(replyWatch ? replyWatch.get() : args.connectBreak);
  SetTrans(args.unicode, args.charset, args.cmdCharset);
  client->SetProtocol("specstring", "");

  PError e = std::make_shared<Error>();
  Sand::AtCutPoint(Sand::CutPhase::Connect, name, "");
  client->Init(e.get());
  if (replyWatch && replyWatch->Ended()) {
    e->Clear();
    e->Set(MsgBroker::CentralNoAnswer) << port.c_str() << replyWatch->Seconds();
  }
  if (e->GetSeverity() >= E_WARN || client->Dropped()) {
    if (!e->Test()) *e = client->GetRecvError()->Test() ? *client->GetRecvError()
                                                        : *client->GetSendError();
    AddErrTag(e);
    throw e;
  }
  if (replyWatch) client->SetBreak(replyWatch.get());
}

Connection::~Connection() {
  if (Log::IsDebug(2))
    Log::Debug() << "conn '" << name << "' " << TraceId() << " destroyed " << std::endl;
  client.reset();
  user.reset();
}

char Connection::ProcessTag() {
  unsigned pid = static_cast<unsigned>(getpid());
  unsigned sum = (pid & 0xff) + ((pid >> 8) & 0xff) + ((pid >> 16) & 0xff) + (pid >> 24);
  return static_cast<char>('a' + sum % 26);
}

std::string Connection::TraceId() const {
  return std::string(1, ProcessTag()) + "." + std::to_string(serial);
}

void Connection::SetTrans(bool, int charset, int cmdCharset) {
  if (charset < 0 && cmdCharset < 0) return;
  int content = charset >= 0 ? charset : -2;
  // Names, forms and output never go in a 16- or 32-bit set: no argument
  // vector or pipe carries one, so without a command set they go in UTF-8.
  int other = cmdCharset;
  if (other < 0)
    other = CharSetApi::Granularity(static_cast<CharSetApi::CharSet>(charset)) > 1 ? CharSetApi::UTF_8
                                                                                 : charset;
  client->SetTrans(other, content, other, other);
}

void Connection::Begin(TagT tag, const char* command) {
  echo.clear();
  user->ClearDicts();
  if (tag) client->SetVar("tag", "");
  client->SetProg("qxsandbox");
  client->SetVersion(QX_VERSION_STRING("QXSANDBOX"));
  std::vector<std::string> words = API::StrOps::Words(command ? command : "");
  commandName = words.empty() ? std::string() : words.front();
  if (!words.empty()) words.erase(words.begin());
  AddArgv(words);
}

void Connection::PushArg(const StrPtr& arg) {
  echo.push_back(FromStrPtr(arg));
  client->GetTranslated()->SetVar(StrRef::null, arg);
}

void Connection::AddArgv(const std::vector<std::string>& args) {
  for (const std::string& a : args) PushArg(StrRef(a.c_str(), static_cast<int>(a.size())));
}

void Connection::AddArgWords(const char* text) {
  if (text) AddArgv(API::StrOps::Words(text));
}

void Connection::AddArg(const StrPtr& arg) {
  if (arg.Length()) PushArg(arg);
}

void Connection::AddStringArg(const std::string& arg) {
  AddArg(StrRef(arg.c_str(), static_cast<int>(arg.size())));
}

void Connection::AddIntArg(int arg) { AddStringArg(std::to_string(arg)); }

void Connection::AddArgs(const std::vector<std::string>& args) {
  for (const std::string& a : args) AddStringArg(a);
}

void Connection::Execute(TagT tag, const std::string& command) {
  LogCommand(tag, command);
  startTime = DateTime::Now();
  Sand::AtCutPoint(Sand::CutPhase::Before, name, command);
  // A server that went silent once is not asked again on this connection:
  // the dropped connection would answer nothing, which reads as "none".
  const bool silenced = replyWatch && replyWatch->Ended();
  if (replyWatch && !silenced) replyWatch->Start();
  if (!silenced) client->Run(command.c_str(), user.get());
  bool lost = client->Dropped();
  if (replyWatch && replyWatch->Ended()) {
    // Said as what it is, the server silent, naming it; the net layer's
    // own words would say the client interrupted.
    user->ClearDicts();
    Error silent;
    silent.Set(MsgBroker::CentralNoAnswer) << port.c_str() << replyWatch->Seconds();
    user->HandleError(&silent);
    lost = true;
  }
  if (Sand::AtCutPoint(Sand::CutPhase::After, name, command)) {
    // The reply is taken as lost, as when the server went away after it
    // had done the work.
    user->ClearDicts();
    Error gone;
    gone.Set(MsgRpc::Closed);
    user->HandleError(&gone);
    lost = true;
  }
  endTime = DateTime::Now();
  LogResults();
  VDict& records = user->Dicts();
  if (!errAddTag.empty())
    for (const API::PDict& d : records) AddErrTag(d);
  if (throwing) {
    // A server gone says nothing of what the command found: a failure
    // captured as an answer (no such spec, nothing to merge) would be
    // untrue, so the loss is thrown at any level.
    if (API::PDict bad = API::Util::FirstAtLeastSeverity(lost ? E_FAILED : throwLevel, records)) {
      if (Log::IsDebug(4)) {
        StrBuf form;
        Error ignored;
        user->InputData(&form, &ignored);
        Log::Debug() << form.Text() << std::endl;
      }
      user->ClearInput();
      throw bad;
    }
  }
  user->ClearInput();
}

void Connection::LogCommand(TagT tag, const std::string& command) {
  if (!auditLog) return;
  if (Log::IsDebug(4)) Log::Debug() << "--\n";
  std::string line = name + " " + TraceId() + " qx " + (tag ? "-ztag " : "");
  line += Log::EscapeForLog(command);
  for (const std::string& a : echo)
    line += a.size() >= kBigArg ? std::string(" <big>") : " " + Log::EscapeForLog(a);
  Log::AuditLogGuard guard(auditLog);
  guard.TrimIfLarge();
  guard.Stream() << line << "\n" << std::flush;
}

void Connection::LogResults() {
  if (!auditLog) return;
  {
    Log::AuditLogGuard guard(auditLog);
    user->Summary().Write(guard.Stream(), static_cast<int>(endTime - startTime)) << "\n"
                                                                               << std::flush;
  }
  if (Log::IsDebug(5))
    for (const API::PDict& d : user->Dicts()) Log::Debug() << API::Util::DumpDict(d) << std::endl;
}

void Connection::AddErrTag(const PError& e) const {
  if (errAddTag.empty() || !e) return;
  if (StrDict* args = e->GetDict()) args->ReplaceVar(errAddTag.c_str(), errAddVal.c_str());
}

void Connection::AddErrTag(const API::PDict& d) const {
  if (!errAddTag.empty() && !d.IsEmpty()) d.Copy().SetVar(errAddTag, errAddVal);
}

void Connection::AddErrArg(Error& e, const std::string& arg) { Err::AddArg(e, arg); }

// ---- Specs

std::string Connection::SpecDef(const std::string& type) const {
  auto it = specDefs.find(type);
  if (it != specDefs.end() && !it->second.empty()) return it->second;
  return SpecDefinition(type);
}

API::PDict Connection::Fetched(const std::string& type) {
  if (API::PDict withDef = API::Util::FindWithKey(user->Dicts(), "specdef")) {
    std::string def = withDef.Get("specdef");
    if (!def.empty()) specDefs[type] = def;
  }
  return user->Tagged();
}

API::PDict Connection::FetchSpecNoName(const std::string& type) {
  if (Log::IsDebug(2)) Log::Debug() << "FetchSpecNoName() " << type << std::endl;
  Run(1, type.c_str(), "-o");
  return Fetched(type);
}

API::PDict Connection::FetchSpec(const std::string& type, const std::string& id) {
  if (Log::IsDebug(2)) Log::Debug() << "FetchSpec() " << type << " " << id << std::endl;
  Run(1, type.c_str(), "-o", id);
  return Fetched(type);
}

void Connection::WriteSpecInput(const std::string& type, const API::PDict& spec,
                                const std::string& option) {
  user->SetSpecInput(client.get(), spec, SpecDef(type));
  Run(0, type.c_str(), "-i", option);
}

API::PDict Connection::WriteOver(const std::string& type, const API::PDict& current,
                                 const API::PDict& spec, const std::string& option,
                                 const ErrorId& failed, const std::string& id) {
  if (current) {
    API::Util::OverwriteVars(spec, current);
    WriteSpecInput(type, current, option);
    return current;
  }
  // No spec to lay the caller's fields over: the server's own words name
  // the cause (a full disk, a missing right), the broker's the spec.
  if (API::PDict bad = API::Util::FirstAtLeastSeverity(E_FAILED, user->Dicts())) {
    const std::string cause =
        API::Util::IsMessage(bad) ? API::Util::MessageText(bad) : bad.Get("data");
    PError e = std::make_shared<Error>();
    if (!cause.empty()) e->Set(MsgBroker::Text) << cause.c_str();
    // The server that failed is named: a central one is not the sandbox's.
    if (errAddTag == Const::Var::ErrCentral && !errAddVal.empty())
      e->Set(id.empty() ? MsgBroker::NoCentralSpec : MsgBroker::NoCentralSpecNamed) << errAddVal.c_str();
    else
      e->Set(failed);
    *e << type.c_str();
    if (!id.empty()) *e << id.c_str();
    AddErrTag(e);
    throw e;
  }
  Err::RethrowDicts(API::Util::AtLeastSeverity(E_INFO, user->Dicts()));
}

API::PDict Connection::WriteSpecNoName(const std::string& type, const API::PDict& spec,
                                       const std::string& option) {
  if (Log::IsDebug(2)) Log::Debug() << "WriteSpecNoName() " << type << std::endl;
  API::PDict current;
  {
    // A failed fetch is told below with the spec it was for.
    SeverityGuard quiet(PConnection(PConnection(), this), throwLevel, false);
    current = FetchSpecNoName(type);
  }
  return WriteOver(type, current, spec, option, MsgBroker::NoSpec, "");
}

API::PDict Connection::WriteSpec(const std::string& type, const std::string& id,
                                 const API::PDict& spec, const std::string& option) {
  if (Log::IsDebug(2)) Log::Debug() << "WriteSpec() " << type << " " << id << std::endl;
  API::PDict current;
  {
    SeverityGuard quiet(PConnection(PConnection(), this), throwLevel, false);
    current = FetchSpec(type, id);
  }
  return WriteOver(type, current, spec, option, MsgBroker::NoSpecNamed, id);
}

API::PDict Connection::DeleteSpec(const std::string& type, const std::string& id) {
  if (Log::IsDebug(2)) Log::Debug() << "DeleteSpec() " << type << " " << id << std::endl;
  Run(1, type.c_str(), "-d", id);
  return user->Tagged();
}

API::PDict Connection::WriteProtect(const std::vector<std::string>& lines) {
  if (Log::IsDebug(2)) Log::Debug() << "WriteProtect() " << std::endl;
  API::PDict dict(API::PDict::NewDict);
  dict.SetVarList("Protections", lines);
  user->SetSpecInput(client.get(), dict, SpecDef("protect"));
  RunCommandUntagged("protect -i");
  return dict;
}

int Connection::NewChange(const std::string& description, bool empty) {
  API::PDict dict(API::PDict::NewDict);
  dict.SetVar("Change", "new");
  dict.SetVar("Status", "new");
  dict.SetVar("Description", description);
  API::PDict current;
  {
    // A failed fetch is told below with the spec it was for.
    SeverityGuard quiet(PConnection(PConnection(), this), throwLevel, false);
    current = FetchSpecNoName("change");
  }
  if (empty && current) API::Util::RemoveVarList(*current, "Files");
  WriteOver("change", current, dict, "", MsgBroker::NoSpec, "");
  API::PDict created = API::Util::FindByCode(MsgDm::ChangeCreated, user->Dicts());
  int number = ChangeNumber(created.Get("change"));
  if (number > 0) return number;
  // A server that refused the change says why.
  const auto refusal = API::Util::MessageTexts(API::Util::AtLeastSeverity(E_FAILED, user->Dicts()));
  if (!refusal.empty()) Throw(MsgBroker::ServerRefused, API::StrOps::Join("\n", refusal));
  Throw(MsgBroker::NoNewChangeNumber);
}

// ---- Waiting for a server

Connection::Clock Connection::RealClock() {
  auto timer = std::make_shared<Timer>();
  timer->Start();
  Clock clock;
  clock.elapsedMs = [timer] { return timer->Time(); };
  clock.sleepUs = [](int us) { usleep(us); };
  return clock;
}

namespace {

// Tries until one attempt returns; past the limit a failed attempt ends it.
template <class Attempt>
bool Attempts(const Connection::Clock& clock, Attempt attempt) {
  Log::DebugLevelCap cap(3);
  for (;;) {
    try {
      int answer = attempt();
      if (answer >= 0) return answer != 0;
    } catch (...) {
      if (clock.elapsedMs() > kStartupLimitMs) Err::ThrowId(MsgBroker::ServerStartTimeout);
      clock.sleepUs(kStartupPauseUs);
    }
  }
}

// A program that takes the connection and never answers would hold an
// attempt without end: an attempt waits for its answer as long as the
// whole wait may last, counted from its own start, so that a server slow
// to answer (a loaded machine) is not cut off by the time spent before.
class WithinLimit : public ::KeepAlive {
 public:
  explicit WithinLimit(const Connection::Clock& clock) : clock(clock), started(clock.elapsedMs()) {}
  int IsAlive() override {
    if (clock.elapsedMs() - started > kStartupLimitMs) ended = true;
    return !ended;
  }
  // The command then ends as if answered, with nothing of the server's.
  bool Ended() const { return ended; }

 private:
  const Connection::Clock& clock;
  const int started;
  bool ended = false;
};

// One try: a connect and a command that each end with the try's limit.
// With root set, "info" is asked and root takes the root it reports.
int Probe(const std::string& port, const Log::PAuditLog& log, const char* command,
          const Connection::Clock& clock, bool unicode = false, std::string* root = nullptr) {
  WithinLimit alive(clock);
  Connection::FromArgs args("sand");
  args.Port(port).Audit(log).ConnectBreak(&alive);
  if (unicode) args.Unicode(true).Charset(API::StrOps::CharsetOf(Const::Charset::Utf8));
  PConnection c;
  try {
    c = Connection::Create(args);
  } catch (...) {
    if (alive.Ended()) Err::ThrowId(MsgBroker::ServerStartTimeout);
    throw;
  }
  c->Client().SetBreak(&alive);
  if (Log::IsDebug(3)) Log::Debug() << "... waiting ..." << std::endl;
  if (root) {
    c->Run(1, "info");
  } else {
    c->RunCommandUntagged(command);
  }
  if (alive.Ended()) Err::ThrowId(MsgBroker::ServerStartTimeout);
  if (root) {
    const API::PDict info = c->Tagged();
    *root = info ? info.Get("serverRoot") : std::string();
  }
  return 1;
}

}  // namespace

void Connection::WaitForServerStartup(const std::string& port, const Log::PAuditLog& log,
                                      const Clock& clock) {
  if (Log::IsDebug(2)) Log::Debug() << "WaitForServerStartup waiting for " << port << std::endl;
  Attempts(clock, [&] {
    Probe(port, log, "help", clock);
    if (Log::IsDebug(3)) Log::Debug() << "... got 'qx help' response" << std::endl;
    return 1;
  });
}

bool Connection::WaitForServerStartupOrExit(const std::string& port, const Log::PAuditLog& log,
                                            ::RunCommand& server, const Clock& clock) {
  if (Log::IsDebug(2))
    Log::Debug() << "WaitForServerStartupOrExit waiting for " << port << std::endl;
  // Looked at without waiting: a live server is tried at once.
  return Attempts(clock, [&] { return server.PollChild(0) ? 0 : Probe(port, log, "info", clock); });
}

std::string Connection::WaitForServerRoot(const std::string& port, const Log::PAuditLog& log, bool unicode,
                                          const Clock& clock) {
  if (Log::IsDebug(2)) Log::Debug() << "WaitForServerRoot waiting for " << port << std::endl;
  std::string root;
  Attempts(clock, [&] { return Probe(port, log, "info", clock, unicode, &root); });
  return root;
}

// ---- Guards

SeverityGuard::SeverityGuard(const PConnection& conn, int level, bool on)
    : conn(conn), savedLevel(conn->ThrowLevel()), savedThrowing(conn->Throwing()) {
  if (on)
    conn->ThrowAt(level);
  else
    conn->NoThrow();
}

SeverityGuard::~SeverityGuard() {
  conn->ThrowAt(savedLevel);
  if (!savedThrowing) conn->NoThrow();
}

RelayGuard::RelayGuard(const PConnection& conn, RelayTarget* target) : conn(conn) {
  conn->User().SetRelay(target);
}

RelayGuard::~RelayGuard() { conn->User().SetRelay(nullptr); }

}  // namespace Conn

#include "sandbox/app/args.h"

#include <openssl/crypto.h>
#include <stdio.h>
#include <stdlib.h>

#include <memory>
#include <sstream>

#include "sandbox/debuglog.h"
#include "sandbox/err.h"
#include "sandbox/file.h"
#include "sandbox/launch/localserver.h"
#include "sandbox/launch/sandboxlist.h"
#include "sandbox/msgbroker.h"
#include "sandbox/strops.h"
#include "support/debug.h"
#include "support/enviro.h"
#include "support/error.h"
#include "support/hostenv.h"
#include "support/options.h"
#include "support/strbuf.h"
#include "support/version.h"

namespace Launch {

const char* const kVersionRecord = "@(#)" QX_VERSION_STRING("QXSANDBOX");
const char* const kVersionDate = QX_VERSION_DATE;

namespace {

const char kDefaultRoot[] = ".qxsandbox";
const char kCommon[] = "BbehL:t:Vv:?";

struct Mode {
  const char* word;
  std::string options;
  int words;
};

// In lookup order. Init takes the central port (-P) and both init and
// start the single mode (-f) that the options' meanings promise them, and
// start the port (-p) that moves one sandbox's broker and the question
// (-n) of what a start would say; the trigger table
// hands the trigger mode the sandbox root with -r.
const Mode* FindMode(const std::string& word) {
  static const Mode modes[] = {
      {"help", kCommon, Options::OPT_ANY},
      {"init", std::string(kCommon) + "C:c:D:d:fiI:l:P:p:Q:qR:r:u:w:", Options::OPT_NONE},
      {"start", std::string(kCommon) + "aD:d:fil:np:qr:", Options::OPT_OPT},
      {"stop", std::string(kCommon) + "aD:l:r:", Options::OPT_OPT},
      {"list", std::string(kCommon) + "l:D:a", Options::OPT_OPT},
      {"delete", std::string(kCommon) + "fd:al:D:r:y", Options::OPT_OPT},
      {"trigger", std::string(kCommon) + "c:l:P:u:r:", Options::OPT_ANY},
      {"test", std::string(kCommon) + "aD:", Options::OPT_ANY},
      {"<none>", kCommon, Options::OPT_NONE},
      {"<one>", kCommon, Options::OPT_ONE},
      {"<opt-one>", kCommon, Options::OPT_OPT},
  };
  for (const Mode& m : modes)
    if (word == m.word) return &m;
  return nullptr;
}

std::string Value(Options& opts, char c) {
  StrPtr* v = opts[c];
  return v ? API::StrOps::Unquote(std::string(v->Text(), v->Length())) : std::string();
}

bool Flag(Options& opts, char c) { return opts[c] != nullptr; }

void Take(Options& opts, char c, std::string& field) {
  if (opts[c]) field = Value(opts, c);
}

char FlagChar(bool on, char c) { return on ? c : '.'; }

}  // namespace

void SetDefaults(LaunchArgs& args) {
  args = LaunchArgs();
  args.brokerPort = "1666";
  args.rootPath = kDefaultRoot;
  args.daemon = "1";
  args.listPath = XML::SandboxInfo::DefaultListPath();
}

bool SetModeFlag(const std::string& word, LaunchArgs& args) {
  if (word == "init") args.init = true;
  else if (word == "start") args.start = true;
  else if (word == "stop") args.stop = true;
  else if (word == "list") args.list = true;
  else if (word == "delete") args.del = true;
  else if (word == "trigger") args.trigger = true;
  else if (word == "test") args.test = true;
  else if (word == "help") args.h = true;
  else return false;
  return true;
}

LaunchArgs ParseArgv(int argc, char** argv) {
  LaunchArgs args;
  SetDefaults(args);
  const std::string first = argc > 1 && argv[1] ? argv[1] : "";
  const std::string lookup = !first.empty() && first[0] != '-' ? first : "<none>";
  const Mode* mode = FindMode(lookup);
  if (!mode) Err::Throw(MsgBroker::UnknownCommand, lookup);

  int rest = argc > 0 ? argc - 1 : 0;
  char** words = argv + (argc > 0 ? 1 : 0);
  static const char* const kModeWords[] = {"init", "start", "stop", "list", "delete",
                                           "help", "trigger", "test"};
  for (const char* w : kModeWords)
    if (first == w) {
      SetModeFlag(first, args);
      ++words;
      --rest;
      break;
    }

  Options opts;
  PError e = std::make_shared<Error>();
  opts.Parse(rest, words, mode->options.c_str(), mode->words, MsgBroker::InvalidUsage, e.get());
  if (e->GetSeverity() > E_INFO) throw e;

  for (int n = 0; n < rest; ++n) {
    const std::string w = words[n] ? words[n] : "";
    if (w.empty()) continue;
    if (args.trigger) {
      if (args.type.empty()) args.type = w;
      else args.remainder.push_back(w);
      continue;
    }
    if (w == "all") {
      args.a = true;
      continue;
    }
    args.remainder.push_back(w);
    if (args.h) SetModeFlag(w, args);
  }

  args.argv.assign(argv, argv + argc);

  Take(opts, 'p', args.brokerPort);
  args.portGiven = Flag(opts, 'p');
  if (opts['r']) {
    args.rootPath = Value(opts, 'r');
    args.rawPath = args.rootPath;
    args.rootGiven = true;
  }
  Take(opts, 'D', args.qxdPath);
  for (int n = 0; StrPtr* v = opts.GetValue('v', 0, n); ++n) args.vDebugMode.push_back(v->Text());
  Take(opts, 'L', args.debugLogPath);
  // A trigger's -l is a change number or a file the server names from its
  // own folder, which the trigger shares: taken as given.
  if (opts['l'])
    args.listPath = args.trigger ? Value(opts, 'l') : API::File::Rel2AbsCore(API::File::Cwd(), Value(opts, 'l'));
  Take(opts, 'P', args.centralPort);
  Take(opts, 'u', args.centralUser);
  Take(opts, 'c', args.centralClient);
  Take(opts, 'w', args.localStreamDPath);
  Take(opts, 'C', args.qxcharset);
  Take(opts, 'Q', args.qxcmdcharset);
  Take(opts, 'R', args.clientRoot);
  Take(opts, 'I', args.caseSens);
  Take(opts, 'd', args.daemon);
  args.e = args.e || Flag(opts, 'e');
  args.i = Flag(opts, 'i');
  args.q = Flag(opts, 'q');
  args.f = Flag(opts, 'f');
  args.b = Flag(opts, 'b');
  args.a = args.a || Flag(opts, 'a');
  args.h = args.h || Flag(opts, 'h') || Flag(opts, '?');
  args.V = Flag(opts, 'V');
  args.y = Flag(opts, 'y');
  args.n = Flag(opts, 'n');

  if (args.rootGiven && args.a) Err::ThrowId(MsgBroker::RootOrAll);
  if (args.start && args.portGiven && args.a) Err::ThrowId(MsgBroker::MoveAll);
  if (!args.rootGiven && !args.clientRoot.empty())
    args.rootPath = API::File::ConcatPaths(args.clientRoot, kDefaultRoot);
  args.qxdPath = QXDControl::FindExecutable(args);
  if (args.i) args.q = true;
  if (args.f) args.daemon = "0";
  return args;
}

std::string VersionText() {
  std::ostringstream out;
  out << "qxsandbox, the sandbox broker of qx.\n";
  out << "Copyright of the qx developers.  All rights reserved.\n";
  out << "This product includes software developed by the OpenSSL Project\n";
  out << "for use in the OpenSSL Toolkit (http://www.openssl.org/)\n";
  out << "Version of OpenSSL Libraries: " << OpenSSL_version(OPENSSL_VERSION) << "\n";
  out << "Rev. " << (kVersionRecord + 4) << " (" << kVersionDate << ").\n";
  return out.str();
}

std::ostream& operator<<(std::ostream& out, const LaunchArgs& a) {
  using API::StrOps::QuoteIfBlank;
  out << "brokerPort       -p : " << a.brokerPort << "\n"
      << "rootPath         -r : " << QuoteIfBlank(a.rootPath) << "\n"
      << "rawPath          -r : " << QuoteIfBlank(a.rawPath) << "\n"
      << "qxdPath          -D : " << QuoteIfBlank(a.qxdPath) << "\n"
      << "vDebugMode       -v : " << API::StrOps::Join(", ", a.vDebugMode) << "\n"
      << "debugLogPath     -L : " << QuoteIfBlank(a.debugLogPath) << "\n"
      << "listPath         -l : " << QuoteIfBlank(a.listPath) << "\n"
      << "centralQXPort    -P : " << a.centralPort << "\n"
      << "centralQXUser    -u : " << a.centralUser << "\n"
      << "centralQXClient  -c : " << a.centralClient << "\n"
      << "localStreamDPath -w : " << a.localStreamDPath << "\n"
      << "qxcharset        -C : " << a.qxcharset << "\n"
      << "qxcmdcharset     -Q : " << a.qxcmdcharset << "\n"
      << "daemon           -d : " << a.daemon << "\n"
      << "type                : " << a.type << "\n"
      << "clientRoot       -R : " << a.clientRoot << "\n"
      << "caseSens         -I : " << a.caseSens << "\n"
      << "remainder           : " << API::StrOps::Join(" ", a.remainder) << "\n"
      << "flags     -eiqfbahV : " << FlagChar(a.e, 'e') << FlagChar(a.i, 'i') << FlagChar(a.q, 'q')
      << FlagChar(a.f, 'f') << FlagChar(a.b, 'b') << FlagChar(a.a, 'a') << FlagChar(a.h, 'h')
      << FlagChar(a.V, 'V') << FlagChar(a.y, 'y') << "\n"
      << "commands            : ";
  if (a.init) out << "init ";
  if (a.start) out << "start ";
  if (a.stop) out << "stop ";
  if (a.list) out << "list ";
  if (a.del) out << "delete ";
  if (a.trigger) out << "trigger ";
  out << "\n";
  return out << "Test disabled : " << API::StrOps::Join(", ", a.remainder) << "\n";
}

}  // namespace Launch

namespace {

void PrintHelp(const ErrorId& id, const Launch::LaunchArgs& defaults) {
  // The texts name the defaults wherever they need them.
  const std::string text = API::StrOps::Replace2(id.fmt, "%brokerPort%", defaults.brokerPort,
                                                 "%rootPath%", defaults.rootPath);
  Error e;
  e.Set(MsgBroker::Text) << text.c_str();
  EmitError(e, 2);
}

// Every refusal of the start-up ends the process with its status.
[[noreturn]] void Refuse(const Error& e, int status) {
  EmitErrorBoth(e);
  fflush(nullptr);
  exit(status);
}

}  // namespace

void PrintLauncherHelp(const Launch::LaunchArgs& args) {
  Launch::LaunchArgs defaults;
  Launch::SetDefaults(defaults);
  bool printed = false;
  for (size_t n = 2; n < args.argv.size(); ++n) {
    const std::string& w = args.argv[n];
    if (w.empty() || w == "help" || w[0] == '-') continue;
    const ErrorId* id = nullptr;
    if (w == "init") id = &MsgBroker::HelpInit;
    else if (w == "start") id = &MsgBroker::HelpStart;
    else if (w == "stop") id = &MsgBroker::HelpStop;
    else if (w == "list") id = &MsgBroker::HelpList;
    else if (w == "delete") id = &MsgBroker::HelpDelete;
    else if (w == "undoc") id = &MsgBroker::HelpUndoc;
    if (id) {
      PrintHelp(*id, defaults);
    } else {
      Error e;
      e.Set(MsgBroker::NoHelp) << w.c_str();
      EmitError(e, 2);
    }
    printed = true;
  }
  if (!printed) PrintHelp(MsgBroker::HelpGeneral, defaults);
}

Launch::LaunchArgs ParseLaunchArgs(int argc, char** argv, Error*) {
  Launch::LaunchArgs args;
  try {
    args = Launch::ParseArgv(argc, argv);
  } catch (const PError& e) {
    Refuse(*e, 1);
  }
  SetErrorTextMode(args.e);

  static bool once = false;
  static StrBuf program;
  if (!once) {
    once = true;
    program.Set(argc > 0 && argv[0] ? argv[0] : "qxsandbox");
    ::Enviro env;
    env.BeServer(&program);
    StrBuf cwd;
    HostEnv::GetCwd(cwd, &env);
    env.Config(cwd);
  }

  if (args.h) {
    PrintLauncherHelp(args);
    fflush(nullptr);
    exit(0);
  }
  if (args.V) {
    printf("%s", Launch::VersionText().c_str());
    fflush(nullptr);
    exit(0);
  }

  {
    Error e;
    Launch::QXDControl::CheckVersion(args.qxdPath, Launch::QXDControl::MinYear,
                                     Launch::QXDControl::MinRelease,
                                     Launch::QXDControl::MinChange, &e);
    if (e.GetSeverity() > E_INFO) Refuse(e, -1);
  }

  ::Enviro env;
  const char* fromEnv = env.Get("QXDEBUG");
  if (args.vDebugMode.empty() && fromEnv && *fromEnv) {
    ::qxdebug.SetLevel(fromEnv);
  } else {
    for (const std::string& v : args.vDebugMode) ::qxdebug.SetLevel(v.c_str());
  }

  if (args.debugLogPath.empty()) {
    const char* log = env.Get("QXSANDLOG");
    if (log) args.debugLogPath = log;
  }
  if (!args.debugLogPath.empty()) Log::SetDebugLogFile(args.debugLogPath.c_str());
  else SetErrorLogFile("");

  if (Log::IsDebug(3)) Log::Debug() << args;

  if (args.daemon != "0" && args.daemon != "1") {
    Error e;
    e.Set(MsgBroker::DaemonValue) << args.daemon.c_str();
    // A refused command line is a failure.
    Refuse(e, 1);
  }
  return args;
}

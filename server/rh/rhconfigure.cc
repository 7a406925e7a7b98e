// "user-configure": the server's configurables shown (effective values
// and where they came from, stored rows, the environment, the tunables),
// set and unset.

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "net/qxtag.h"
#include "net/zcservice.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmserver.h"
#include "server/dm/dmserverconfig.h"
#include "server/dm/dmtcheck.h"
#include "server/dm/dmtconfig.h"
#include "server/dm/dmtservices.h"
#include "server/dm/proc/dmpconfig.h"
#include "server/rh/rh.h"
#include "server/rh/rhargs.h"
#include "server/rh/rhhandlers.h"
#include "server/rh/rhservice.h"
#include "support/debug.h"
#include "support/enviro.h"
#include "support/error.h"
#include "support/msgdm.h"
#include "support/msgserver.h"
#include "support/options.h"
#include "support/secrets.h"
#include "support/servercommands.h"
#include "support/tunable.h"

namespace {

const char kAllServers[] = "allservers";
const char kAnyServer[] = "any";
// Never listed: the server's own count of configuration changes.
const char kConfigVersion[] = "configurationVersion";

// The stored configurables, all of them or those of one server (compared
// exactly): the rows reported, or -1 when the command was cancelled.
int ShowStored(Rh* rh, const StrPtr* server, Error* e) {
  DmpConfig config(rh->GetDm(), e);
  if (e->Test()) return 0;
  int shown = 0;
  for (;;) {
    if (rh->Cancelled(0)) return -1;
    DmrConfig* row = config.Next();
    if (!row) break;
    if (row->CFname == kConfigVersion) continue;
    if (server && !(row->CFsname == *server)) continue;
    ++shown;
    // A secret (the scramble key) is listed, never shown, as by a show
    // without argument.
    DmrConfig listed = *row;
    if (IsSecretName(listed.CFname)) listed.CFvalue = kSecretMask;
    if (rh->TaggedRows()) {
      rh->SetVar("Type", "configure");
      rh->SetVar("ServerName", listed.CFsname);
      rh->SetVar("Name", listed.CFname);
      rh->SetVar("Value", listed.CFvalue);
      rh->Invoke(QXTag::c_FstatInfo);
    } else {
      Error line;
      DmpConfig::FormatRow(listed, &line);
      rh->ReportError(&line);
    }
  }
  return shown;
}

// A row by exact name, or a family whose name without its dot begins the
// argument.
const ServerConfigVar* FindShowRow(const StrPtr& name) {
  if (const ServerConfigVar* v = ServerConfigRow(name.Text())) return v;
  for (const ServerConfigVar* v = ServerConfigVars; v->name; ++v) {
    if (v->kind != kSvcFamily) continue;
    size_t n = strlen(v->name) - 1;
    if (!strncmp(name.Text(), v->name, n)) return v;
  }
  return nullptr;
}

// The value the server's -v option gives the variable.
bool FromDashV(Options* opts, const StrPtr& var, StrBuf& value) {
  if (!opts) return false;
  bool found = false;
  for (int i = 0; StrPtr* v = opts->GetValue('v', 0, i); ++i) {
    const char* s = v->Text();
    while (*s) {
      const char* end = strchr(s, ',');
      if (!end) end = s + strlen(s);
      const char* eq = static_cast<const char*>(memchr(s, '=', static_cast<size_t>(end - s)));
      const char* nameEnd = eq ? eq : end;
      if (static_cast<int>(nameEnd - s) == var.Length() &&
          !strncmp(s, var.Text(), static_cast<size_t>(var.Length()))) {
        value.Clear();
        if (eq) value.Set(eq + 1, static_cast<int>(end - eq - 1));
        else value.Terminate();
        found = true;
      }
      s = *end ? end + 1 : end;
    }
  }
  return found;
}

bool FromOption(Options* opts, const ServerConfigVar& v, StrBuf& value) {
  if (!opts || !v.flag) return false;
  StrPtr* o = opts->GetValue(v.flag[0], v.flag[1], 0);
  if (!o) return false;
  value.Set(o);
  return true;
}

// Lines of one listing, sent whole as text or as tagged rows.
class ShowOutput {
 public:
  explicit ShowOutput(Rh* rh) : rh(rh) {}
  // "name=value mark", server-prefixed for a row of one server.
  void Line(const char* type, const StrPtr& name, const StrPtr& shown, const char* mark,
            const StrPtr* server = nullptr) {
    StrRef masked(kSecretMask);
    const StrPtr& value = IsSecretName(name) ? static_cast<const StrPtr&>(masked) : shown;
    StrBuf line;
    if (server) line << *server << "#";
    line << name << "=" << value << mark;
    Emit(type, name, value, server, line);
  }
  // A line of its own making.
  void Raw(const char* type, const StrPtr& name, const StrPtr& value, const StrPtr& line) {
    Emit(type, name, value, nullptr, line);
  }
  // "name:value (source)", tagged as "tunable (source)".
  void Tunable(const char* source, const StrPtr& name, const StrPtr& value,
               const StrPtr* server = nullptr) {
    StrBuf type, line;
    type << "tunable (" << source << ")";
    if (server) line << *server << "#";
    line << name << ":" << value << " (" << source << ")";
    Emit(type.Text(), name, value, server, line);
  }
  bool Empty() const { return !text.Length(); }
  void Send() {
    if (text.Length()) rh->OutputText(text);
  }

 private:
  void Emit(const char* type, const StrPtr& name, const StrPtr& value, const StrPtr* server,
            const StrPtr& line) {
    if (!rh->TaggedRows()) {
      text << line << "\n";
      return;
    }
    rh->SetVar("Type", type);
    if (server) rh->SetVar("ServerName", *server);
    rh->SetVar("Name", name);
    rh->SetVar("Value", value);
    rh->Invoke(QXTag::c_FstatInfo);
  }

  Rh* rh;
  StrBuf text;
};

// The environment's own line for the variable, secrets masked.
void EnvLine(Enviro* env, const char* var, StrBuf& line, StrBuf& value) {
  line.Clear();
  value.Clear();
  if (!env) return;
  env->Format(var, &line);
  if (!line.Length()) return;
  const char* v = env->Get(var);
  if (IsSecretName(var, static_cast<int>(strlen(var)))) value = kSecretMask;
  else if (v) value = v;
}

struct ShowContext {
  Rh* rh;
  DmContext* dm;
  Options* opts;
  Enviro* env;
  StrBuf serverName;
};

void ShowAll(ShowContext& c, ShowOutput& out, Error* e) {
  StrRef any(kAnyServer);
  for (const ServerConfigVar* v = ServerConfigVars; v->name; ++v) {
    StrRef name(v->name);
    StrBuf value;
    if (v->kind == kSvcFamily) {
      for (int n = 1;; ++n) {
        StrBuf member;
        member << v->name << n;
        if (!c.dm->GetConfig(c.serverName, member, value, 1, e)) break;
        out.Line("configure", member, value, " (configure)");
      }
      if (e->Test()) return;
      continue;
    }
    if (FromDashV(c.opts, name, value)) {
      out.Line("option(-v)", name, value, " (-v)");
      continue;
    }
    if (FromOption(c.opts, *v, value)) {
      StrBuf mark;
      mark << " (-" << v->flag << ")";
      out.Line("option", name, value, mark.Text());
      continue;
    }
    if (c.dm->GetConfig(c.serverName, name, value, 1, e)) {
      out.Line("configure", name, value, " (configure)");
      continue;
    }
    if (e->Test()) return;
    if (v->env) {
      StrBuf line;
      EnvLine(c.env, v->env, line, value);
      if (line.Length()) {
        out.Raw("environment", name, value, line);
        continue;
      }
    }
    if (v->def && v->kind != kSvcSize) out.Line("environment", name, StrRef(v->def), " (default)");
  }

  int caseMode = StrPtr::caseUse;
  if (c.opts && c.opts->GetValue('C', 0, 0)) {
    const char* words[] = {"sensitive", "insensitive", "hybrid"};
    StrBuf line;
    line << "Case-handling: " << words[caseMode >= 0 && caseMode <= 2 ? caseMode : 0];
    out.Raw("option", StrRef("C"), *c.opts->GetValue('C', 0, 0), line);
  }
  if (c.opts && c.opts->GetValue('f', 0, 0))
    out.Raw("option", StrRef("f"), StrRef("true"), StrRef("threadingmode=single (-f)"));
  if (c.opts && c.opts->GetValue('i', 0, 0))
    out.Raw("option", StrRef("i"), StrRef("true"), StrRef("threadingmode=inetd (-i)"));

  for (QXTunable::Row* t = QXTunable::list; t && t->name; ++t) {
    if (!t->isSet) continue;
    StrRef name(t->name);
    StrBuf ignored, value;
    value << t->value;
    const char* source = "QXDEBUG";
    if (FromDashV(c.opts, name, ignored)) source = "-v";
    else if (c.dm->GetConfig(c.serverName, name, ignored, 1, e)) source = "configure";
    if (e->Test()) return;
    if (c.rh->TaggedRows()) {
      out.Tunable(source, name, value);
    } else {
      StrBuf line;
      line << t->name << ": " << value << " (" << source << ")";
      out.Raw("", name, value, line);
    }
  }
}

// false when the name is neither a configurable nor a tunable.
bool ShowOne(ShowContext& c, const StrPtr& var, ShowOutput& out, Error* e) {
  StrRef any(kAnyServer);
  StrBuf value;
  if (const ServerConfigVar* v = FindShowRow(var)) {
    if (FromDashV(c.opts, var, value)) out.Line("option(-v)", var, value, " (-v)");
    if (v->kind != kSvcFamily && FromOption(c.opts, *v, value)) {
      StrBuf mark;
      mark << " (-" << v->flag << ")";
      out.Line("option", var, value, mark.Text());
    }
    if (c.dm->GetConfig(any, var, value, 0, e)) out.Line("configure", var, value, " (configure)");
    if (c.serverName.Length() && !(c.serverName == kAnyServer) &&
        c.dm->GetConfig(c.serverName, var, value, 0, e))
      out.Line("configure", var, value, " (configure)", &c.serverName);
    if (e->Test()) return true;
    if (v->env && !strcmp(v->name, var.Text())) {
      StrBuf line;
      EnvLine(c.env, v->env, line, value);
      if (line.Length()) out.Raw("environment", var, value, line);
    }
    if (v->def && !strcmp(v->name, var.Text()))
      out.Line("environment", var, StrRef(v->def), " (default)");
    return true;
  }
  if (!qxtunable.IsKnown(var.Text())) return false;
  if (!qxtunable.IsSet(var.Text())) {
    value << qxtunable.GetLevel(var.Text());
    out.Tunable("default", var, value);
    return true;
  }
  if (FromDashV(c.opts, var, value)) out.Tunable("-v", var, value);
  if (c.dm->GetConfig(any, var, value, 0, e)) out.Tunable("configure", var, value);
  if (c.serverName.Length() && !(c.serverName == kAnyServer) &&
      c.dm->GetConfig(c.serverName, var, value, 0, e))
    out.Tunable("configure", var, value, &c.serverName);
  if (e->Test()) return true;
  StrBuf debug;
  const char* fromEnv = c.env ? c.env->Get("QXDEBUG") : nullptr;
  if (fromEnv) debug = fromEnv;
  else c.dm->GetConfig(c.serverName, StrRef("QXDEBUG"), debug, 1, e);
  if (!(debug == "0") && strstr(debug.Text(), var.Text())) out.Tunable("QXDEBUG", var, debug);
  if (out.Empty() && !c.rh->TaggedRows()) {
    value.Clear();
    value << qxtunable.GetLevel(var.Text());
    out.Tunable("default", var, value);
  }
  return true;
}

void ShowEnv(ShowContext& c) {
  if (c.opts) {
    for (int i = 0; c.opts->HasOption(i); ++i) {
      if (c.rh->TaggedRows()) {
        StrBuf name, value;
        c.opts->GetOptionName(i, name);
        c.opts->GetOptionValue(i, value);
        c.rh->SetVar("Type", "option");
        c.rh->SetVar("Name", name);
        c.rh->SetVar("Value", value);
        c.rh->Invoke(QXTag::c_FstatInfo);
      } else {
        Error line;
        c.opts->FormatOption(i, &line);
        c.rh->ReportError(&line);
      }
    }
  }
  if (!c.env) return;
  StrBuf text;
  for (int i = 0; i < Enviro::NumKnown; ++i) {
    StrBuf name, line, value;
    Enviro::GetVarName(i, name);
    EnvLine(c.env, name.Text(), line, value);
    if (!line.Length()) continue;
    if (c.rh->TaggedRows()) {
      c.rh->SetVar("Type", "environment");
      c.rh->SetVar("Name", name);
      c.rh->SetVar("Value", value);
      c.rh->Invoke(QXTag::c_FstatInfo);
    } else {
      text << line << "\n";
    }
  }
  if (text.Length()) c.rh->OutputText(text);
}

void ShowUndoc(Rh* rh) {
  if (!rh->TaggedRows()) {
    StrBuf text;
    qxdebug.ShowLevels(1, text);
    rh->OutputText(text);
    return;
  }
  for (QXTunable::Row* t = QXTunable::list; t && t->name; ++t) {
    StrBuf value;
    value << t->value;
    rh->SetVar("Type", "tunable");
    rh->SetVar("Name", t->name);
    rh->SetVar("Value", value);
    rh->Invoke(QXTag::c_FstatInfo);
  }
}

// The checks of a new value, before any right is checked.
void CheckSetValue(Rh* rh, const StrPtr& var, StrBuf& value, Error* e) {
  if (!var.SCompare(StrRef("minClient"))) {
    StrBuf level;
    DmtScanMinClient(level, value, rh->ClientLevel(), e);
    if (!e->Test()) value = level;
    return;
  }
  if (var == "QXNAME") {
    ZCService::Validate(value.Text(), e);
    if (e->Test()) return;
    StrBuf checked(value);
    DmtCheckName(checked, 0, e);
    return;
  }
  if (var == "QXTARGET") {
    if (!strchr(value.Text(), ':')) e->Set(MsgDm::UnknownReplicationTarget) << value;
    return;
  }
  if (var == "db.replication" || var == "lbr.replication") {
    if (!(value == "none") && !(value == "readonly") && !(value == "update"))
      e->Set(MsgDm::UnknownReplicationMode) << value;
    return;
  }
  if (var == "unicode" || var == "QXJOURNAL" || var == "QXROOT") {
    e->Set(MsgServer::ConfigReadOnly) << var;
    return;
  }
  // Stored, a key the server cannot read would stop every later command
  // and the next start.
  if (var == "security.scramblekey") {
    StrBuf key;
    if (!DmServer::ScanServerKey(value, key)) e->Set(MsgDm::BadScrambleKey);
    return;
  }
  ServerConfigValueCheck(var, value, e);
}

void Set(Rh* rh, const StrPtr& arg, Error* e) {
  StrBuf server, var, value;
  DmtScanConfigCommand(arg, server, var, value, 1, e);
  if (e->Test()) return;
  ZCService::Validate(server.Text(), e);
  if (e->Test()) return;
  CheckSetValue(rh, var, value, e);
  if (e->Test()) return;

  if (rh->ForwardIfReplica(Rh::kNeedReadMeta | Rh::kNeedWriteMeta, e)) return;
  if (!rh->CheckAdminPerm(e)) return;
  rh->GetDm()->SetConfig(server, var, value, e);
  // Told set only when its lock set kept it (tagged rows too).
  if (!rh->ReportIfError(e)) {
    // A secret is not shown back, as no listing of it shows it.
    const StrRef shown = IsSecretName(var) ? StrRef(kSecretMask) : StrRef(value);
    if (rh->TaggedRows()) {
      rh->SetVar("Action", "set");
      rh->SetVar("ServerName", server);
      rh->SetVar("Name", var);
      rh->SetVar("Value", shown);
      rh->Invoke(QXTag::c_FstatInfo);
    } else {
      Error done;
      done.Set(MsgServer::ConfigureSet) << server << var << shown;
      rh->ReportError(&done);
      // A tunable holds only what its bounds allow: said, so that the value
      // told is the one the server uses.
      int kept = 0;
      if (!qxtunable.Holds(var.Text(), value.Text(), &kept)) {
        Error held;
        held.Set(MsgServer::ConfigureKept) << var << kept;
        rh->ReportError(&held);
      }
    }
  }
  rh->EndCommand(e);
}

void Unset(Rh* rh, const StrPtr& arg, Error* e) {
  StrBuf server, var, value;
  DmtScanConfigCommand(arg, server, var, value, 0, e);
  if (e->Test()) return;
  if (var == "unicode" || var == "QXJOURNAL") {
    e->Set(MsgServer::ConfigReadOnly) << var;
    return;
  }
  if (rh->ForwardIfReplica(Rh::kNeedReadMeta | Rh::kNeedWriteMeta, e)) return;
  if (!rh->CheckAdminPerm(e)) return;
  rh->GetDm()->UnsetConfig(server, var, e);
  // Told set only when its lock set kept it (tagged rows too).
  if (!rh->ReportIfError(e)) {
    if ((server == kAnyServer || server == rh->GetServer()->ServerName()) &&
        qxtunable.IsKnown(var.Text()))
      qxtunable.Unset(var.Text());
    if (rh->TaggedRows()) {
      rh->SetVar("Action", "unset");
      rh->SetVar("ServerName", server);
      rh->SetVar("Name", var);
      rh->Invoke(QXTag::c_FstatInfo);
    } else {
      Error done;
      done.Set(MsgServer::ConfigureUnSet) << server << var;
      rh->ReportError(&done);
    }
  }
  rh->EndCommand(e);
}

}  // namespace

void userConfigure(Rh* rh, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("configure"), Options::OPT_SOME, MsgServer::UseConfigure, e);
  if (e->Test()) return;

  const StrPtr& sub = *args.Arg(0);
  if (sub == "set" || sub == "unset") {
    if (args.Count() != 2) {
      e->Set(MsgServer::UseConfigure);
      return;
    }
    if (sub == "set") Set(rh, *args.Arg(1), e);
    else Unset(rh, *args.Arg(1), e);
    return;
  }
  if (!(sub == "show") || args.Count() > 2) {
    e->Set(MsgServer::UseConfigure);
    return;
  }

  if (rh->ForwardIfReplica(Rh::kNeedReadMeta, e)) return;
  if (!rh->CheckAdminPerm(e)) return;

  ShowContext c{rh, rh->GetDm(), rh->GetRhService()->GetOptions(),
                rh->GetRhService()->GetEnviro(), StrBuf()};
  c.serverName = rh->GetServer()->ServerName();
  const StrPtr* what = args.Arg(1);
  if (!what) {
    ShowOutput out(rh);
    ShowAll(c, out, e);
    if (!e->Test()) out.Send();
  } else if (*what == "env") {
    ShowEnv(c);
  } else if (*what == "undoc") {
    ShowUndoc(rh);
  } else if (*what == kAllServers || (!FindShowRow(*what) && !qxtunable.IsKnown(what->Text()))) {
    const StrPtr* server = *what == kAllServers ? nullptr : what;
    int shown = ShowStored(rh, server, e);
    if (shown < 0) return;
    if (!shown && !e->Test()) {
      if (server) e->Set(MsgServer::ConfigureServerNone) << *server;
      else e->Set(MsgServer::ConfigureNone);
      rh->ReportError(e);
    }
  } else {
    ShowOutput out(rh);
    ShowOne(c, *what, out, e);
    if (!e->Test()) out.Send();
  }
  rh->EndCommand(e);
}

// "user-info": who and where the client is as the server sees it, and what
// the server is. It needs no authentication: it builds its own caller
// record, so an unknown or illegal user or client still gets an answer.

#include <initializer_list>

#include "net/qxtag.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmserver.h"
#include "server/dm/dmtcheck.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmtservices.h"
#include "server/rh/rh.h"
#include "server/rh/rhargs.h"
#include "server/rh/rhauth.h"
#include "server/rh/rhhandlers.h"
#include "server/rh/rhservice.h"
#include "support/datetime.h"
#include "support/error.h"
#include "support/msgserver.h"
#include "support/options.h"
#include "support/servercommands.h"
#include "support/tunable.h"

namespace {

// The user-name rules of a caller.
constexpr int kUserNameRules = 0x0d;
// Tagged output above this level; forwarded addresses from this one.
constexpr int kLevelTagged = 55;
// Tested with >= while the tagged level is tested with >: level 71 already gets both addresses,
// but level 55 still gets plain lines and 56 is the first to get tagged output.
constexpr int kLevelForwardedAddress = 71;
// Proxies from this level add their own answer.
constexpr int kProxyOwnInfo = 5;

// Indexed by StrPtr::caseUse, so the order is fixed: 0 is sensitive, 1 insensitive, 2 hybrid.
const char* const kCaseNames[] = {"sensitive", "insensitive", "hybrid"};

// What the client said about itself, before any check. hostSent keeps a host that was not sent
// apart from one sent empty.
struct InfoText {
  StrBuf user, client, cwd, os, host;
  bool hostSent = false;
};

// Ordinary output goes through ReportError too, so each line is an Error built from its message
// id. The arguments fill the message in list order.
void Line(Rh* rh, const ErrorId& id, std::initializer_list<StrRef> args) {
  Error m;
  m.Set(id);
  for (const StrRef& a : args) m << a;
  rh->ReportError(&m);
}

}  // namespace

// Gathers every value first, then answers in one of two forms: a single set of tagged variables,
// or one message per line. Bad names become flags instead of errors in e, which is left for
// failures that stop the command.
void userInfo(Rh* rh, Error* e) {
  InfoText in;
  // These four are required: each lookup is given e, and one test after the last ends the command
  // if any failed. The host below is looked up without e, so its absence is no error.
  StrPtr* client = rh->GetVar(QXTag::v_client, e);
  StrPtr* cwd = rh->GetVar(QXTag::v_cwd, e);
  StrPtr* os = rh->GetVar(QXTag::v_os, e);
  StrPtr* user = rh->GetVar(QXTag::v_user, e);
  if (e->Test()) return;
  in.client = *client;
  in.cwd = *cwd;
  in.os = *os;
  in.user = *user;
  if (StrPtr* host = rh->GetVar(QXTag::v_host)) {
    in.host = *host;
    in.hostSent = true;
  }
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("info"), Options::OPT_NONE, MsgServer::UseInfo, e);
  if (e->Test()) return;
  // With -s the user and client are not looked up, and their names are echoed as sent.
  bool brief = opts['s'] != nullptr;
  // A true return ends the work here, before anything has been put out.
  if (rh->ForwardIfReplica(Rh::kNeedReadMeta, e)) return;
  rh->LogCommandStart(e);
  if (e->Test()) return;
  bool tagged = (rh->Tag() || rh->GetVar(QXTag::v_tag)) && rh->OutputLevel() > kLevelTagged;

  DmServer* server = rh->GetServer();
  DmContext* dm = rh->GetDm();
  // With -s SetClient never runs on this record, so its client, root and stream may be read only
  // behind !brief or clientKnown.
  DmCaller caller;
  StrBuf checked(in.user);
  // Only whether the check failed is kept; an illegal name is part of the answer and must not stop
  // the command.
  Error ignored;
  DmtCheckName(checked, kUserNameRules, &ignored);
  bool userValid = !ignored.Test();
  bool userKnown = false, hasPassword = false;
  bool clientValid = true, clientKnown = false;
  if (!brief) {
    // With an authentication server configured the user is not looked up here, so userKnown and
    // hasPassword stay false even for a valid name.
    if (userValid && !server->AuthServer().Length()) {
      DmrUser row;
      Error ue;
      // The && makes the call run before ue is tested, so a failed read counts as an unknown user.
      userKnown = dm->GetUser(in.user, row, &ue) && !ue.Test();
      hasPassword = userKnown && RhHasPassword(row);
    }
    Error ce;
    const StrPtr& id = server->ServerId();
    // ce is separate from e so that a client which cannot be set up is reported as illegal while
    // the rest of the answer still goes out.
    caller.SetClient(dm, 0, in.client, in.cwd, in.hostSent ? &in.host : nullptr, in.os,
                     id.Length() ? &id : nullptr, &ce);
    clientValid = !ce.Test();
    // The client's path syntax is made only for a client that exists.
    clientKnown = clientValid && caller.ClientSyntax();
  }
  const DmrDomain& ws = caller.Client();
  bool forwarded = rh->OutputLevel() >= kLevelForwardedAddress;

  // One reading of the clock serves both the date and the uptime, so the two agree.
  int now = static_cast<int>(DateTime::Now());
  int started = static_cast<int>(rh->GetRhService()->StartTime());
  char tz[64];
  DateTime(now).FmtTz(tz);
  StrBuf date(DmtFmtDate(&now));
  StrBuf uptime(DmtFmtElapsed(&started, &now));
  const RhVersion* v = rh->GetRhService()->Version();
  // A text that begins with '@' is shown from its fifth character on, any other from its start.
  StrRef version(v->version + (v->version[0] == '@' ? 4 : 0));
  StrBuf encryption;
  rh->GetEncryptionType(encryption);
  // The certificate of the end point this server listens on.
  StrBuf certExpires;
  rh->GetExpiration(certExpires);
  const StrPtr* serverAddress = rh->ServerAddress();
  StrBuf minClient;
  // Zero means no minimum: minClient stays empty and both forms leave it out.
  if (server->MinClient()) {
    StrBuf level;
    level << server->MinClient();
    DmtFmtRelease(level, minClient);
  }
  int caseMode = StrPtr::caseUse;
  // Keeps the index inside the three names; a value of 3 or -1 would be shown as "sensitive".
  if (caseMode < 0 || caseMode > 2) caseMode = 0;

  if (tagged) {
    StrBuf name;
    // brief is tested first because without a lookup userKnown is false, and a valid name would
    // come out as *unknown*.
    if (brief) name = in.user;
    else if (!userValid) name = "*illegal*";
    else if (!userKnown) name = "*unknown*";
    else name = in.user;
    rh->SetVar("userName", name);
    // Left out when RhAuthKinds is nonzero, even if the user has a password; externalAuth is sent
    // below in that case.
    if (hasPassword && !RhAuthKinds(rh)) rh->SetVar("password", "enabled");
    if (brief) name = in.client;
    else if (!clientValid) name = "*illegal*";
    else if (!clientKnown) name = "*unknown*";
    else name = ws.DOname;
    rh->SetVar("clientName", name);
    if (clientKnown) {
      rh->SetVar("clientRoot", caller.Root());
      if (ws.DOstream.Length()) rh->SetVar("clientStream", ws.DOstream);
    }
    rh->SetVar("clientCwd", in.cwd);
    if (in.hostSent) rh->SetVar("clientHost", in.host);
    // Below level 71 clientAddress carries the peer's address; from 71 on it carries the client's
    // own, and the peer's gets its own variable.
    rh->SetVar("clientAddress", forwarded ? rh->ClientAddress() : rh->PeerAddress());
    if (forwarded) rh->SetVar("peerAddress", rh->PeerAddress());
    if (server->ServerName().Length()) rh->SetVar("serverName", server->ServerName());
    if (server->Description().Length()) rh->SetVar("serverDescription", server->Description());
    if (server->Unicode()) rh->SetVar("unicode", "enabled");
    if (server->Monitor()) rh->SetVar("monitor", "enabled");
    if (rh->SecurityAtLeast1()) rh->SetVar("security", "enabled");
    if (RhAuthKinds(rh)) rh->SetVar("externalAuth", "enabled");
    if (serverAddress) rh->SetVar("serverAddress", *serverAddress);
    rh->SetVar("serverRoot", server->Root());
    StrBuf when;
    when << date << " " << tz;
    rh->SetVar("serverDate", when);
    rh->SetVar("serverUptime", uptime);
    StrBuf full;
    full << version << " (" << v->date << ")";
    rh->SetVar("serverVersion", full);
    if (encryption.Length()) rh->SetVar("serverEncryption", encryption);
    if (certExpires.Length()) rh->SetVar(QXTag::v_serverCertExpires, certExpires);
    if (server->ServerId().Length()) rh->SetVar("ServerID", server->ServerId());
    if (server->AuthServer().Length()) rh->SetVar("authServer", server->AuthServer());
    if (server->ChangeServer().Length()) rh->SetVar("changeServer", server->ChangeServer());
    rh->SetVar("caseHandling", kCaseNames[caseMode]);
    if (server->Target().Length()) rh->SetVar("replica", server->Target());
    if (minClient.Length()) rh->SetVar("minClient", minClient);
    // Sent only when the tunable is zero, so a missing variable means the operation is not
    // disabled.
    if (!qxtunable.GetLevel("run.move.allow")) rh->SetVar("move", "disabled");
    if (!qxtunable.GetLevel("run.obliterate.allow")) rh->SetVar("obliterate", "disabled");
    StrBuf engine;
    // The same tunable from which userInteg takes its default engines for integrate.
    engine << qxtunable.GetLevel("dm.integ.engine");
    rh->SetVar("integEngine", engine);
    // Sends the variables set above, so it must follow the last SetVar. A proxy mode of 5 or more
    // gets its own function in place of the client's.
    rh->Invoke(rh->ProxyMode() >= kProxyOwnInfo ? "px-InfoStat" : QXTag::c_FstatInfo);
    rh->EndCommand(e);
    return;
  }

  // A valid but unknown user is printed by name here, where the tagged form says *unknown*.
  if (brief || userValid) Line(rh, MsgServer::InfoUser, {in.user});
  else Line(rh, MsgServer::InfoBadUser, {in.user});
  if (brief || clientValid) Line(rh, MsgServer::InfoClient, {brief ? in.client : ws.DOname});
  else Line(rh, MsgServer::InfoBadClient, {in.client});
  if (in.hostSent) Line(rh, MsgServer::InfoHost, {in.host});
  if (!brief) {
    // An illegal client is not known either, so its line above is followed by the unknown-client
    // line as well.
    if (clientKnown) Line(rh, MsgServer::InfoClientRoot, {caller.Root()});
    else Line(rh, MsgServer::InfoUnknownClient, {});
    if (clientKnown && ws.DOstream.Length()) Line(rh, MsgServer::InfoStream, {ws.DOstream});
  }
  Line(rh, MsgServer::InfoDirectory, {in.cwd});
  if (!forwarded) {
    Line(rh, MsgServer::InfoClientAddress, {rh->PeerAddress()});
  } else {
    Line(rh, MsgServer::InfoPeerAddress, {rh->PeerAddress()});
    Line(rh, MsgServer::InfoClientAddress, {rh->ClientAddress()});
  }
  // Always printed, with empty text when there is no address; the tagged form drops the variable
  // instead.
  Line(rh, MsgServer::InfoServerAddress, {serverAddress ? StrRef(*serverAddress) : StrRef("")});
  Line(rh, MsgServer::InfoServerRoot, {server->Root()});
  Line(rh, MsgServer::InfoServerDate, {date, StrRef(tz)});
  Line(rh, MsgServer::InfoServerUptime, {uptime});
  Line(rh, MsgServer::InfoServerVersion, {version, StrRef(v->date)});
  if (encryption.Length()) Line(rh, MsgServer::InfoServerEncryption, {encryption});
  if (certExpires.Length()) Line(rh, MsgServer::InfoServerCertExpire, {certExpires});
  if (server->ServerId().Length()) Line(rh, MsgServer::InfoServerID, {server->ServerId()});
  if (server->AuthServer().Length()) Line(rh, MsgServer::InfoAuthServer, {server->AuthServer()});
  if (server->ChangeServer().Length())
    Line(rh, MsgServer::InfoChangeServer, {server->ChangeServer()});
  // Any nonzero proxy mode is enough here: mode 3 is asked for its version, yet in the tagged form
  // it gets the ordinary client function.
  if (rh->ProxyMode()) rh->Invoke("px-ReportVersion");
  Line(rh, MsgServer::InfoCaseHandling, {StrRef(kCaseNames[caseMode])});
  if (minClient.Length()) Line(rh, MsgServer::InfoMinClient, {minClient});
  rh->EndCommand(e);
}

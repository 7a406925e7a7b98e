// The settings of a Client: explicit values, else the client's Enviro, else
// the host or a fixed default. A value found is kept, so later changes of
// the environment are not seen; settings without a default are looked up
// again until found.

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>

#include "client/client.h"
#include "client/clientuser.h"
#include "support/charset.h"
#include "support/enviro.h"
#include "support/hostenv.h"
#include "support/msgclient.h"
#include "support/pathsys.h"
#include "support/ticket.h"

namespace {

// Used when QXPORT is set nowhere.
const char kDefaultPort[] = "qx:1666";
const char kNoUser[] = "nouser";
const char kNoHost[] = "nohost";
// What GetIgnoreFile and GetLoginSSO give when nothing names one.
const char kUnset[] = "unset";

// Sets buf from the variable; whether it had a value.
bool FromEnv(Enviro* env, const char* var, StrBuf& buf) {
  const char* v = env->Get(var);
  if (!v) return false;
  buf.Set(v);
  return true;
}

}  // namespace

void Client::SetCwd(const char* c) {
  SetCwdNoReload(c);
  enviro->Config(cwd);
}

void Client::SetCwd(const StrPtr* c) {
  SetCwdNoReload(c);
  enviro->Config(cwd);
}

void Client::SetPassword(const char* c) {
  password.Set(c);
  ticketKey.Clear();
  ClearSync();
}

void Client::SetPassword(const StrPtr* c) { SetPassword(c->Text()); }

void Client::SetUser(const char* c) {
  user.Set(c);
  ClearSync();
}

void Client::SetUser(const StrPtr* c) { SetUser(c->Text()); }

void Client::DefineCharset(const char* c, Error* e) {
  enviro->Set("QXCHARSET", c, e);
  SetCharset(c);
}

void Client::DefineClient(const char* c, Error* e) {
  enviro->Set("QXCLIENT", c, e);
  SetClient(c);
}

void Client::DefineHost(const char* c, Error* e) {
  enviro->Set("QXHOST", c, e);
  SetHost(c);
}

void Client::DefineLanguage(const char* c, Error* e) {
  enviro->Set("QXLANGUAGE", c, e);
  SetLanguage(c);
}

void Client::DefinePassword(const char* c, Error* e) {
  enviro->Set("QXPASSWD", c, e);
  SetPassword(c);
}

void Client::DefinePort(const char* c, Error* e) {
  enviro->Set("QXPORT", c, e);
  SetPort(c);
}

void Client::DefineUser(const char* c, Error* e) {
  enviro->Set("QXUSER", c, e);
  SetUser(c);
}

const StrPtr& Client::GetPort() {
  if (!port.Length() && !FromEnv(enviro, "QXPORT", port)) port.Set(kDefaultPort);
  return port;
}

const StrPtr& Client::GetUser() {
  if (!user.Length() && !FromEnv(enviro, "QXUSER", user) && !HostEnv::GetUser(user, enviro))
    user.Set(kNoUser);
  for (char* p = user.Text(); *p; ++p)
    if (*p == ' ') *p = '_';
  return user;
}

const StrPtr& Client::GetClientNoHost() {
  if (!client.Length()) FromEnv(enviro, "QXCLIENT", client);
  return client;
}

const StrPtr& Client::GetClient() {
  if (!client.Length() && !FromEnv(enviro, "QXCLIENT", client)) {
    const StrPtr& h = GetHost();
    const char* dot = std::strchr(h.Text(), '.');
    client.Set(h.Text(), dot ? static_cast<int>(dot - h.Text()) : h.Length());
  }
  return client;
}

const StrPtr& Client::GetHost() {
  if (host.Length()) return host;
  if (FromEnv(enviro, "QXHOST", host) || HostEnv::GetHost(host)) return host;
  if (StrPtr* addr = GetAddress(1)) host.Set(addr);
  if (!host.Length()) host.Set(kNoHost);
  return host;
}

const StrPtr& Client::GetCwd() {
  if (!cwd.Length()) HostEnv::GetCwd(cwd, enviro);
  return cwd;
}

const StrPtr& Client::GetCharset() {
  if (!charset.Length()) FromEnv(enviro, "QXCHARSET", charset);
  return charset;
}

const StrPtr& Client::GetLanguage() {
  if (!language.Length()) FromEnv(enviro, "QXLANGUAGE", language);
  return language;
}

const StrPtr& Client::GetClientPath() {
  if (!clientPath.Length() && !clientPathLooked) {
    FromEnv(enviro, "QXCLIENTPATH", clientPath);
    clientPathLooked = true;
  }
  return clientPath;
}

const StrPtr& Client::GetOs() {
  if (!os.Length()) os.Set(PathSys::GetOS());
  return os;
}

const StrPtr& Client::GetTicketFile() {
  if (!ticketFile.Length()) HostEnv::GetTicketFile(ticketFile, enviro);
  return ticketFile;
}

const StrPtr& Client::GetTrustFile() {
  if (!trustFile.Length()) HostEnv::GetTrustFile(trustFile, enviro);
  return trustFile;
}

bool Client::IsTicketOrTrust(const struct stat& st) {
  if (!protectedIdsTaken) {
    const StrPtr* files[2] = {&GetTicketFile(), &GetTrustFile()};
    for (int i = 0; i < 2; ++i) {
      struct stat sb;
      bool there = files[i]->Length() && stat(files[i]->Text(), &sb) == 0;
      protectedIds[i][0] = there ? static_cast<unsigned long long>(sb.st_dev) : 0;
      protectedIds[i][1] = there ? static_cast<unsigned long long>(sb.st_ino) : 0;
    }
    protectedIdsTaken = true;
  }
  for (const auto& id : protectedIds)
    if ((id[0] || id[1]) && id[0] == static_cast<unsigned long long>(st.st_dev) &&
        id[1] == static_cast<unsigned long long>(st.st_ino))
      return true;
  return false;
}

const StrPtr& Client::GetIgnoreFile() {
  if (!ignoreFile.Length() && !FromEnv(enviro, "QXIGNORE", ignoreFile)) ignoreFile.Set(kUnset);
  return ignoreFile;
}

const StrPtr& Client::GetLoginSSO() {
  if (!loginSSO.Length() && !FromEnv(enviro, "QXLOGINSSO", loginSSO)) loginSSO.Set(kUnset);
  return loginSSO;
}

const StrPtr& Client::GetConfig() { return enviro->GetConfig(); }

void Client::WarnIfTicketsFileOpen() {
  // Anyone else who can read the file holds the user's tickets; anyone who
  // can write it can put a ticket of theirs in it, which the client would
  // present as the user's: looked at and said once, as of the
  // configuration file.
  const StrPtr& file = GetTicketFile();
  if (ticketsFileLooked.Length() && ticketsFileLooked == file) return;
  ticketsFileLooked.Set(file);
  struct stat st;
  if (stat(file.Text(), &st) != 0) return;
  if (st.st_uid == geteuid() && !(st.st_mode & (S_IRWXG | S_IRWXO))) return;
  ClientUser* ui = GetUi();
  if (!ui) return;
  Error w;
  w.Set(MsgClient::TicketsFileOpen) << GetTicketFile();
  ui->Message(&w);
}

const StrPtr& Client::GetPassword() {
  if (password.Length() && (!ticketKey.Length() || ticketKey == serverKey)) return password;

  // Tickets are filed under the user name in UTF-8, lower case against a
  // case-insensitive server.
  StrBuf name(GetUser());
  if (outputCharSet) {
    CharSetCvt* cvt = CharSetCvt::FindCvt(static_cast<CharSetApi::CharSet>(outputCharSet),
                                         CharSetApi::UTF_8);
    if (cvt) {
      int len = 0;
      if (const char* u = cvt->FastCvt(name.Text(), name.Length(), &len)) name.Set(u, len);
      delete cvt;
    }
  }
  if (protocolNocase)
    for (char* p = name.Text(); *p; ++p) *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));

  if (serverKey.Length()) {
    Ticket t(&GetTicketFile());
    if (char* found = t.GetTicket(serverKey, name)) {
      password.Set(found);
      ticketKey.Set(serverKey);
    }
  }

  if (!password.Length()) {
    StrBuf p(GetPort());
    Ticket t(&GetTicketFile());
    if (char* found = t.GetTicket(p, name)) {
      password.Set(found);
      ticketKey.Set(p);
    }
  }

  if (ticketKey.Length()) WarnIfTicketsFileOpen();

  if (!(ownFlags & kIgnorePassword)) {
    const char* v = enviro->Get("QXPASSWD");
    if (v && (protocolSecurity < 2 || !enviro->FromRegistry("QXPASSWD"))) {
      if (!password.Length()) password.Set(v);
      else password2.Set(v);
    }
  }
  return password;
}

// Client: one connection to a server as a client program sees it - an Rpc on
// a service of its own with the client function table, the settings, the
// ring of commands in flight, the error counts and the character-set
// translation. Owns its Enviro, its converters and translating dictionaries;
// borrows the ClientUser objects of its commands. One thread at a time.

#ifndef QX_CLIENT_CLIENT_H
#define QX_CLIENT_CLIENT_H

#include "rpc/rpc.h"
#include "rpc/rpcservice.h"
#include "support/error.h"
#include "support/handler.h"
#include "support/strbuf.h"

#include <memory>
#include <string>
#include <vector>

struct stat;

class CharSetCvt;
class ClientDigestQueue;
class ClientStatCache;
class ClientUser;
class Enviro;
class Ignore;
class KeepAlive;

struct ClientRealPaths;

class Client : public Rpc {
 public:
  // Commands in flight at most while RunTag sends one.
  static const int kRingSize = 4;
  // Flags word: do not take the password from QXPASSWD.
  static const int kIgnorePassword = 8;

  Client();
  ~Client() override;
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Writes through the translation: a cached translated value is dropped.
  void VSetVar(const StrPtr& var, const StrPtr& val) override;

  void Init(Error* e);
  void Run(const char* func, ClientUser* ui);
  void RunTag(const char* func, ClientUser* ui);
  void WaitTag(ClientUser* ui = nullptr);
  int Final(Error* e);
  int Dropped();
  int GetErrors() const { return errors; }
  int GetFatals() const { return fatals; }

  // For the handlers.
  void GetEnv();
  void Confirm(const StrPtr* func);
  void NewHandler();
  void OutputError(Error* e);
  // The command's arguments and a program's variables, through the
  // translation. One the server's set cannot hold is not sent: the next
  // command fails naming it, and nothing of that command is sent.
  void SetArgv(int argc, char* const* argv);
  void SetTranslated(const StrPtr& var, const StrPtr& val);
  // Whether the last set through the translation could not convert.
  bool LastSetFailed() const;
  // The command the server is working on: the head of the ring.
  ClientUser* GetUi() const { return ring[head]; }
  Handlers* GetHandlers() { return &handles; }
  // The workspace files a resolve's merges and accepted revisions replaced,
  // each kept as it was (a LastChance removes its copy when deleted) until
  // the command ends, for the server to ask back by name should its record
  // of that file not stand.
  std::vector<std::unique_ptr<LastChance>>& MergeBackups() { return mergeBackups; }
  Enviro* GetEnviro() { return enviro; }
  void AddErrors(int n = 1) { errors += n; }
  void AddFatals(int n = 1) { fatals += n; }

  // Character-set translation. Dictionaries: the output one carries command
  // text, the file-name one file names; both are the client itself when
  // nothing is translated.
  void SetTrans(int output, int content = -2, int fnames = -2, int dialog = -2);
  void CleanupTrans();
  StrDict* GetTranslated() { return translated; }
  StrDict* GetTransFileNames() { return transfname; }
  CharSetCvt* GetContentFromUtf8() { return fromTransContent; }
  CharSetCvt* GetContentToUtf8() { return toTransContent; }
  CharSetCvt* GetDialogFromUtf8() { return fromTransDialog; }
  CharSetCvt* GetDialogToUtf8() { return toTransDialog; }
  int ContentCharset() const { return contentCharSet; }
  int OutputCharset() const { return outputCharSet; }
  int IsUnicode() const { return unicode; }

  // Protocol values the server announced ("protocol").
  int GetXfiles() const { return protocolXfiles; }
  int GetServerLevel() const { return protocolServer; }
  int IsNocase() const { return protocolNocase; }
  int GetSecurity() const { return protocolSecurity; }
  int IsServerUnicode() const { return protocolUnicode; }
  void SetXfiles(int v) { protocolXfiles = v; }
  void SetServerLevel(int v) { protocolServer = v; }
  void SetNocase(int v) { protocolNocase = v; }
  void SetSecurity(int v) { protocolSecurity = v; }
  void SetServerUnicode(int v) { protocolUnicode = v; }
  // "server2"/"server", "security", "unicode", "nocase"; null otherwise.
  // Valid until the next call.
  const StrPtr* GetProtocol(const StrPtr& var);
  // Before Init; a "client" given here is the level announced instead of
  // the library's own.
  void SetProtocol(const char* var, const char* value);
  void SetProtocolV(const char* text);

  // Settings: an empty string means "look it up on the next get".
  void SetCharset(const char* c) { charset.Set(c); }
  void SetCharset(const StrPtr* c) { charset.Set(c); }
  void SetClient(const char* c) { client.Set(c); }
  void SetClient(const StrPtr* c) { client.Set(c); }
  void SetCwd(const char* c);
  void SetCwd(const StrPtr* c);
  void SetCwdNoReload(const char* c) { SetCwdNoReload(StrRef(c)); }
  void SetCwdNoReload(const StrPtr* c) { SetCwdNoReload(*c); }
  void SetCwdNoReload(const StrPtr& c) {
    cwd.Set(c);
    cwdGiven = cwd.Length() > 0;
  }
  void SetHost(const char* c) { host.Set(c); }
  void SetHost(const StrPtr* c) { host.Set(c); }
  void SetLanguage(const char* c) { language.Set(c); }
  void SetLanguage(const StrPtr* c) { language.Set(c); }
  void SetPassword(const char* c);
  void SetPassword(const StrPtr* c);
  void SetPassword2(const char* c) { password2.Set(c); }
  void SetPassword2(const StrPtr* c) { password2.Set(c); }
  void SetPort(const char* c) { port.Set(c); }
  void SetPort(const StrPtr* c) { port.Set(c); }
  void SetUser(const char* c);
  void SetUser(const StrPtr* c);
  void SetTicketFile(const char* c) { ticketFile.Set(c); }
  void SetTicketFile(const StrPtr* c) { ticketFile.Set(c); }
  void SetProg(const char* c) { SetVar("prog", c); }
  void SetProg(const StrPtr* c) { SetVar("prog", c); }
  void SetVersion(const char* c) { SetVar("version", c); }
  void SetVersion(const StrPtr* c) { SetVar("version", c); }
  void SetIgnorePassword() { ownFlags |= kIgnorePassword; }
  // The server's key (the address of its last crypto challenge).
  void SetServerKey(const StrPtr& k) { serverKey.Set(k); }
  // The ticket file key the password came from.
  void SetTicketKey(const StrPtr& k) { ticketKey.Set(k); }
  void SetBreak(KeepAlive* k) { Rpc::SetBreak(k); }

  void DefineCharset(const char* c, Error* e);
  void DefineClient(const char* c, Error* e);
  void DefineHost(const char* c, Error* e);
  void DefineLanguage(const char* c, Error* e);
  void DefinePassword(const char* c, Error* e);
  void DefinePort(const char* c, Error* e);
  void DefineUser(const char* c, Error* e);

  const StrPtr& GetCharset();
  const StrPtr& GetClient();
  const StrPtr& GetClientNoHost();
  const StrPtr& GetClientPath();
  // The client roots a caller pins its commands' files to (the desktop's
  // page runner): while pinned, every file the server names must lie, as
  // written and resolved, under one of them, named with one of them as its
  // client root, or it is refused, named, before anything of it changes.
  // Unpinned (the default, which the command-line client and the broker
  // keep), the root the server names decides alone. Kept until changed.
  void SetPinnedRoots(const std::vector<std::string>& roots) {
    pinnedRoots = roots;
    rootsPinned = true;
  }
  void ClearPinnedRoots() {
    pinnedRoots.clear();
    rootsPinned = false;
  }
  // Null while unpinned.
  const std::vector<std::string>* GetPinnedRoots() const { return rootsPinned ? &pinnedRoots : nullptr; }
  const StrPtr& GetConfig();
  const StrPtr& GetCwd();
  const StrPtr& GetHost();
  const StrPtr& GetLanguage();
  const StrPtr& GetOs();
  const StrPtr& GetPassword();
  const StrPtr& GetPassword2() { return password2; }
  const StrPtr& GetPort();
  const StrPtr& GetUser();
  const StrPtr& GetTicketFile();
  const StrPtr& GetTrustFile();
  // The file st describes is the ticket or the trust file. Their identities
  // are taken once a command: a file command asks this of every path.
  bool IsTicketOrTrust(const struct stat& st);
  // Warns once when others than the user may read or write the tickets file.
  void WarnIfTicketsFileOpen();
  const StrPtr& GetIgnoreFile();
  // The ignore rules of add and reconcile, made on first use.
  Ignore* GetIgnore();
  // Answers that wait on digests taken beside the connection; made on
  // first use.
  ClientDigestQueue* GetDigestQueue();
  // The queue while it places the files of a sync, else null.
  ClientDigestQueue* PlacingQueue();
  // Digests of workspace files known from their state; saved by Final.
  ClientStatCache* GetStatCache();
  // Resolutions of the client path's roots and of workspace folders, kept
  // for the command under way; made on first use.
  ClientRealPaths* GetRealPaths();
  const StrPtr& GetLoginSSO();
  const StrPtr& GetServerKey() const { return serverKey; }
  const StrPtr& GetTicketKey() const { return ticketKey; }
  const StrPtr& GetBuild() const { return buildInfo; }
  // Empty unless the server was found by zero-configuration resolution.
  const StrPtr& GetZeroConfPeer() const { return zcPeer; }

  // Kept between prompts (saved digest, last response).
  StrBuf& GetPBuf() { return pBuf; }
  StrBuf& GetPromptResponse() { return lastResponse; }

  // Authentication changed: the next command runs to completion alone.
  void ClearSync() { syncTime = 0; }
  int IsSync() const { return syncTime; }

  // The one connection attempt of Init and its fall back.
  void ConnectTo(const char* port, Error* e);

 private:
  void Loaded();
  void RunTrust(ClientUser* ui);
  void CheckServerKey(Error* e);

  Handlers handles;
  std::vector<std::unique_ptr<LastChance>> mergeBackups;

  CharSetCvt* fromTransContent;
  CharSetCvt* toTransContent;
  CharSetCvt* fromTransDialog;
  CharSetCvt* toTransDialog;

  StrDict* translated;
  StrDict* transfname;

  int contentCharSet;
  int outputCharSet;

  int protocolXfiles;
  int protocolServer;
  int protocolNocase;
  int protocolSecurity;
  int protocolUnicode;

  ClientUser* ring[kRingSize];
  int head;
  int tail;
  int syncTime;
  int keyVerified;

  RpcService clientService;

  int errors;
  int fatals;
  // The first argument or variable of the next command that had no
  // translation.
  Error untranslated;

  StrBuf charset;
  StrBuf client;
  StrBuf clientPath;
  // Looked up once a command when unset: every file the command touches asks.
  bool clientPathLooked = false;
  StrBuf cwd;
  // The program named the folder: a change of character set keeps it.
  bool cwdGiven = false;
  StrBuf host;
  StrBuf os;
  StrBuf port;
  StrBuf serverKey;
  StrBuf user;
  StrBuf password;
  StrBuf password2;
  StrBuf ticketKey;
  StrBuf language;
  StrBuf ticketFile;
  StrBuf trustFile;
  // Device and inode of the ticket and trust files (0, 0 when absent),
  // valid while protectedIdsTaken is set.
  unsigned long long protectedIds[2][2] = {};
  bool protectedIdsTaken = false;
  // The tickets file looked at for WarnIfTicketsFileOpen: once each.
  StrBuf ticketsFileLooked;
  StrBuf pBuf;
  StrBuf lastResponse;
  StrBuf loginSSO;
  StrBuf ignoreFile;

  StrRef buildInfo;

  Enviro* enviro;

  int ownFlags;
  int unicode;

  StrBuf zcPeer;
  Ignore* ignore = nullptr;
  ClientDigestQueue* digestQueue = nullptr;
  ClientStatCache* statCache = nullptr;
  ClientRealPaths* realPaths = nullptr;
  std::vector<std::string> pinnedRoots;
  bool rootsPinned = false;

  StrRef protocolRef;
  char protocolNum[24];
  // The program announced its own protocol level ("client").
  bool clientLevelSet = false;
};

#endif

// ClientApi: the facade through which a program runs server commands. It
// owns one Client and forwards to it; as a StrDict, writes set variables of
// the next message and reads see the last message received, both through
// the client's translation. The default ClientUser is borrowed. One thread
// at a time.

#ifndef QX_CLIENT_CLIENTAPI_H
#define QX_CLIENT_CLIENTAPI_H

#include "support/strdict.h"

class Client;
class ClientUser;
class Error;
class KeepAlive;

class ClientApi : public StrDict {
 public:
  ClientApi();
  explicit ClientApi(ClientUser* ui);
  ~ClientApi() override;
  ClientApi(const ClientApi&) = delete;
  ClientApi& operator=(const ClientApi&) = delete;

  StrPtr* VGetVar(const StrPtr& var) override;
  void VSetVar(const StrPtr& var, const StrPtr& val) override;

  void SetUi(ClientUser* ui) { this->ui = ui; }

  void SetCharset(const char* c);
  void SetCharset(const StrPtr* c);
  void SetClient(const char* c);
  void SetClient(const StrPtr* c);
  void SetCwd(const char* c);
  void SetCwd(const StrPtr* c);
  void SetCwdNoReload(const char* c);
  void SetCwdNoReload(const StrPtr* c);
  void SetHost(const char* c);
  void SetHost(const StrPtr* c);
  void SetLanguage(const char* c);
  void SetLanguage(const StrPtr* c);
  void SetPassword(const char* c);
  void SetPassword(const StrPtr* c);
  void SetPort(const char* c);
  void SetPort(const StrPtr* c);
  void SetProg(const char* c);
  void SetProg(const StrPtr* c);
  void SetTicketFile(const char* c);
  void SetTicketFile(const StrPtr* c);
  void SetUser(const char* c);
  void SetUser(const StrPtr* c);
  void SetVersion(const char* c);
  void SetVersion(const StrPtr* c);

  void DefineCharset(const char* c, Error* e);
  void DefineClient(const char* c, Error* e);
  void DefineHost(const char* c, Error* e);
  void DefineLanguage(const char* c, Error* e);
  void DefinePassword(const char* c, Error* e);
  void DefinePort(const char* c, Error* e);
  void DefineUser(const char* c, Error* e);

  const StrPtr& GetCharset();
  const StrPtr& GetClient();
  const StrPtr& GetConfig();
  const StrPtr& GetCwd();
  const StrPtr& GetHost();
  const StrPtr& GetLanguage();
  const StrPtr& GetOs();
  const StrPtr& GetPassword();
  const StrPtr& GetPort();
  const StrPtr& GetUser();
  const StrPtr& GetBuild();

  void SetProtocol(const char* var, const char* value);
  void SetProtocolV(const char* text);
  const StrPtr* GetProtocol(const char* var);

  void SetIgnorePassword();
  void SetTrans(int output, int content = -2, int fnames = -2, int dialog = -2);
  void SetBreak(KeepAlive* k);

  void Init(Error* e);
  void Run(const char* func);
  void Run(const char* func, ClientUser* ui);
  void RunTag(const char* func, ClientUser* ui);
  void WaitTag(ClientUser* ui = nullptr);
  int Final(Error* e);
  int Dropped();
  int GetErrors();

  // The connection behind the facade, for programs that need more.
  Client* GetConnection() { return client; }

 private:
  Client* client;
  ClientUser* ui;
};

#endif

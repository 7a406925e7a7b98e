// Cmd::Base: what every command the broker runs itself is built on. It
// holds who asked for what (workspace, user, working directory, command and
// verb), refuses a client whose unicode mode differs from the local
// server's, opens on first use its two connections to the local server
// ("sand_u" as the client's user, "sand_p" as the service user, whose
// workspace it creates when missing), forwards the command unchanged when
// the command leaves it to the local server, and reads counters, specs
// (through a cache of the local server's specs) and the configured central
// service user. Borrows the broker; a copy shares the connections and
// caches. One command, one thread.

#ifndef QX_SANDBOX_CMD_BASE_H
#define QX_SANDBOX_CMD_BASE_H

#include <string>
#include <unordered_map>
#include <vector>

#include "sandbox/broker/broker.h"
#include "sandbox/conn/connection.h"
#include "sandbox/conn/specs.h"
#include "sandbox/pdict.h"

namespace Cmd {

class Base {
 public:
  static const int MaxClientNameLength = 1024;

  // checkUnicode is false only for help and info.
  Base(Sand::Broker* broker, bool checkUnicode);
  ~Base();
  Base(const Base&) = default;
  Base& operator=(const Base&) = default;

  Sand::Broker* Broker() const { return broker; }
  API::Verb Verb() const { return verb; }
  const std::string& CommandName() const { return commandName; }
  const std::string& UserName() const { return userName; }
  const std::string& ClientName() const { return clientName; }
  const std::string& Cwd() const { return cwd; }
  bool IsTagged() const { return broker->IsClientTagged(); }
  const Log::PAuditLog& AuditLog() const { return broker->AuditLog(); }
  void SetUsePopulate(bool on) { usePopulate = on; }
  bool UsePopulate() const { return usePopulate; }

  Conn::PConnection UserConn();
  Conn::PConnection ServiceConn();
  // A further "sand_p" on every call.
  Conn::PConnection OpenServiceConn();

  void LetSandboxHandleIt(bool release);
  void PassThrough();
  void ThrowOnFailures();

  std::string GetCounter(const std::string& name);
  void SetCounter(const std::string& name, const std::string& value);
  void DeleteCounter(const std::string& name);
  // any#serviceUser, read once per command.
  std::string ServiceUser();

  // The local server's specs: branch, client, depot and stream specs are
  // kept once read, labels and users by existence, changes not at all.
  Conn::PSpecs LocalSpecs();
  Conn::PSpecListAccess LocalBranches() { return LocalSpecs()->Branches(); }
  Conn::PSpecListAccess LocalChanges() { return LocalSpecs()->Changes(); }
  Conn::PSpecListAccess LocalClients() { return LocalSpecs()->Clients(); }
  Conn::PSpecListAccess LocalDepots() { return LocalSpecs()->Depots(); }
  Conn::PSpecListAccess LocalLabels() { return LocalSpecs()->Labels(); }
  Conn::PSpecListAccess LocalStreams() { return LocalSpecs()->Streams(); }
  Conn::PSpecListAccess LocalUsers() { return LocalSpecs()->Users(); }
  API::PDict LocalSpec(const std::string& type, const std::string& id);
  bool LocalSpecExists(const std::string& type, const std::string& id);
  API::PDict LocalSpecIfExists(const std::string& type, const std::string& id);
  bool LocalBranchExists(const std::string& id) { return LocalSpecExists("branch", id); }
  bool LocalDepotExists(const std::string& id) { return LocalSpecExists("depot", id); }
  bool LocalStreamExists(const std::string& id) { return LocalSpecExists("stream", id); }
  API::PDict LocalStreamSpec(const std::string& stream) { return LocalSpecIfExists("stream", stream); }
  std::string LocalDepotAddress(const std::string& depot);
  // "" for a stream without one, whose Parent is "none" or itself, or that
  // does not exist.
  std::string StreamParent(const std::string& stream);
  std::string CurrentStreamParent() { return StreamParent(CurrentStreamName()); }
  bool HasCurrentStreamParent() { return !CurrentStreamParent().empty(); }

  void WriteLocalStreamSpec(const std::string& stream);
  void DeleteLocalStream(const std::string& stream);
  void UseServiceConnFor(const Conn::PSpecListAccess& list);
  void SwitchClientToStream(const std::string& client, const std::string& stream);

  // The client as its user sees it, read anew each time.
  API::PDict CurrentClientSpec();
  std::string CurrentStreamName();
  std::string AtChange();
  std::string CurrentStreamAtChange();
  std::string ClientRoot();

  // 3 a local path, 2 a path in the client's syntax, 1 a depot path.
  int ClassifyPath(const std::string& arg) const;
  bool HasLocalOrClientPath(const std::vector<std::string>& args) const;

  VDict SyncAsUser(const std::vector<std::string>& args);

  // Points a list at a fresh service connection while it lives and again
  // when it ends.
  class ServiceSpecsGuard {
   public:
    ServiceSpecsGuard(Base& command, const Conn::PSpecListAccess& list, bool enabled);
    ~ServiceSpecsGuard();
    ServiceSpecsGuard(const ServiceSpecsGuard&) = delete;
    ServiceSpecsGuard& operator=(const ServiceSpecsGuard&) = delete;

   private:
    Base& command;
    Conn::PSpecListAccess list;
    bool enabled;
  };

 private:
  Sand::Broker* broker;
  Conn::PConnection userConn;
  Conn::PConnection serviceConn;
  Conn::PSpecs localSpecs;
  std::unordered_map<std::string, Conn::PSpecs> centralSpecs;
  std::string serviceUser;
  bool serviceUserKnown;
  std::string clientName;
  std::string userName;
  std::string commandName;
  API::Verb verb;
  std::string cwd;
  bool usePopulate;
};

bool ClientExists(const Conn::PConnection& conn, const std::string& name);
void CreateServiceClient(const Conn::PConnection& conn, const std::string& serverRoot);
void WriteClientSpec(const Conn::PConnection& conn, const std::string& name, const API::PDict& spec);
// Type "mainline" owned by the service user: a stream the broker made.
bool IsServiceMainline(const API::PDict& stream);
// Reverts every opened file of the connection's client, keeping the files.
void RevertKeepFiles(const Conn::PConnection& conn);

void AddFlag(std::vector<std::string>& args, const std::string& flag, bool condition);
void AddFlagValue(std::vector<std::string>& args, const std::string& flag, const std::string& value);
void AddFlagValues(std::vector<std::string>& args, const std::string& flag,
                   const std::vector<std::string>& values);
// The "who" word of an audit line: "sand_u" or "user".
std::string AuditSourceName(bool fromSandbox);

}  // namespace Cmd

#endif

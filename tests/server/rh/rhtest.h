// A request-handler test server: a fresh server root as the current
// directory, the service listening on 127.0.0.1 at a port the system picks,
// one connection served by an Rh in a child process, and an Rpc client in
// the test's process that records every message the server sends. The
// child is bounded by an alarm and always collected.

#ifndef QX_TESTS_SERVER_RH_RHTEST_H
#define QX_TESTS_SERVER_RH_RHTEST_H

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "rpc/rpc.h"
#include "rpc/rpcdispatch.h"
#include "rpc/rpcservice.h"
#include "server/rh/rhservice.h"
#include "support/enviro.h"
#include "tests/server/db/dbtest.h"

class DmServer;
class StrPtr;
struct DmrUser;
struct RpcDispatch;

using Vars = std::vector<std::pair<std::string, std::string>>;

// The bytes of s as a string.
std::string Text(const StrPtr& s);

// The client's handler that records a message where Call collects them,
// for tables of tests' own client functions.
void RhRecord(Rpc* rpc, Error* e);

// One message the client received: its function and its variables.
struct Seen {
  std::string func;
  std::map<std::string, std::string> vars;
  std::string Var(const std::string& name) const {
    auto it = vars.find(name);
    return it == vars.end() ? "<none>" : it->second;
  }
  bool Has(const std::string& name) const { return vars.count(name) != 0; }
};

// The functions of the messages, in order.
std::vector<std::string> Funcs(const std::vector<Seen>& got);
// The text of an error that arrived as "client-Message" variables.
std::string MessageText(const Seen& s);
// The variables every command message carries, for user.
Vars CommandVars(const std::string& user, Vars more = {});
// The first message of the function, or null.
const Seen* FindSeen(const std::vector<Seen>& got, const std::string& func);

class RhServerTest : public DbRootTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Builds the settings and the service; configure env first.
  void StartService();
  // Forks the child that accepts and serves one connection, then connects.
  void Connect(const std::vector<std::pair<std::string, std::string>>& protocol = {});
  // Sends a message and reads the server's messages up to its "release".
  std::vector<Seen> Call(const std::string& func,
                         const std::vector<std::pair<std::string, std::string>>& vars = {});
  // The handler's state as the test probe reports it.
  Seen State();
  // Ends the connection and collects the child; its exit status.
  int Finish();

  // Reads and handles the server's next message.
  std::vector<Seen> Next();

  // The tables brought to this server's level, as a replica's are by the
  // checkpoint it is seeded from: a read-only replica upgrades none.
  void UpgradeTables();
  // Rows written straight into the server root's tables.
  void Config(const char* var, const char* value);
  // The service's settings must exist: passwords are kept under its key.
  // strength: the row's password-strength flag.
  void AddUser(const char* name, const char* password = nullptr, int type = 0,
               int strength = 0);
  // One line per user granting perm (a mask of access bits) on //... .
  void Protect(const std::vector<const char*>& users, int perm = 0x1F);
  // Writes the row with a mail address and full name of its user name.
  void StoreUser(DmrUser& u);
  // The local depot "depot", its archives under depot/.
  void AddDepot();
  // The user alice and her client workspace "ws" rooted at /home/ws (the
  // root CommandVars gives), with its options word.
  void Workspace(int options = 0);
  // Checks content in as revision rev of the full-copy archive of file
  // (//depot/...).
  void StoreArchive(const char* file, const char* rev, const std::string& content);
  // Revision rev of file (an add for 1, else an edit) in change rev, its
  // content in archive revision "1.rev"; the digest's first byte is rev.
  void StoreRevision(const char* file, int rev, const std::string& content);
  // The view of ws: //depot/... whole.
  void WholeDepotView();
  // //depot/<name> opened by alice on ws as //ws/<name> at have and work
  // revision rev.
  void StoreOpened(const char* name, int action, int rev);

  // Tables the service also dispatches, searched before the probe's.
  std::vector<const RpcDispatch*> extraTables;
  // When set, the client answers "client-Crypto" with "crypto" and this
  // function's token for the challenge's.
  std::string (*cryptoAnswer)(const std::string& challenge) = nullptr;

  Enviro env;
  // Seconds the serving child may live before its alarm ends it.
  int childAlarm = 30;
  // Further tables of the client, added before Connect.
  std::vector<const RpcDispatch*> clientTables;
  DmServer* settings = nullptr;  // owned by the service
  std::unique_ptr<RhService> service;
  std::unique_ptr<RpcService> clientService;
  std::unique_ptr<Rpc> client;
  std::string address;
  int child = -1;
};

#endif

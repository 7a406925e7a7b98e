// A real qxd with an audit log beside it, connections of the broker to it,
// and the command lines those connections wrote into the log.

#ifndef QX_TESTS_SANDBOX_CONN_CONNTEST_H
#define QX_TESTS_SANDBOX_CONN_CONNTEST_H

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "sandbox/auditlog.h"
#include "sandbox/conn/connection.h"
#include "sandbox/print.h"
#include "sandbox/records.h"
#include "support/error.h"
#include "tests/e2e/e2etest.h"

class ConnTest : public QxdTest {
 protected:
  void SetUp() override {
    QxdTest::SetUp();
    audit = std::make_shared<Log::AuditLog>();
    audit->Open(Path("audit.log"));
  }

  Conn::Connection::FromArgs Args(const std::string& name, const std::string& client = "ws") {
    return Conn::Connection::FromArgs(name).Port(port).User("alice").Client(client).Cwd(
        Path("ws")).Audit(audit);
  }
  Conn::PConnection Open(const std::string& name = "sand_u") {
    return Conn::Connection::Create(Args(name));
  }

  // The depot "depot" and alice's workspace ws rooted at scratch/ws.
  void MakeWorkspace(const Conn::PConnection& c) {
    API::PDict depot(API::PDict::NewDict);
    depot.Set("Type", "local").Set("Map", "depot/...");
    c->WriteSpec("depot", "depot", depot, "");
    API::PDict ws(API::PDict::NewDict);
    ws.Set("Root", Path("ws"));
    c->WriteSpec("client", "ws", ws, "");
  }

  // The command lines of the connection, without the connection's name
  // and trace id: "qx [-ztag ]command args".
  std::vector<std::string> CommandLines(const Conn::PConnection& c) {
    std::vector<std::string> lines;
    std::ifstream in(Path("audit.log"));
    const std::string prefix = c->Name() + " " + c->TraceId() + " ";
    for (std::string line; std::getline(in, line);)
      if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line.substr(prefix.size()));
    return lines;
  }

  static std::string Text(const PError& e) { return API::Util::ErrorText(*e); }

  Log::PAuditLog audit;
};

#endif

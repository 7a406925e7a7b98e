// Stories told through the client alone: depots, workspaces, users and
// forms made by commands, as people at several workspaces would, against
// one running qxd.

#ifndef QX_TESTS_E2E_SCENARIO_H
#define QX_TESTS_E2E_SCENARIO_H

#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/e2e/e2etest.h"

class ScenarioTest : public QxdTest {
 protected:
  // Who runs a command: a user at the workspace of that name, in its folder.
  static QxOptions At(const std::string& user, const std::string& client,
                      const std::string& input = "") {
    QxOptions o;
    o.user = user;
    o.client = o.dir = client;
    o.input = input;
    return o;
  }

  // Runs a command that must succeed; its standard output.
  std::string Ok(const std::vector<std::string>& command, const QxOptions& o) {
    QxResult r = Qx(command, o);
    EXPECT_EQ(r.status, 0) << Line(command) << " as " << o.user << ": " << r.err << r.out;
    return r.out;
  }
  // Runs a command that must fail; its error output.
  std::string Refused(const std::vector<std::string>& command, const QxOptions& o) {
    QxResult r = Qx(command, o);
    EXPECT_NE(r.status, 0) << Line(command) << " as " << o.user << ": " << r.out;
    return r.err;
  }

  void Depot(const std::string& name, const std::string& type = "local") {
    Ok({"depot", "-i"}, At("alice", "admin", "Depot:\t" + name + "\nOwner:\talice\nDescription:\n\t" +
                                            name + "\nType:\t" + type + "\nMap:\t" + name +
                                            "/...\n"));
  }
  // A workspace of the owner rooted at the scratch folder of its name,
  // saved by its owner; extra holds further fields (such as a Stream line).
  void Client(const std::string& name, const std::string& owner, const std::string& view,
              const std::string& extra = "") {
    Ok({"client", "-i"}, At(owner, name,
                            "Client:\t" + name + "\nOwner:\t" + owner + "\nRoot:\t" + Path(name) +
                                "\n" + extra + (view.empty() ? "" : "View:\n\t" + view + "\n")));
  }

  // A workspace "NAME-ws" of each user, mapping the whole of //depot.
  void Workspaces(const std::vector<std::string>& users) {
    for (const std::string& u : users) Client(u + "-ws", u, "//depot/... //" + u + "-ws/...");
  }

  bool Exists(const std::string& rel) const {
    struct stat st;
    return stat(Path(rel).c_str(), &st) == 0;
  }
  static bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }

  static std::string Line(const std::vector<std::string>& command) {
    std::string s;
    for (const std::string& w : command) s += (s.empty() ? "" : " ") + w;
    return s;
  }
};

#endif

// The built qxd standing where a sandbox's broker port would be, with this
// process's client settings apart from qxrun's, and a tickets file of its
// own ("desktop-tickets" in the scratch folder).

#ifndef QX_TESTS_DESKTOP_SANDBOXCONFIG_TESTUTIL_QXD_H
#define QX_TESTS_DESKTOP_SANDBOXCONFIG_TESTUTIL_QXD_H

#include <QString>
#include <string>

#include "tests/e2e/scenario.h"

class SandboxQxdTest : public ScenarioTest {
 protected:
  void SetUp() override {
    ScenarioTest::SetUp();
    for (const char* v : {"QXPORT", "QXUSER", "QXCLIENT", "QXPASSWD", "QXCHARSET", "QXCONFIG", "QXENVIRO"})
      unsetenv(v);
    setenv("HOME", scratch.c_str(), 1);
    setenv("QXTICKETS", Path("desktop-tickets").c_str(), 1);
    setenv("QXTRUST", Path("desktop-trust").c_str(), 1);
    portNumber = std::stoi(port.substr(port.rfind(':') + 1));
    brokerPort = QStringLiteral("localhost:%1").arg(portNumber);
  }
  void Tickets(const std::string& text) { WriteFile("desktop-tickets", text); }

  EnvGuard env{{"HOME", "QXTICKETS", "QXTRUST", "QXPORT", "QXUSER", "QXCLIENT", "QXPASSWD",
                "QXCHARSET", "QXCONFIG", "QXENVIRO"}};
  int portNumber = 0;
  QString brokerPort;  // "localhost:<port>"
};

#endif

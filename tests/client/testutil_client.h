// Test helpers for the client library: a ClientUser that records what a
// command delivered, and an environment fixture that isolates the client's
// settings (no QX variables, HOME and the preference stores in a scratch
// folder) and bounds every network wait.

#ifndef QX_TESTS_CLIENT_TESTUTIL_CLIENT_H
#define QX_TESTS_CLIENT_TESTUTIL_CLIENT_H

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "client/clientuser.h"
#include "support/error.h"
#include "support/prefs.h"
#include "support/strbuf.h"
#include "support/tunable.h"
#include "tests/support/scratch_dir.h"

class RecordingUser : public ClientUser {
 public:
  explicit RecordingUser(std::string n = "ui") : name(std::move(n)) {}

  void Message(Error* e) override { messages.push_back(Text(e)); messageErrors.push_back(*e); }
  void HandleError(Error* e) override { handled.push_back(Text(e)); }
  int OutputInfo(char level, char* data) override {
    info.push_back(std::string(1, level) + ":" + data);
    return 0;
  }
  void Finished() override {
    ++finished;
    if (finishLog) finishLog->push_back(name);
  }
  ClientProgress* CreateProgress(int type) override { return makeProgress ? makeProgress(type) : nullptr; }
  int ProgressIndicator() override { return progressIndicator; }
  void SetOutputCharset(int cs) override {
    ClientUser::SetOutputCharset(cs);
    charsets.push_back(cs);
  }

  static std::string Text(const Error* e) {
    StrBuf b;
    e->Fmt(b);
    return b.Text();
  }

  std::string name;
  std::vector<std::string> messages;
  std::vector<Error> messageErrors;
  std::vector<std::string> handled;
  std::vector<std::string> info;
  std::vector<int> charsets;
  int finished = 0;
  int progressIndicator = 0;
  std::vector<std::string>* finishLog = nullptr;
  std::function<ClientProgress*(int)> makeProgress;
};

// Every test starts from an empty environment of client settings.
class ClientEnvTest : public ::testing::Test {
 protected:
  ClientEnvTest()
      : guard({"QXPORT", "QXUSER", "QXCLIENT", "QXHOST", "QXPASSWD", "QXCHARSET", "QXLANGUAGE",
               "QXCLIENTPATH", "QXTICKETS", "QXTRUST", "QXIGNORE", "QXLOGINSSO", "QXCONFIG",
               "QXENVIRO", "USER", "HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "PWD"}) {}

  void SetUp() override {
    QXTunable::SelectVariant(QXTunable::VariantDesktop);
    // A peer that stops answering fails the test instead of hanging it.
    qxtunable.Set("net.maxwait=10");
    for (const char* v : {"QXPORT", "QXUSER", "QXCLIENT", "QXHOST", "QXPASSWD", "QXCHARSET",
                          "QXLANGUAGE", "QXCLIENTPATH", "QXTICKETS", "QXTRUST", "QXIGNORE",
                          "QXLOGINSSO", "QXCONFIG", "QXENVIRO", "USER"})
      unsetenv(v);
    setenv("HOME", scratch.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
    setenv("PWD", scratch.path().c_str(), 1);
    Prefs::SetLocation(Prefs::UserScope, (scratch / "userprefs").c_str());
    Prefs::SetLocation(Prefs::SystemScope, (scratch / "sysprefs").c_str());
  }

  void TearDown() override {
    Prefs::SetLocation(Prefs::UserScope, nullptr);
    Prefs::SetLocation(Prefs::SystemScope, nullptr);
    QXTunable::SelectVariant(QXTunable::VariantDesktop);
  }

  EnvGuard guard;
  ScratchDir scratch;
};

// A workspace folder with one file path in it, for the commands that
// write a workspace file.
class ClientWorkspaceTest : public ClientEnvTest {
 protected:
  void SetUp() override {
    ClientEnvTest::SetUp();
    ws = scratch / "ws";
    mkdir(ws.c_str(), 0755);
    mine = ws + "/file";
  }

  std::string ws, mine;
};

#endif

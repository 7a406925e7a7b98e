#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/clientapi.h"
#include "support/enviro.h"
#include "support/hostenv.h"
#include "support/prefs.h"
#include "tests/client/testutil_client.h"

namespace {

class SettingsTest : public ClientEnvTest {
 protected:
  using Env = std::vector<std::pair<const char*, const char*>>;
  void Set(const Env& env) {
    for (const auto& v : env) setenv(v.first, v.second, 1);
  }
  std::string LoginName() {
    struct passwd* pw = getpwuid(getuid());
    std::string n = pw ? pw->pw_name : "";
    for (char& ch : n)
      if (ch == ' ') ch = '_';
    return n;
  }
  std::string Hostname() {
    StrBuf h;
    HostEnv::GetHost(h);
    return h.Text();
  }
  void WriteTickets(const std::string& text) {
    std::ofstream(scratch / "tickets") << text;
    setenv("QXTICKETS", (scratch / "tickets").c_str(), 1);
  }
};

std::string S(const StrPtr& p) { return p.Text(); }

TEST_F(SettingsTest, UserLookupOrder) {
  struct Row {
    Env env;
    const char* explicitValue;
    std::string want;  // "<login>" for the login name
  } rows[] = {
      {{{"QXUSER", "q user"}, {"USER", "u"}}, nullptr, "q_user"},
      {{{"USER", "u  v"}}, nullptr, "u__v"},
      {{}, nullptr, "<login>"},
      {{{"QXUSER", "q"}}, "ex plicit", "ex_plicit"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.want);
    unsetenv("QXUSER");
    unsetenv("USER");
    Set(r.env);
    Client c;
    if (r.explicitValue) c.SetUser(r.explicitValue);
    EXPECT_EQ(S(c.GetUser()), r.want == "<login>" ? LoginName() : r.want);
  }
}

TEST_F(SettingsTest, ClientAndHostLookupOrder) {
  struct Row {
    Env env;
    const char* host;  // explicit host, or null
    std::string client;
  } rows[] = {
      {{{"QXCLIENT", "ws"}}, "alpha.example.com", "ws"},
      {{}, "alpha.example.com", "alpha"},
      {{}, "solo", "solo"},
      {{{"QXHOST", "beta.corp"}}, nullptr, "beta"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.client);
    unsetenv("QXCLIENT");
    unsetenv("QXHOST");
    Set(r.env);
    Client c;
    if (r.host) c.SetHost(r.host);
    EXPECT_EQ(S(c.GetClient()), r.client);
  }
  // Without QXHOST the machine's name is used.
  unsetenv("QXHOST");
  Client fresh;
  EXPECT_EQ(S(fresh.GetHost()), Hostname());
  EXPECT_EQ(S(fresh.GetClientNoHost()), "");
}

TEST_F(SettingsTest, FixedDefaultsAndVariables) {
  struct Row {
    const char* var;
    const StrPtr& (Client::*get)();
    std::string unsetValue;
  } rows[] = {
      {"QXPORT", &Client::GetPort, "qx:1666"},
      {"QXIGNORE", &Client::GetIgnoreFile, "unset"},
      {"QXLOGINSSO", &Client::GetLoginSSO, "unset"},
      {"QXCHARSET", &Client::GetCharset, ""},
      {"QXLANGUAGE", &Client::GetLanguage, ""},
      {"QXCLIENTPATH", &Client::GetClientPath, ""},
      {"QXTICKETS", &Client::GetTicketFile, "<home>/.qxtickets"},
      {"QXTRUST", &Client::GetTrustFile, "<home>/.qxtrust"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.var);
    std::string want = r.unsetValue;
    if (want.rfind("<home>", 0) == 0) want = scratch.path() + want.substr(6);
    {
      Client c;
      EXPECT_EQ(S((c.*r.get)()), want);
    }
    setenv(r.var, "from-env", 1);
    {
      Client c;
      EXPECT_EQ(S((c.*r.get)()), "from-env");
    }
    unsetenv(r.var);
  }
  Client c;
  EXPECT_EQ(S(c.GetOs()), "UNIX");
  // The fixture's PWD names another folder than the one the test runs in.
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  EXPECT_EQ(S(c.GetCwd()), here);
  EXPECT_EQ(S(c.GetBuild()), "QXAPI/LINUX26X86_64/2012.1/490371");
  EXPECT_EQ(S(c.GetConfig()), "noconfig");
}

TEST_F(SettingsTest, EmptyExplicitPortLooksUpAgain) {
  setenv("QXPORT", "env:1", 1);
  Client c;
  c.SetPort("given:2");
  EXPECT_EQ(S(c.GetPort()), "given:2");
  c.SetPort("");
  EXPECT_EQ(S(c.GetPort()), "env:1");
}

TEST_F(SettingsTest, FoundValueIsKept) {
  setenv("QXCLIENT", "first", 1);
  Client c;
  EXPECT_EQ(S(c.GetClient()), "first");
  setenv("QXCLIENT", "second", 1);
  EXPECT_EQ(S(c.GetClient()), "first");
}

TEST_F(SettingsTest, DefineStoresAndSets) {
  ClientApi api;
  Error e;
  api.DefinePort("defined:9", &e);
  EXPECT_FALSE(e.Test());
  api.DefineClient("dws", &e);
  api.DefinePassword("pw", &e);
  EXPECT_EQ(S(api.GetPort()), "defined:9");
  EXPECT_EQ(S(api.GetClient()), "dws");
  EXPECT_EQ(S(api.GetPassword()), "pw");

  StrBuf v;
  EXPECT_TRUE(Prefs::Get(Prefs::UserScope, Enviro::prefsDomain, StrRef("QXPORT"), v));
  EXPECT_STREQ(v.Text(), "defined:9");
  EXPECT_FALSE(Prefs::Get(Prefs::UserScope, Enviro::prefsDomain, StrRef("QXPASSWD"), v));
  // A new client finds the stored value.
  Client later;
  EXPECT_EQ(S(later.GetPort()), "defined:9");
}

TEST_F(SettingsTest, PasswordFromTicketsAndEnvironment) {
  struct Row {
    const char* what;
    std::string tickets;
    const char* qxpasswd;      // environment
    const char* serverKey;     // null: none
    int nocase;
    const char* user;
    bool ignorePassword;
    std::string password, password2, ticketKey;
  } rows[] = {
      {"port ticket", "host:1666=bob:T1\n", nullptr, nullptr, 0, "bob", false, "T1", "", "host:1666"},
      {"server key ticket first", "host:1666=bob:T1\nKEY=bob:T2\n", nullptr, "KEY", 0, "bob", false, "T2", "",
       "KEY"},
      {"ticket and QXPASSWD", "host:1666=bob:T1\n", "envpw", nullptr, 0, "bob", false, "T1", "envpw",
       "host:1666"},
      {"no ticket", "", "envpw", nullptr, 0, "bob", false, "envpw", "", ""},
      {"ignored QXPASSWD", "", "envpw", nullptr, 0, "bob", true, "", "", ""},
      {"user case kept", "host:1666=bob:T1\n", nullptr, nullptr, 0, "Bob", false, "", "", ""},
      {"user lower-cased", "host:1666=bob:T1\n", nullptr, nullptr, 1, "Bob", false, "T1", "", "host:1666"},
  };
  // Ticket users compare exactly here, so only the lower-casing for a
  // case-insensitive server can make "Bob" find "bob".
  int savedCase = StrPtr::caseUse;
  StrPtr::caseUse = StrPtr::ST_UNIX;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    WriteTickets(r.tickets);
    if (r.qxpasswd) setenv("QXPASSWD", r.qxpasswd, 1);
    else unsetenv("QXPASSWD");
    Client c;
    c.SetPort("host:1666");
    c.SetUser(r.user);
    c.SetNocase(r.nocase);
    if (r.serverKey) c.SetServerKey(StrRef(r.serverKey));
    if (r.ignorePassword) c.SetIgnorePassword();
    EXPECT_EQ(S(c.GetPassword()), r.password);
    EXPECT_EQ(S(c.GetPassword2()), r.password2);
    EXPECT_EQ(S(c.GetTicketKey()), r.ticketKey);
  }
  StrPtr::caseUse = savedCase;
}

TEST_F(SettingsTest, ExplicitPasswordOnlyWhileItsTicketKeyHolds) {
  WriteTickets("KEY1=bob:T1\n");
  Client c;
  c.SetPort("host:1666");
  c.SetUser("bob");
  c.SetPassword("mine");
  EXPECT_EQ(S(c.GetPassword()), "mine");  // no ticket key used yet

  c.SetServerKey(StrRef("KEY1"));
  c.SetPassword("");
  EXPECT_EQ(S(c.GetPassword()), "T1");
  EXPECT_EQ(S(c.GetTicketKey()), "KEY1");
  EXPECT_EQ(S(c.GetPassword()), "T1");  // the key still matches

  // Another server key: the ticket no longer applies and none is found.
  c.SetServerKey(StrRef("KEY2"));
  EXPECT_EQ(S(c.GetPassword()), "T1");
  WriteTickets("KEY2=bob:T2\n");
  EXPECT_EQ(S(c.GetPassword()), "T2");
  EXPECT_EQ(S(c.GetTicketKey()), "KEY2");
}

TEST_F(SettingsTest, PreferencesPasswordRefusedAtSecurityTwo) {
  ASSERT_TRUE(Prefs::Set(Prefs::UserScope, Enviro::prefsDomain, StrRef("QXPASSWD"), "stored"));
  WriteTickets("");
  for (int security : {0, 1, 2, 3}) {
    SCOPED_TRACE(security);
    Client c;
    c.SetPort("host:1666");
    c.SetUser("bob");
    c.SetSecurity(security);
    EXPECT_EQ(S(c.GetPassword()), security < 2 ? "stored" : "");
  }
  // From the environment it is used at any level.
  setenv("QXPASSWD", "env", 1);
  Client c;
  c.SetPort("host:1666");
  c.SetUser("bob");
  c.SetSecurity(2);
  EXPECT_EQ(S(c.GetPassword()), "env");
}

}  // namespace

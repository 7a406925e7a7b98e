// login, logout and passwd against a running qxd, as a user runs them: the
// password typed at the prompts, the ticket in the tickets file, the user
// rows as the server keeps them.

#include <sys/stat.h>

#include <algorithm>

#include <string>
#include <vector>

#include "server/db/dbarray.h"
#include "server/db/dbtableinfo.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmtables.h"
#include "support/datetime.h"
#include "tests/e2e/e2econnection.h"
#include "tests/e2e/e2etest.h"

namespace {

const char kNoPassword[] = "Vostrell password (QXPASSWD) invalid or unset.\n";
const char kStrong[] = "Secret123";

class LoginTest : public QxdTest {
 protected:
  // The user exists with the password, set as the user would at security 0.
  void SetPassword(const std::string& user, const std::string& password) {
    ASSERT_EQ(Qx({"counters"}, As(user)).status, 0);
    QxResult r = Qx({"passwd"}, As(user, password + "\n" + password + "\n"));
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.out, "Enter new password: Re-enter new password: Password updated.\n");
  }
  // The server reads its configurables at each connection.
  void Security(int level) {
    std::string value = std::to_string(level);
    InRoot([&](DmContext& dm, Error& e) {
      dm.SetConfig(StrRef("any"), StrRef("security"), StrRef(value.c_str()), &e);
    });
  }
  DmrUser Row(const std::string& name) {
    DmrUser row;
    InRoot([&](DmContext& dm, Error& e) { dm.GetUser(StrRef(name.c_str()), row, &e); });
    return row;
  }
  void PutRow(DmrUser row) {
    InRoot([&](DmContext& dm, Error& e) { dm.PutUser(row, 1, 1, &e); });
  }
  std::string Tickets() const { return ReadFile(".tickets"); }
  struct TriggerLine {
    const char* name;
    int type;
    std::string action;
  };
  // The trigger table, as the server reads it at each command.
  void SetTriggers(const std::vector<TriggerLine>& lines) {
    InRoot([&](DmContext& dm, Error& e) {
      DbArray rows(DmtTableList()[kDmtTabTrigger].schema);
      for (auto& l : lines) {
        DmrTrigger r;
        r.TRname = l.name;
        r.TRtrigger = l.type;
        r.TRdfile = "auth";
        r.TRaction = l.action.c_str();
        rows.Add(reinterpret_cast<const char*>(&r));
      }
      dm.PutTriggers(rows, &e);
    });
  }
};

TEST_F(LoginTest, AtSecurityThreeOnlyATicketLetsACommandRun) {
  SetPassword("alice", kStrong);
  Security(3);

  QxResult r = Qx({"counters"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, kNoPassword);

  r = Qx({"login"}, As("alice", "Wrong123\n"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Password invalid.\n");
  EXPECT_EQ(Tickets(), "");

  r = Qx({"login"}, As("alice", std::string(kStrong) + "\n"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Enter password: User alice logged in.\n");
  struct stat st;
  ASSERT_EQ(stat(Path(".tickets").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
  std::string tickets = Tickets();
  EXPECT_NE(tickets.find("alice:"), std::string::npos) << tickets;
  EXPECT_EQ(tickets.find(kStrong), std::string::npos);
  // The row keeps the ticket scrambled, never the value the client holds.
  DmrUser row = Row("alice");
  ASSERT_TRUE(row.USticket.Length());
  EXPECT_EQ(tickets.find(row.USticket.Text()), std::string::npos);

  r = Qx({"counters"});
  EXPECT_EQ(r.status, 0) << r.err;
  r = Qx({"login", "-s"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("User alice ticket expires in 1", 0), 0u) << r.out;

  r = Qx({"logout"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "User alice logged out.\n");
  r = Qx({"counters"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, kNoPassword);
}

TEST_F(LoginTest, TicketsAreExtendedExpireAndEndWithLogoutAll) {
  SetPassword("alice", kStrong);
  Security(3);
  std::string answer = std::string(kStrong) + "\n";
  ASSERT_EQ(Qx({"login"}, As("alice", answer)).status, 0);
  std::string first = Tickets();

  // A login with a ticket still valid keeps it and extends it by a third of
  // the lifetime, never past a whole lifetime from now.
  struct {
    int left, extended;
  } cases[] = {{1000, 15400}, {40000, 43200}};
  for (auto& c : cases) {
    DmrUser row = Row("alice");
    int now = static_cast<int>(DateTime::Now());
    row.USenddate = now + c.left;
    PutRow(row);
    ASSERT_EQ(Qx({"login"}, As("alice", answer)).status, 0);
    int got = Row("alice").USenddate - now;
    EXPECT_GE(got, c.extended) << c.left;
    EXPECT_LE(got, c.extended + 5) << c.left;
    EXPECT_EQ(Tickets(), first);
  }

  DmrUser row = Row("alice");
  row.USenddate = static_cast<int>(DateTime::Now()) - 1;
  PutRow(row);
  QxResult r = Qx({"counters"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Your session has expired, please login again.\n");

  // An expired ticket is replaced.
  ASSERT_EQ(Qx({"login"}, As("alice", answer)).status, 0);
  EXPECT_NE(Tickets(), first);
  EXPECT_EQ(Qx({"counters"}).status, 0);

  // Every copy of the ticket stops working after logout -a.
  std::string copy = Tickets();
  r = Qx({"logout", "-a"});
  EXPECT_EQ(r.status, 0) << r.err;
  WriteFile(".tickets", copy);
  r = Qx({"counters"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Your session has expired, please login again.\n");
}

TEST_F(LoginTest, LoginsOfOneUserAtOnceEachGetATicketThatHolds) {
  SetPassword("alice", kStrong);
  Security(3);
  WriteFile(".answer", std::string(kStrong) + "\n");
  // Each login keeps its ticket in a file of its own; all run at once, then
  // each ticket must let a command run.
  const std::string qx = std::string(QXRUN_PROGRAM) + " -p " + port + " -u alice -c ws";
  const std::string script =
      "for i in 1 2 3 4 5 6 7 8; do QXTICKETS=t$i " + qx + " -a .answer login >/dev/null 2>&1 & done; wait; "
      "for i in 1 2 3 4 5 6 7 8; do QXTICKETS=t$i " + qx + " counters >/dev/null 2>&1 || echo \"login $i\"; done";
  for (int round = 0; round < 3; ++round) {
    const QxResult r = RunIn({"/bin/sh", "-c", script}, ".");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "") << "whose ticket no longer held, round " << round;
    // A fresh round starts without a ticket.
    DmrUser row = Row("alice");
    row.USticket.Clear();
    row.USenddate = 0;
    PutRow(row);
  }
}

TEST_F(LoginTest, LoginRefusalsAndPrintedTickets) {
  SetPassword("alice", kStrong);
  DmrUser svc;
  svc.USuser = "svc";
  svc.UStype = 1;
  PutRow(svc);
  std::string answer = std::string(kStrong) + "\n";

  // A user without a password needs no login at security 0, once it exists.
  QxResult r = Qx({"login"}, As("bob"));
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(r.err, "User bob doesn't exist.\n");
  ASSERT_EQ(Qx({"counters"}, As("bob")).status, 0);
  r = Qx({"login"}, As("bob"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "'login' not necessary, no password set for this user.\n");

  struct Case {
    std::vector<std::string> command;
    std::string user, err;
  } cases[] = {
      {{"login", "-s", "-p"}, "alice", "Usage: login [ -a -p ] [ -s ] [ -h host username ]\n"},
      {{"login", "-a"}, "svc", "Service user may not login to all hosts.\n"},
      {{"login", "nobody"}, "bob", "User nobody doesn't exist.\n"},
      {{"logout", "bob"}, "alice", "Usage: logout [ -a ]\n"},
      // Naming another user takes proving one's own password first.
      {{"login", "bob"}, "alice", kNoPassword},
  };
  for (auto& c : cases) {
    r = Qx(c.command, As(c.user, answer));
    EXPECT_EQ(r.status, 1) << c.command[1];
    EXPECT_EQ(r.err, c.err) << c.command[1];
  }

  // An older client gets the ticket to print and keeps none; a newer one
  // prints what it unmasked. Both are the same ticket.
  QxOptions old = As("alice", answer);
  old.level = "60";
  r = Qx({"login", "-p", "-a"}, old);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Tickets(), "");
  const std::string prompt = "Enter password: ";
  ASSERT_EQ(r.out.rfind(prompt, 0), 0u) << r.out;
  std::string printed = r.out.substr(prompt.size());
  EXPECT_EQ(printed.size(), 33u) << printed;
  r = Qx({"login", "-p", "-a"}, As("alice", answer));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, prompt + printed);
  EXPECT_EQ(Tickets(), "");

  // A super user logs another user in without that user's password.
  r = Qx({"login", "-p", "-a", "alice"}, As("bob"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, printed);
}

TEST_F(LoginTest, PasswordsChangeUnderTheStrengthRules) {
  SetPassword("alice", kStrong);
  ASSERT_EQ(Qx({"counters"}, As("bob")).status, 0);
  Security(1);
  std::string old = std::string(kStrong) + "\n";

  struct Case {
    std::vector<std::string> command;
    std::string user, answers, out, err;
  } cases[] = {
      {{"passwd"}, "alice", "Wrong123\n", "Enter old password: ", "Password invalid.\n"},
      {{"passwd"}, "alice", old + "abcdefgh\n",
       "Enter old password: Enter new password: ",
       "Password should be mixed case or contain non alphabetic characters.\n"},
      {{"passwd"}, "alice", old + "ABCDEFGH\n", "Enter old password: Enter new password: ",
       "Password should be mixed case or contain non alphabetic characters.\n"},
      {{"passwd"}, "alice", old + "aB3\n", "Enter old password: Enter new password: ",
       "Password should be at least 8 characters in length.\n"},
      {{"passwd"}, "alice", old + "abcdEfgh\nabcdEfgX\n",
       "Enter old password: Enter new password: Re-enter new password: ",
       "Passwords don't match.\n"},
      {{"passwd"}, "alice", old + old + old,
       "Enter old password: Enter new password: Re-enter new password: Password not changed.\n",
       ""},
      {{"passwd", "-P", std::string(1025, 'x')}, "bob", "", "",
       "Password should be no longer than 1024 bytes in length.\n"},
  };
  for (auto& c : cases) {
    QxResult r = Qx(c.command, As(c.user, c.answers));
    EXPECT_EQ(r.out, c.out) << c.answers;
    EXPECT_EQ(r.err, c.err) << c.answers;
    EXPECT_EQ(r.status, c.err.empty() ? 0 : 1) << c.answers;
  }

  std::string longest;
  for (int i = 0; i < 512; ++i) longest += "aB";
  QxResult r = Qx({"passwd", "-P", longest}, As("bob"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Password updated.\n");

  // A super user's change of another user's password asks no old one; a
  // change through the prompts asks it. Both passwords log in afterwards.
  ASSERT_EQ(Qx({"login"}, As("alice", old)).status, 0);
  r = Qx({"passwd", "bob"}, As("alice", "Bobs1234\nBobs1234\n"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Enter new password: Re-enter new password: Password updated.\n");
  EXPECT_EQ(Row("bob").USstrength, 1);
  r = Qx({"passwd"}, As("alice", old + "abcdEfgh\nabcdEfgh\n"));
  ASSERT_EQ(r.status, 0) << r.err;
  // The new password ended alice's ticket, which her tickets file still
  // holds: she is told to log in again, and then she is in.
  EXPECT_EQ(r.out,
            "Enter old password: Enter new password: Re-enter new password: Password updated.\n"
            "The ticket of the old password no longer holds: log in again with 'qx login'.\n");
  EXPECT_EQ(Qx({"counters"}).err, kNoPassword);
  ASSERT_EQ(Qx({"login"}, As("alice", "abcdEfgh\n")).status, 0);
  EXPECT_EQ(Qx({"counters"}).status, 0);

  Security(2);
  r = Qx({"passwd", "-O", "abcdEfgh", "-P", "Other123"}, As("alice"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "This operation is not permitted at this server security level.\n");

  Security(3);
  r = Qx({"login"}, As("alice", "abcdEfgh\n"));
  EXPECT_EQ(r.status, 0) << r.err;
  r = Qx({"login"}, As("bob", "Bobs1234\n"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Qx({"counters"}, As("bob")).status, 0);
}

TEST_F(LoginTest, AuthenticationTriggersCheckAndSetPasswords) {
  // The check passes one password; the setter records the old and new one.
  WriteFile("check.sh", "read pw\n[ \"$pw\" = Trig1234 ]\n");
  WriteFile("set.sh", "read old\nread new\necho \"$1 $old $new\" > " + Path("set.out") + "\n");
  ASSERT_EQ(Qx({"counters"}).status, 0);
  ASSERT_EQ(Qx({"counters"}, As("bob")).status, 0);
  SetTriggers({{"check", 8, "/bin/sh " + Path("check.sh")},
               {"set", 10, "/bin/sh " + Path("set.sh") + " %user%"}});
  Security(1);

  QxResult r = Qx({"login"}, As("alice", "Wrong123\n"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Password invalid.\n");
  r = Qx({"login"}, As("alice", "Trig1234\n"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Enter password: User alice logged in.\n");
  EXPECT_EQ(Qx({"counters"}).status, 0);
  r = Qx({"info"}, [] {
    QxOptions o;
    o.tagged = true;
    return o;
  }());
  EXPECT_NE(r.out.find("... externalAuth enabled\n"), std::string::npos) << r.out;

  r = Qx({"passwd", "bob"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Cannot change password for another user with external authentication.\n");
  r = Qx({"passwd"}, As("alice", "Trig1234\nNew12345\nNew12345\n"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Enter old password: Enter new password: Re-enter new password: Password updated.\n");
  EXPECT_EQ(ReadFile("set.out"), "alice Trig1234 New12345\n");
  // The server itself stored nothing.
  EXPECT_EQ(Row("alice").USpassword.Length(), 0);
}

// A connection kept across commands checks a password as the trigger table
// says at each of its commands: an auth-check trigger added after its first
// login checks the next one, and once the trigger is gone the server
// answers again, as a new connection is answered at each step.
TEST_F(LoginTest, AKeptConnectionLogsInAsTheTriggerTableIsAtEachCommand) {
  WriteFile("check.sh", "read pw\n[ \"$pw\" = Trig1234 ]\n");
  const std::string checked = "Triggers:\n\tcheck auth-check auth \"/bin/sh " + Path("check.sh") + "\"\n";
  ASSERT_EQ(Qx({"counters"}).status, 0);
  const char* const kNotNeeded = "'login' not necessary, no password set for this user.";
  const struct {
    const char* step;
    std::string table;  // the trigger table set before the login, if any
    const char* answer;
    const char* told;     // what the login says
    const char* notTold;  // and does not
  } steps[] = {
      {"no trigger", "", "Trig1234", kNotNeeded, "Enter password: "},
      {"trigger added, refusing", checked, "Wrong123", "Password invalid.", kNotNeeded},
      {"trigger added, passing", "", "Trig1234", "Enter password: ", "Password invalid."},
      {"trigger removed", "Triggers:\n", "Trig1234", kNotNeeded, "Enter password: "},
  };
  OneConnection kept(port);
  ASSERT_TRUE(kept.Opened());
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    if (!s.table.empty()) {
      // While the trigger checks passwords, the change is made logged in.
      ASSERT_EQ(Qx({"login"}, As("alice", "Trig1234\n")).status, 0);
      QxOptions o;
      o.input = s.table;
      const QxResult set = Qx({"triggers", "-i"}, o);
      ASSERT_EQ(set.status, 0) << set.err;
    }
    kept.Answer(std::string(s.answer) + "\n");
    const std::string told = kept.Run({"login", "-p"});
    EXPECT_NE(told.find(s.told), std::string::npos) << told;
    EXPECT_EQ(told.find(s.notTold), std::string::npos) << told;
    const QxResult fresh = Qx({"login", "-p"}, As("alice", std::string(s.answer) + "\n"));
    EXPECT_NE((fresh.out + fresh.err).find(s.told), std::string::npos) << fresh.out << fresh.err;
  }
}

// Who a command lets in, by the authentication triggers there are, the
// security level, and the user: one without a stored password (bob), one
// with one (carol), a service user without one (svc) and a name never
// made. A user a trigger checks is in only with a ticket of a login
// through it; any other is held to the server's own password rules.
TEST_F(LoginTest, AnAuthenticationTriggerDecidesWhoIsIn) {
  WriteFile("check.sh", "read pw\n[ \"$pw\" = Trig1234 ]\n");
  WriteFile("sso.sh", "read m\n[ \"$m\" = sso-ok ]\n");
  ASSERT_EQ(Qx({"counters"}).status, 0);
  ASSERT_EQ(Qx({"counters"}, As("bob")).status, 0);
  SetPassword("carol", "Carol123");
  DmrUser svc;
  svc.USuser = "svc";
  svc.UStype = 1;
  PutRow(svc);
  const std::string check = "/bin/sh " + Path("check.sh");
  const std::string sso = "/bin/sh " + Path("sso.sh");
  const char* const kMustSet = "Password must be set before access can be granted.\n";
  // A service user runs only a few commands; "user -o" is one of them.
  auto command = [](const std::string& user) {
    return user == "svc" ? std::vector<std::string>{"user", "-o"}
                         : std::vector<std::string>{"counters"};
  };

  const struct {
    const char* name;
    std::vector<TriggerLine> table;
    std::vector<std::string> checked;  // whom the triggers check
  } kinds[] = {
      {"none", {}, {}},
      {"auth-check", {{"check", 8, check}}, {"bob", "carol", "new"}},
      {"auth-check-sso", {{"sso", 9, sso}}, {"bob", "carol", "new", "svc"}},
      {"service-check", {{"svc", 17, check}}, {"svc"}},
  };
  int made = 0;
  for (const auto& k : kinds) {
    SetTriggers(k.table);
    for (int security : {0, 1, 2, 3}) {
      Security(security);
      for (std::string user : {"bob", "carol", "new", "svc"}) {
        const bool checked =
            std::find(k.checked.begin(), k.checked.end(), user) != k.checked.end();
        if (user == "new") user = "new" + std::to_string(++made);
        SCOPED_TRACE(std::string(k.name) + ", security " + std::to_string(security) + ", " +
                     user);
        // Nobody gave a password or logged in.
        std::string refused;
        if (checked || user == "carol") refused = kNoPassword;
        else if (security > 0) refused = kMustSet;
        const QxResult r = Qx(command(user), As(user));
        EXPECT_EQ(r.err, refused);
        EXPECT_EQ(r.status, refused.empty() ? 0 : 1);
      }
    }
  }

  // Through each trigger, the user it checks logs in and is then in; a
  // refused login leaves the user out.
  Security(1);
  const std::string kSsoProgram = "QXLOGINSSO=/bin/echo sso-ok";
  const struct {
    const char* kind;
    std::vector<TriggerLine> table;
    std::string user, answer;
    bool in;
  } logins[] = {
      {"auth-check", {{"check", 8, check}}, "bob", "Wrong123", false},
      {"auth-check", {{"check", 8, check}}, "bob", "Trig1234", true},
      {"auth-check", {{"check", 8, check}}, "carol", "Carol123", false},
      {"auth-check", {{"check", 8, check}}, "carol", "Trig1234", true},
      {"auth-check-sso", {{"sso", 9, sso}}, "bob", "", true},
      {"service-check", {{"svc", 17, check}}, "svc", "Trig1234", true},
  };
  for (const auto& l : logins) {
    SCOPED_TRACE(std::string(l.kind) + ", " + l.user + " " + l.answer);
    SetTriggers(l.table);
    WriteFile(".tickets", "");
    if (l.answer.empty()) environment.push_back(kSsoProgram);
    const QxResult in = Qx({"login"}, As(l.user, l.answer + "\n"));
    if (l.answer.empty()) environment.pop_back();
    EXPECT_EQ(in.status, l.in ? 0 : 1) << in.err;
    const QxResult r = Qx(command(l.user), As(l.user));
    EXPECT_EQ(r.status, l.in ? 0 : 1) << r.err;
    EXPECT_EQ(r.err, l.in ? "" : kNoPassword);
    // The status of a trigger's login is its ticket's, stored password or not.
    if (l.in && l.user != "svc") {
      const QxResult s = Qx({"login", "-s"}, As(l.user));
      EXPECT_EQ(s.out.rfind("User " + l.user + " ticket expires in ", 0), 0u) << s.out;
    }
  }

  // The trigger table changed through the command says what users now do.
  // Once no trigger is left, a ticket of a trigger's login holds until it
  // ends; then bob, who has no password, is held to the rules of a user
  // without one.
  SetTriggers({{"check", 8, check}});
  WriteFile(".tickets", "");
  for (const char* user : {"alice", "bob", "carol"})
    ASSERT_EQ(Qx({"login"}, As(user, "Trig1234\n")).status, 0) << user;
  QxOptions o;
  o.input = "Triggers:\n";
  QxResult r = Qx({"triggers", "-i"}, o);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Triggers saved.\nNo authentication trigger is left: the server checks passwords "
            "itself. A ticket of a trigger's login holds until it ends; then, where the security "
            "level asks for a password, a user without one sets it with 'qx passwd' and logs in "
            "with 'qx login'.\n");
  for (const char* user : {"bob", "carol"}) {
    r = Qx({"counters"}, As(user));
    EXPECT_EQ(r.status, 0) << user << " " << r.err;
  }
  ASSERT_EQ(Qx({"logout"}, As("bob")).status, 0);
  r = Qx({"counters"}, As("bob"));
  EXPECT_EQ(r.err, kMustSet);
  r = Qx({"login"}, As("bob"));
  EXPECT_EQ(r.err, kMustSet);
  Security(0);
  EXPECT_EQ(Qx({"counters"}, As("bob")).status, 0);
  r = Qx({"login", "-s"}, As("bob"));
  EXPECT_EQ(r.out, "'login' not necessary, no password set for this user.\n");
  // alice's client lost her ticket while it is in force: the login that
  // says it is not needed lets the ticket go, and she is in.
  const std::string tickets = Tickets();
  WriteFile(".tickets", "");
  EXPECT_EQ(Qx({"counters"}).err, kNoPassword);
  r = Qx({"login"});
  EXPECT_EQ(r.out, "'login' not necessary, no password set for this user.\n");
  EXPECT_EQ(Qx({"counters"}).status, 0);
  WriteFile(".tickets", tickets);
  r = Qx({"counters"}, As("carol"));
  EXPECT_EQ(r.status, 0) << r.err;
  o.input = "Triggers:\n\tcheck auth-check auth \"" + check + "\"\n";
  r = Qx({"triggers", "-i"}, o);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Triggers saved.\nThe authentication triggers changed: every user they check proves "
            "who they are through them, with 'qx login', before any other command.\n");
}

// A password written in the user form is stored as a password is, under
// the rules the password command holds it to, or the form is refused:
// never saved into a state no password matches.
TEST_F(LoginTest, APasswordInTheUserFormIsOneOrRefused) {
  SetPassword("alice", kStrong);
  ASSERT_EQ(Qx({"login"}, As("alice", std::string(kStrong) + "\n")).status, 0);
  const std::string cut =
      "The Password field holds a '#', which begins a comment in a form: the password would be "
      "stored cut there. Set such a password with 'qx passwd'.";
  const struct {
    const char* what;
    int security;
    bool own;  // the user's own form, else a super user's with -f
    std::string password;
    std::string refused;  // empty: saved
    int strength;
  } cases[] = {
      {"own, strong", 0, true, "Plain1234", "", 1},
      {"own, weak at security 0", 0, true, "plain", "", 0},
      {"own, a '#' in it", 0, true, "Plain#1234", cut, 0},
      {"super's, a '#' in it", 0, false, "Other#567", cut, 0},
      {"own, too long", 0, true, std::string(1025, 'x'),
       "Password should be no longer than 1024 bytes in length.", 0},
      {"super's, short at security 1", 1, false, "aB3",
       "Password should be at least 8 characters in length.", 0},
      {"super's, all lower case at security 1", 1, false, "abcdefgh",
       "Password should be mixed case or contain non alphabetic characters.", 0},
      {"super's, strong at security 1", 1, false, "Strong12", "", 1},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.what);
    const std::string name = "user" + std::to_string(i);
    Security(0);
    ASSERT_EQ(Qx({"counters"}, As(name)).status, 0);
    Security(c.security);
    QxOptions o = As(c.own ? name : "alice");
    o.input = "User:\t" + name + "\nEmail:\t" + name + "@x\nFullName:\t" + name +
              "\nPassword:\t" + c.password + "\n";
    const QxResult saved =
        Qx(c.own ? std::vector<std::string>{"user", "-i"} : std::vector<std::string>{"user", "-f", "-i"}, o);
    if (!c.refused.empty()) {
      EXPECT_EQ(saved.status, 1);
      EXPECT_EQ(saved.err, "Error in user specification.\nError detected at line 4.\n" +
                               c.refused + "\n");
      EXPECT_EQ(Row(name).USpassword.Length(), 0);
      continue;
    }
    EXPECT_EQ(saved.out, "User " + name + " saved.\n") << saved.err;
    EXPECT_EQ(Row(name).USstrength, c.strength);
    const QxResult in = Qx({"login"}, As(name, c.password + "\n"));
    EXPECT_EQ(in.status, 0) << in.err;
    EXPECT_EQ(in.out, "Enter password: User " + name + " logged in.\n");
  }
}

// A tickets file others may read or write is used, and the user is told.
TEST_F(LoginTest, ATicketsFileOpenToOthersIsWarnedOf) {
  SetPassword("alice", kStrong);
  Security(3);
  ASSERT_EQ(Qx({"login"}, As("alice", std::string(kStrong) + "\n")).status, 0);
  const std::string warning = "The tickets file " + Path(".tickets") +
                              " is open to others than you: whoever can read it holds your "
                              "tickets, and whoever can write it chooses the tickets you present. "
                              "Make it yours alone (chmod 600).\n";
  for (mode_t mode : {0666, 0644, 0620, 0600, 0400}) {
    ASSERT_EQ(chmod(Path(".tickets").c_str(), mode), 0);
    const QxResult r = Qx({"counters"});
    EXPECT_EQ(r.status, 0) << mode;
    EXPECT_EQ(r.err, (mode & 077) ? warning : "") << mode;
  }
}

}  // namespace

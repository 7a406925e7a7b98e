// info and ping against a running qxd, as a user runs them.

#include <ctype.h>
#include <time.h>

#include <string>
#include <vector>

#include "server/dm/dmcontext.h"
#include "server/dm/dmrows.h"
#include "tests/e2e/e2etest.h"

namespace {

// The lines that start with one of the prefixes, in order.
std::vector<std::string> Keep(const std::string& text, const std::vector<std::string>& prefixes) {
  // A text with no matching line gives an empty list, so a test can require that lines are absent
  // by comparing the size with 0.
  std::vector<std::string> kept;
  for (const std::string& l : Lines(text))
    for (const std::string& p : prefixes)
      if (l.rfind(p, 0) == 0) {
        kept.push_back(l);
        // Stops at the first prefix that fits, so a line is kept once even when two prefixes match
        // it, and the counts the tests take stay counts of lines.
        break;
      }
  return kept;
}

// Whether text is the pattern, where "%t" stands for a time in seconds
// (".012s", "1.00s") and "%n" for a count above 0.
bool Matches(const std::string& text, const std::string& pattern) {
  size_t i = 0, p = 0;
  // Moves the shared position i past a run of digits and says whether there was at least one. With
  // nonZeroFirst a leading 0 fails at once, which is how "%n" refuses a count of 0.
  auto digits = [&](bool nonZeroFirst) {
    size_t from = i;
    if (nonZeroFirst && (i >= text.size() || text[i] == '0')) return false;
    while (i < text.size() && isdigit(static_cast<unsigned char>(text[i]))) ++i;
    return i > from;
  };
  while (p < pattern.size()) {
    if (pattern.compare(p, 2, "%t") == 0) {
      // The result is ignored because the digits before the point may be missing: ".012s" has
      // none, while "1.00s" gives up its "1" here and goes on with the point, "00" and "s".
      digits(false);
      if (i >= text.size() || text[i++] != '.' || !digits(false)) return false;
      if (i >= text.size() || text[i++] != 's') return false;
      p += 2;
    } else if (pattern.compare(p, 2, "%n") == 0) {
      if (!digits(true)) return false;
      p += 2;
    } else {
      if (i >= text.size() || text[i++] != pattern[p++]) return false;
    }
  }
  // Text left over after the pattern has ended is a mismatch, so an extra line of output fails the
  // test.
  return i == text.size();
}

class InfoPingTest : public QxdTest {
 protected:
  QxOptions Opts(const std::string& client, bool tagged = false) {
    QxOptions o;
    o.client = client;
    o.tagged = tagged;
    return o;
  }
  // Writes the setting straight into the server root under the name "any", without going through a
  // client command.
  void Configure(const char* name, const char* value) {
    InRoot([&](DmContext& dm, Error& e) {
      dm.SetConfig(StrRef("any"), StrRef(name), StrRef(value), &e);
    });
  }
};

TEST_F(InfoPingTest, InfoDescribesTheConnectionAndTheServer) {
  Workspace("ws", "alice");
  // Lines with other prefixes are dropped before the comparison. These are compared as a whole
  // list, so a line that should not be there, such as "Client unknown." for ws, fails as surely as
  // a missing one.
  const std::vector<std::string> shown = {"User",           "Client name", "Client root",
                                          "Client unknown", "Current",     "Client address",
                                          "Server root",    "Case"};
  struct Case {
    std::string client;
    std::vector<std::string> args, want;
  } cases[] = {
      {"ws",
       {},
       {"User name: alice", "Client name: ws", "Client root: " + Path("ws"),
        "Current directory: " + Path("ws"), "Client address: 127.0.0.1",
        "Server root: " + root, "Case Handling: insensitive"}},
      {"other",
       {},
       {"User name: alice", "Client name: other", "Client unknown.",
        "Current directory: " + Path("ws"), "Client address: 127.0.0.1",
        "Server root: " + root, "Case Handling: insensitive"}},
      {"bad...name",
       {},
       {"User name: alice", "Client name: bad...name (illegal)", "Client unknown.",
        "Current directory: " + Path("ws"), "Client address: 127.0.0.1",
        "Server root: " + root, "Case Handling: insensitive"}},
      // No lookups: neither a root nor an unknown client.
      {"other",
       {"-s"},
       {"User name: alice", "Client name: other", "Current directory: " + Path("ws"),
        "Client address: 127.0.0.1", "Server root: " + root, "Case Handling: insensitive"}},
  };
  for (auto& c : cases) {
    std::vector<std::string> command = {"info"};
    command.insert(command.end(), c.args.begin(), c.args.end());
    QxResult r = Qx(command, Opts(c.client));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Keep(r.out, shown), c.want) << c.client;
    // These lines hold values that depend on the run, such as the date and uptime, so their
    // presence is counted instead of their text being compared: five prefixes, five lines.
    EXPECT_EQ(Keep(r.out, {"Peer address: 127.0.0.1", "Server address: " + port,
                           "Server version: ", "Server date: ", "Server uptime: "})
                  .size(),
              5u)
        << r.out;
  }
  // A plain port has neither an encryption nor a certificate to show.
  EXPECT_EQ(Keep(Qx({"info"}).out, {"Server encryption", "Server cert expires"}).size(), 0u);
  QxResult r = Qx({"info", "extra"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Usage: info [-s]\nUnexpected arguments.\n");
}

TEST_F(InfoPingTest, TaggedInfoAndTheAuthorizationServer) {
  const std::vector<std::string> shown = {"... userName", "... password", "... clientName",
                                          "... clientRoot", "... security", "... authServer",
                                          "... caseHandling"};
  // Must run before the counters command below: alice does not exist yet, so the tagged form
  // reports her as *unknown*, although the plain form prints the name the client sent.
  QxResult r = Qx({"info"}, Opts("bad...name", true));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Keep(r.out, shown),
            (std::vector<std::string>{"... userName *unknown*", "... clientName *illegal*",
                                      "... caseHandling insensitive"}));

  ASSERT_EQ(Qx({"counters"}).status, 0);  // alice exists now
  r = Qx({"info"}, Opts("ws", true));
  EXPECT_EQ(Keep(r.out, shown),
            (std::vector<std::string>{"... userName alice", "... clientName *unknown*",
                                      "... caseHandling insensitive"}));

  // With an authorization server no user is looked up here.
  Configure("QXAUTH", "127.0.0.1:1");
  // Set after QXAUTH, and both stay in force for the two infos that follow. The userName turns
  // from alice back to *unknown* although her record is still there.
  Configure("security", "1");
  r = Qx({"info"}, Opts("ws", true));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Keep(r.out, shown),
            (std::vector<std::string>{"... userName *unknown*", "... clientName *unknown*",
                                      "... security enabled", "... authServer 127.0.0.1:1",
                                      "... caseHandling insensitive"}));
  r = Qx({"info"}, Opts("ws"));
  EXPECT_EQ(Keep(r.out, {"Authorization server: "}),
            std::vector<std::string>{"Authorization server: 127.0.0.1:1"});
}

// The server listens on ssl: with a certificate valid for three days.
class InfoSslTest : public InfoPingTest {
 protected:
  // The constructor runs before gtest calls SetUp, so the port prefix and the certificate settings
  // are already in place when the fixture is set up.
  InfoSslTest() {
    portPrefix = "ssl:";
    sslConfig = "EX=3\nUNITS=days\n";
  }
};

TEST_F(InfoSslTest, InfoShowsTheServerCertificatesExpiry) {
  // Taken before the first command, as the base for the expected expiry. The comparison below
  // leaves two minutes either way for the time between making the certificate and this line.
  const time_t now = time(nullptr);
  QxResult trusted = Qx({"trust", "-y"});
  ASSERT_EQ(trusted.status, 0) << trusted.out << trusted.err;

  QxResult plain = Qx({"info"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  std::vector<std::string> lines = Keep(plain.out, {"Server encryption", "Server cert expires"});
  ASSERT_EQ(lines.size(), 2u) << plain.out;
  EXPECT_EQ(lines[0], "Server encryption: encrypted");
  const std::string prefix = "Server cert expires: ";
  ASSERT_EQ(lines[1].rfind(prefix, 0), 0u);
  const std::string expires = lines[1].substr(prefix.size());
  // The form of the certificate's own time: "Dec 19 09:15:21 2026 GMT".
  tm when = {};
  // strptime returns null on a mismatch and otherwise the place where it stopped. Requiring that
  // place to be the end of the string refuses trailing text as well.
  const char* end = strptime(expires.c_str(), "%b %d %H:%M:%S %Y GMT", &when);
  ASSERT_TRUE(end && !*end) << expires;
  // timegm reads the broken-down time as UTC, which fits the GMT in the text; mktime would shift
  // it by the local zone. The expected moment is now plus 3 * 86400 = 259200 seconds.
  const long long offBy = static_cast<long long>(timegm(&when)) - (now + 3 * 86400);
  EXPECT_LE(offBy < 0 ? -offBy : offBy, 120) << expires;

  QxResult tagged = Qx({"info"}, Opts("ws", true));
  ASSERT_EQ(tagged.status, 0) << tagged.err;
  EXPECT_EQ(Keep(tagged.out, {"... serverEncryption", "... serverCertExpires"}),
            (std::vector<std::string>{"... serverEncryption encrypted",
                                      "... serverCertExpires " + expires}));
}

TEST_F(InfoPingTest, PingReportsEachBurst) {
  struct Case {
    std::vector<std::string> args;
    std::string level;
    bool tagged;
    // A pattern for Matches, not literal text. Without -s the size is left out and two spaces
    // remain between the count and "messages"; with -c 3 -i 3 there are three such lines of 3
    // messages each.
    std::string want;
  } cases[] = {
      {{"-c", "3", "-i", "3", "-p", "0"}, "", false,
       "%t for 3  messages\n%t for 3  messages\n%t for 3  messages\n"},
      {{"-c", "2", "-s", "100", "-r", "50", "-p", "0"}, "", false,
       "%t for 2 messages of 100 characters\n"},
      {{"-c", "2", "-s", "100", "-r", "50", "-p", "0"}, "", true,
       "... pingMode count\n... pingTimes %t\n... pingCount 2\n... serverMsgSize 100\n"
       "... clientMsgSize 50\n\n"},
      {{"-t", "1", "-s", "10"}, "", false, "%n messages of 10 characters in %t\n"},
      // Older clients are answered through "client-Ack".
      {{"-c", "2", "-p", "0"}, "60", false, "%t for 2  messages\n"},
  };
  for (auto& c : cases) {
    std::vector<std::string> command = {"ping"};
    command.insert(command.end(), c.args.begin(), c.args.end());
    QxOptions o;
    o.tagged = c.tagged;
    // An empty level leaves the client at its default; "60" makes it present itself as an older
    // one.
    o.level = c.level;
    QxResult r = Qx(command, o);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Matches(r.out, c.want)) << r.out;
  }

  // The last row is refused for the client's level and not for its size: -r 50 is accepted above
  // from a client at the default level, while -r 10 fails at level 60.
  struct Refusal {
    std::vector<std::string> args;
    std::string level, err;
  } refusals[] = {
      {{"-t", "121"}, "", "Invalid ping parameter\n"},
      {{"-r", "100001"}, "", "Invalid ping parameter\n"},
      {{"-s", "10000001"}, "", "Invalid ping parameter\n"},
      {{"-p", "6001"}, "", "Invalid ping parameter\n"},
      {{"-i", "0"}, "", "Invalid ping parameter\n"},
      {{"-c", "0"}, "", "Invalid ping parameter\n"},
      {{"-r", "10"}, "60", "ping remote buffers requires 9.2\n"},
  };
  for (auto& c : refusals) {
    std::vector<std::string> command = {"ping"};
    command.insert(command.end(), c.args.begin(), c.args.end());
    QxOptions o;
    o.level = c.level;
    QxResult r = Qx(command, o);
    EXPECT_EQ(r.status, 1) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
  }
}

}  // namespace

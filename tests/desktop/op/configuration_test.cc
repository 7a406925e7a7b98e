/*
 * Checks the connection settings value, made of port, user, client and charset: its setters, text
 * forms, argument parsing, ordering and defaults. Values come either from Make, which goes through
 * the normalising setters, or from parsed text, which does not. The later tests run on
 * LibraryEnvironment, which first clears the variables and redirects the stored preferences. The
 * defaults they read therefore come only from what each test has set itself, in the environment,
 * in a configuration file or in the preferences.
 */
#include "desktop/op/configuration.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QVariant>
#include <set>

#include "support/enviro.h"
#include "support/prefs.h"
#include "support/strbuf.h"
#include "tests/desktop/core/testing/qttest.h"

namespace {

using Op::Configuration;

// An argument left out is passed on as an empty text, which for the client means unset.
Configuration Make(const char* port, const char* user, const char* client = "",
                   const char* charset = "") {
  Configuration c;
  c.setPort(port);
  c.setUser(user);
  c.setClient(client);
  c.setCharset(charset);
  return c;
}

// Comma and blank separate the fields of the serialized form, so both are escaped inside a name,
// and so is the percent sign that starts an escape. Only the upper-case form is decoded: %2c stays
// as it is.
TEST(ConfigurationTest, EscapingNames) {
  EXPECT_EQ(Configuration::EscapeName("a%b, c"), "a%25b%2C%20c");
  EXPECT_EQ(Configuration::DeEscapeName("a%25b%2C%20c"), "a%b, c");
  EXPECT_EQ(Configuration::DeEscapeName("a%2c"), "a%2c");
  // Escaped percent signs are not read as escapes again.
  EXPECT_EQ(Configuration::DeEscapeName(Configuration::EscapeName("%2C%20")), "%2C%20");
}

// Blanks inside a user or client name become underscores, the port is trimmed at both ends, and
// the charset is stored untouched.
TEST(ConfigurationTest, SettersNormalise) {
  Configuration c;
  EXPECT_TRUE(c.isEmpty());
  c.setUser("first last");
  c.setClient("my ws");
  c.setPort("  ssl:host:1666 ");
  c.setCharset(" utf8 ");
  EXPECT_EQ(c.user(), "first_last");
  EXPECT_EQ(c.client(), "my_ws");
  EXPECT_EQ(c.port(), "ssl:host:1666");
  EXPECT_EQ(c.charset(), " utf8 ");
  // An empty client is stored as null, the state that clientUnset() reports.
  c.setClient("");
  EXPECT_TRUE(c.client().isNull());
  EXPECT_TRUE(c.clientUnset());
  c.clear();
  EXPECT_TRUE(c.isEmpty());
  EXPECT_TRUE(c.port().isNull());
  // This marker is a text of its own; client() does not return it for an unset client, but null.
  EXPECT_EQ(Configuration::UnsetClient(), "_____CLIENT_UNSET_____");
}

// The serialized form is port, user and, if set, client. It never carries the charset, which
// therefore reads back as null. The admin form has the charset in third place instead of the
// client, so each text must be read by its matching function.
TEST(ConfigurationTest, SerializedForms) {
  const Configuration pu = Make("1666", "bob");
  EXPECT_EQ(pu.serializedString(), "1666, bob");
  const Configuration parsed = Configuration::CreateFromSerializedString("1666, bob");
  EXPECT_EQ(parsed.port(), "1666");
  EXPECT_EQ(parsed.user(), "bob");
  EXPECT_TRUE(parsed.client().isNull());
  EXPECT_TRUE(parsed.charset().isNull());
  EXPECT_EQ(parsed, pu);

  // Parsing bypasses the setters, so an escaped blank stays a blank.
  const Configuration spaced("ssl:h:1666, bob, my%20ws");
  EXPECT_EQ(spaced.client(), "my ws");
  EXPECT_EQ(spaced.serializedString(), "ssl:h:1666, bob, my%20ws");

  // A client alone is not enough: without port and user the text is empty.
  EXPECT_EQ(Make("", "", "ws").serializedString(), "");
  // Of the words before the comma, the last one is taken as the port.
  EXPECT_EQ(Configuration("junk 1666, bob").port(), "1666");

  EXPECT_EQ(Make("1666", "bob", "ws", "utf8").adminString(), "1666, bob, utf8");
  EXPECT_EQ(Make("1666", "bob", "ws").adminString(), "1666, bob");
  const Configuration admin = Configuration::CreateFromAdminString("1666, bob, utf8");
  EXPECT_EQ(admin.charset(), "utf8");
  EXPECT_TRUE(admin.client().isNull());

  // These two forms put two blanks after each comma, unlike the serialized form with its one.
  EXPECT_EQ(Make("1666", "bob").portUserString(), "1666,  bob");
  EXPECT_EQ(Make("1666", "bob", "ws").clientPortUserString(), "ws,  1666,  bob");
  // Empty parts leave no stray separators behind.
  EXPECT_EQ(Make("", "").portUserString(), "");
}

TEST(ConfigurationTest, AnUnparsableTextStaysEmptyWithADebugLine) {
  QStringList lines;
  // A message handler is a plain function pointer, so the lambda cannot capture lines and reaches
  // it through this static. It is assigned separately because a static is initialised only once,
  // while lines is new on each run.
  static QStringList* sink = nullptr;
  sink = &lines;
  QtMessageHandler previous = qInstallMessageHandler(
      [](QtMsgType type, const QMessageLogContext&, const QString& m) {
        if (type == QtDebugMsg) *sink << m;
      });
  const Configuration c("justone");
  // Put back before the checks and before lines goes out of scope, so no later message is written
  // through a dead pointer.
  qInstallMessageHandler(previous);
  EXPECT_TRUE(c.isEmpty());
  // The second blank and the quotes come from the debug stream, which separates its items and
  // quotes strings.
  EXPECT_EQ(lines, QStringList{"Cannot parse configuration, corrupt prefs/settings:  \"justone\""});
}

// A value may follow its option as the next argument (-p 1666) or be attached to it (-ubob). An
// argument that starts with a dash is not taken as a value: -c stays without one here, and -Cutf8
// is still read as the charset.
TEST(ConfigurationTest, FromArguments) {
  const Configuration c =
      Configuration::CreateFromArgumentList({"-p", "1666", "-ubob", "-c", "-Cutf8"});
  EXPECT_EQ(c.port(), "1666");
  EXPECT_EQ(c.user(), "bob");
  EXPECT_TRUE(c.client().isNull());
  EXPECT_EQ(c.charset(), "utf8");

  // Unknown options are skipped, and values pass through the setters, so the blank becomes an
  // underscore. Options are one letter long, which makes -port the option -p with the value ort.
  // The -u finds -- next and leaves the user null.
  const Configuration d = Configuration::CreateFromArgumentList(
      {"-x", "-c", "my ws", "-port", "-u", "--", "last"});
  EXPECT_EQ(d.client(), "my_ws");
  EXPECT_EQ(d.port(), "ort");
  EXPECT_TRUE(d.user().isNull());
}

TEST(ConfigurationTest, ComparingAndOrdering) {
  const Configuration a = Make("1666", "bob", "ws", "utf8");
  const Configuration b = Make("1666", "bob", "ws", "none");
  // The two differ only in charset, which this flag leaves out of the comparison; the operators
  // include it.
  EXPECT_TRUE(a.isEqual(b, true));
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(a != b);

  // All different from each other, some in one field only, with an empty one at the end.
  const Configuration all[] = {Make("1666", "bob"), Make("1666", "bob", "ws"),
                               Make("1667", "alice"), Make("1666", "alice", "ws", "utf8"), a, b,
                               Configuration()};
  for (const Configuration& x : all) {
    EXPECT_FALSE(x < x);
    for (const Configuration& y : all) {
      if (x == y) continue;
      // For unequal values exactly one direction may hold. Were both false, a sorted container
      // would treat the two as duplicates and lose one.
      EXPECT_NE(x < y, y < x) << x.serializedString().toStdString() << " / "
                              << y.serializedString().toStdString();
    }
  }
  // The port is compared before the user: 1666 comes first although bob sorts after alice.
  EXPECT_TRUE(Make("1666", "bob") < Make("1667", "alice"));
}

TEST(ConfigurationTest, TextStreamColumnsAndVariants) {
  QString out;
  QTextStream stream(&out);
  stream << Make("1666", "bob", "ws", "utf8") << "|";
  stream.flush();
  // The bar follows the charset directly, so the operator leaves no field width behind on the
  // stream.
  EXPECT_EQ(out, "bob ws              1666          utf8|");

  const QVariant v = QVariant::fromValue(Make("1666", "bob"));
  EXPECT_EQ(v.userType(), Configuration::MetaTypeID);
  // The type has to be registered under its qualified name with the same ID that variants carry.
  EXPECT_EQ(QMetaType::type("Op::Configuration"), Configuration::MetaTypeID);
  EXPECT_EQ(v.value<Configuration>(), Make("1666", "bob"));
}

// The client library's environment, with its stores in a temporary folder
// and the variables of this test set; all put back afterwards.
class LibraryEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    for (const char* var : kVars) {
      // Only variables that were set are saved. A missing entry later tells TearDown to unset the
      // variable instead of setting it to an empty value.
      if (qEnvironmentVariableIsSet(var)) saved[var] = qgetenv(var);
      qunsetenv(var);
    }
    QDir().mkpath(tmp.path() + "/user");
    QDir().mkpath(tmp.path() + "/system");
    Prefs::SetLocation(Prefs::UserScope, (tmp.path() + "/user").toLocal8Bit().constData());
    Prefs::SetLocation(Prefs::SystemScope, (tmp.path() + "/system").toLocal8Bit().constData());
  }
  void TearDown() override {
    Prefs::SetLocation(Prefs::UserScope, nullptr);
    Prefs::SetLocation(Prefs::SystemScope, nullptr);
    for (const char* var : kVars) {
      if (saved.count(var))
        qputenv(var, saved[var]);
      else
        qunsetenv(var);
    }
  }
  // Reads the user's stored preferences directly, past the environment, and returns null when
  // there is no entry, so a removed value can be told from an empty one.
  QString Stored(const char* var) {
    StrBuf value;
    if (!Prefs::Get(Prefs::UserScope, Enviro::prefsDomain, StrRef(var), value)) return QString();
    return QString::fromLocal8Bit(value.Text());
  }

  // A variable that a test sets has to be listed here. Otherwise a value from outside could reach
  // the test, and the test's own value would remain for later ones.
  static constexpr const char* kVars[] = {"QXPORT",  "QXUSER", "QXCLIENT", "QXCHARSET",
                                          "QXCONFIG", "QXMERGE", "MERGE",   "QXDIFF", "DIFF"};
  QTemporaryDir tmp;
  std::map<std::string, QByteArray> saved;
};

TEST_F(LibraryEnvironment, DefaultsFromTheEnvironment) {
  qputenv("QXPORT", "ssl:central:1666");
  qputenv("QXUSER", "bob smith");
  qputenv("QXCLIENT", "ws");
  qputenv("QXCHARSET", "utf8");
  const Configuration c = Configuration::DefaultConfiguration();
  EXPECT_EQ(c.port(), "ssl:central:1666");
  // Defaults get the same underscore treatment as names given to the setter.
  EXPECT_EQ(c.user(), "bob_smith");
  EXPECT_EQ(c.client(), "ws");
  EXPECT_EQ(c.charset(), "utf8");

  // Without QXCLIENT the client stays unset, not the host's name.
  qunsetenv("QXCLIENT");
  EXPECT_TRUE(Configuration::DefaultConfiguration().clientUnset());
  // A serialized form that begins with a comma is not a configuration.
  EXPECT_EQ(Configuration::CreateFromSerializedString(", bob").port(), "ssl:central:1666");
}

TEST_F(LibraryEnvironment, DefaultsOfAPlaceWithAConfigurationFile) {
  const QString dir = tmp.path() + "/work";
  // Creates work and, inside it, a folder without a file, needed for the upward search.
  ASSERT_TRUE(QDir().mkpath(dir + "/empty"));
  QFile file(dir + "/.qxconfig");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("QXPORT=ssl:other:1667\nQXUSER=alice\nQXCLIENT=alice-ws\n");
  file.close();

  EXPECT_TRUE(Configuration::DefaultConfiguration(dir, true).isEmpty());  // no QXCONFIG
  // A bare file name, looked for in the place that is asked about.
  qputenv("QXCONFIG", ".qxconfig");
  // The folder, the folder with a trailing separator and the file itself all lead to the same
  // configuration.
  for (const QString& place : {dir, dir + "/", dir + "/.qxconfig"}) {
    const Configuration c = Configuration::DefaultConfiguration(place, true);
    EXPECT_EQ(c.port(), "ssl:other:1667") << place.toStdString();
    EXPECT_EQ(c.user(), "alice");
    EXPECT_EQ(c.client(), "alice-ws");
  }
  // With true, the folder itself must hold the file; the one in its parent does not count.
  EXPECT_TRUE(Configuration::DefaultConfiguration(dir + "/empty", true).isEmpty());
  // Found upwards when the folder need not hold it.
  EXPECT_EQ(Configuration::DefaultConfiguration(dir + "/empty", false).user(), "alice");
  // A place that does not exist gives an empty configuration, even though its folder holds a file
  // and the upward search is allowed.
  EXPECT_TRUE(Configuration::DefaultConfiguration(dir + "/missing.txt", false).isEmpty());
}

// QXMERGE takes precedence over MERGE, which serves only as a fallback, and with neither set the
// path is null. DIFF is used here because QXDIFF is unset.
TEST_F(LibraryEnvironment, MergeAndDiffPrograms) {
  EXPECT_TRUE(Configuration::GetMergePath().isNull());
  qputenv("MERGE", "/usr/bin/merge-it");
  EXPECT_EQ(Configuration::GetMergePath(), "/usr/bin/merge-it");
  qputenv("QXMERGE", "/opt/qxmerge");
  EXPECT_EQ(Configuration::GetMergePath(), "/opt/qxmerge");
  qputenv("DIFF", "colordiff");
  EXPECT_EQ(Configuration::GetDiffPath(), "colordiff");
}

TEST_F(LibraryEnvironment, CopyingToTheLibrarysStoredDefaults) {
  // Set to a different port on purpose: environment variables would otherwise win over stored
  // defaults, and the last port check would not see the stored one.
  qputenv("QXPORT", "from-environment:1666");
  Make("ssl:central:1666", "bob", "ws", "utf8").copyToWindowsRegistry();
  EXPECT_EQ(Stored("QXPORT"), "ssl:central:1666");
  EXPECT_EQ(Stored("QXUSER"), "bob");
  EXPECT_EQ(Stored("QXCLIENT"), "ws");
  EXPECT_EQ(Stored("QXCHARSET"), "utf8");
  // The environment no longer hides the stored defaults.
  EXPECT_EQ(Configuration::DefaultConfiguration().port(), "ssl:central:1666");

  // Copying a configuration without a client deletes the stored entry, so the ws from the first
  // copy does not live on beside the new port and user.
  Make("1666", "bob").copyToWindowsRegistry();
  EXPECT_TRUE(Stored("QXCLIENT").isNull());
}

}  // namespace

// What the wizard's pages and steps share: server addresses split into host
// and port and told as one server's, and the command step record.

#include <gtest/gtest.h>

#include <QHostInfo>

#include "desktop/sandboxconfig/commandstep.h"
#include "desktop/sandboxconfig/hostandport.h"
#include "tests/desktop/sandboxconfig/testutil_sandboxconfig.h"

namespace {

// Checks, through inputs and their expected results, the text forms that pages and steps exchange.
// An address is split into host and port, or gives an empty list if it cannot be, and two
// addresses match only when both can be split. A command step is a plain string list of label,
// program and arguments: Server() and Broker() build it, and Kind(), Label(), Arguments() and
// ParseServer() read it back, so both sides must keep one order.
TEST(HostAndPort, SplitsAtTheLastColonBeforeDigits) {
  struct Case {
    const char* address;
    QStringList expected;
  };
  // A bare number gets localhost as its host. The port is read as a number and written back, which
  // turns 01666 into 1666, and a space or line end after the digits rejects the whole address.
  const Case cases[] = {
      {"central:1666", {"central", "1666"}},
      {"1666", {"localhost", "1666"}},
      {"ssl:central:1666", {"ssl:central", "1666"}},
      {"central:01666", {"central", "1666"}},
      {"central", {}},
      {"central:1666 ", {}},
      {"central:1666\n", {}},
      {"central:", {}},
      {"", {}},
      // No port range: the number is only written anew.
      {"central:99999", {"central", "99999"}},
      // Beyond an unsigned number.
      {"central:99999999999", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(toHostAndPort(c.address), c.expected) << c.address;
}

// A sandbox's remote and the address the user typed name one server when
// their ports agree and their hosts do, or both name this machine.
TEST(HostAndPort, TwoAddressesOfOneServer) {
  const QString here = QHostInfo::localHostName();
  // Letter case, a tcp: or ssl: prefix and leading zeros in the port make no difference, and the
  // loopback addresses count as this machine's own name. Two empty strings are equal as text but
  // name no server, so they do not match.
  struct Case {
    QString one, other;
    bool same;
  } cases[] = {
      {"central:1666", "central:1666", true},
      {"central:1666", "CENTRAL:1666", true},
      {"tcp:central:1666", "central:1666", true},
      {"ssl:central:1666", "central:01666", true},
      {"localhost:1666", "127.0.0.1:1666", true},
      {"1666", "127.0.0.1:1666", true},
      {"[::1]:1666", here + ":1666", true},
      {"central:1666", "central:1667", false},
      {"central:1666", "other:1666", false},
      {"central:1666", "localhost:1666", false},
      {"central:1666", "central", false},
      {"", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameServerAddress(c.one, c.other), c.same) << Str(c.one) << " / " << Str(c.other);
    // Asked again with the sides swapped, as the answer must not depend on which address comes
    // first.
    EXPECT_EQ(SameServerAddress(c.other, c.one), c.same) << Str(c.other) << " / " << Str(c.one);
  }
}

TEST(CommandStepRecord, ServerStepsCarryTheirConnectionInOneOrder) {
  CommandStep::ServerCommand copy;
  copy.port = "localhost:1667";
  copy.user = "dev";
  copy.charset = "utf8";
  copy.command = "copy";
  copy.args = QStringList{"//a/...", "//b/..."};
  const QStringList step = CommandStep::Server("Copying", copy);
  // The client was left unset, so no option is written for it, not even one with an empty value;
  // parsing the step gives an empty client again.
  EXPECT_EQ(step, QStringList({"Copying", "qx", "-p", "localhost:1667", "-u", "dev", "-C", "utf8",
                               "copy", "//a/...", "//b/..."}));
  EXPECT_EQ(CommandStep::Kind(step), CommandStep::ServerKind);

  const CommandStep::ServerCommand back = CommandStep::ParseServer(step);
  EXPECT_EQ(back.port, "localhost:1667");
  EXPECT_EQ(back.user, "dev");
  EXPECT_EQ(back.client, "");
  EXPECT_EQ(back.charset, "utf8");
  EXPECT_EQ(back.command, "copy");
  EXPECT_EQ(back.args, copy.args);

  const QStringList broker = CommandStep::Broker("Creating", {"init", "-p", "1667"});
  EXPECT_EQ(broker, QStringList({"Creating", "qxsandbox", "init", "-p", "1667"}));
  // The label and the program name are dropped. This -p belongs to init and stays an ordinary
  // argument.
  EXPECT_EQ(CommandStep::Arguments(broker), QStringList({"init", "-p", "1667"}));
  EXPECT_EQ(CommandStep::Label(broker), "Creating");
}

TEST(CommandStepRecord, OptionsOutOfOrderAreNoLongerOptions) {
  struct Case {
    QStringList args;
    QString port, user, command;
    QStringList rest;
  };
  // Options are read once each, in order, and the first word that does not fit becomes the
  // command. After -u a -p comes too late, so -p is the command and central:1666 its first
  // argument; a lone -p without a value is a command too.
  const Case cases[] = {
      {{"-u", "dev", "-p", "central:1666", "info"}, "", "dev", "-p", {"central:1666", "info"}},
      {{"-p", "central:1666", "-p", "other:1", "info"}, "central:1666", "", "-p", {"other:1", "info"}},
      {{"counter", "-p", "x"}, "", "", "counter", {"-p", "x"}},
      {{"-p"}, "", "", "-p", {}},
  };
  for (const Case& c : cases) {
    const CommandStep::ServerCommand parsed =
        CommandStep::ParseServer(QStringList{"label", "qx"} + c.args);
    EXPECT_EQ(parsed.port, c.port) << Str(c.args.join(' '));
    EXPECT_EQ(parsed.user, c.user) << Str(c.args.join(' '));
    EXPECT_EQ(parsed.command, c.command) << Str(c.args.join(' '));
    EXPECT_EQ(parsed.args, c.rest) << Str(c.args.join(' '));
  }
}

}  // namespace

// The wizard's pieces against a real sandbox: the built qxsandbox with its
// local server beside the central qxd (testutil_wizard.h). The executor
// lists, starts and reads the sandbox; the step dialog runs server steps
// through its broker port.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDialog>
#include <QMessageBox>
#include <QProcess>

#include "desktop/sandboxconfig/commandstep.h"
#include "desktop/sandboxconfig/qxsandboxexecutor.h"
#include "desktop/sandboxconfig/sandboxexecutedialog.h"
#include "desktop/settings/platform.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/sandboxconfig/testutil_sandboxconfig.h"
#include "tests/desktop/sandboxconfig/testutil_wizard.h"

namespace {

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); !from.empty() && at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The View lines of a spec form as qxrun prints it.
QStringList ViewOfForm(const std::string& form) {
  QStringList lines;
  const size_t at = form.find("\nView:\n");
  if (at == std::string::npos) return lines;
  for (const QString& line : QString::fromStdString(form.substr(at + 7)).split('\n')) {
    if (!line.startsWith('\t')) break;
    lines << line.mid(1);
  }
  return lines;
}

// Every modal window shown while it lives, its text recorded, closed by
// its default button.
class Boxes {
 public:
  Boxes()
      : watch([this](QWidget* modal) {
          if (qobject_cast<UISandboxConfigExecuteDialog*>(modal)) return;
          if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            texts << box->text();
          } else if (auto* list = qobject_cast<UIMessageErrorsBox*>(modal)) {
            texts << list->windowTitle() + ": " + list->messages().join("|");
          } else {
            texts << modal->metaObject()->className();
          }
          static_cast<QDialog*>(modal)->accept();
        }) {}
  QStringList texts;

 private:
  GuiTest::ModalWatch watch;
};

TEST_F(WizardSandboxTest, TheExecutorListsStartsAndReadsTheSandbox) {
  const QString program = Platform::QXSandboxPath();
  ASSERT_EQ(program.toStdString(), BinDir() + "/qxsandbox");
  Boxes boxes;

  QList<SandboxInfo> list;
  SBError failure;
  ASSERT_TRUE(QXSandboxExecutor::sandboxes(program, list, failure)) << Str(failure.message);
  EXPECT_EQ(list, QList<SandboxInfo>{Sandbox()});
  QString error;
  EXPECT_TRUE(QXSandboxExecutor::test(program, Sandbox(), error)) << Str(error);
  SandboxInfo found;
  EXPECT_TRUE(QXSandboxExecutor::sandboxByPort(program, Sandbox().brokerPort, found, failure))
      << Str(failure.message);
  EXPECT_EQ(found, Sandbox());

  // The user comes from the ticket that init stored for the broker port.
  const std::string tickets = ReadHomeFile(".tickets");
  EXPECT_NE(tickets.find(Str(BrokerPort()) + "=alice:"), std::string::npos) << tickets;
  QString user, client;
  EXPECT_TRUE(QXSandboxExecutor::defaultUserClient(BrokerPort(), user, client, error)) << Str(error);
  EXPECT_EQ(user, "alice");
  EXPECT_EQ(client, "alice-ws");
  WriteHomeFile(".tickets", "");
  user = client = "kept";
  const bool withoutTicket = QXSandboxExecutor::defaultUserClient(BrokerPort(), user, client, error);
  WriteHomeFile(".tickets", tickets);
  EXPECT_FALSE(withoutTicket);
  EXPECT_EQ(error, "No login for the sandbox at " + BrokerPort() +
                       " was found. Start qxsandbox-config with -u and the sandbox's user.");

  QStringList view;
  EXPECT_TRUE(QXSandboxExecutor::streamMap(BrokerPort(), "//streams/local", view, error)) << Str(error);
  const QStringList printed =
      ViewOfForm(ViaSandbox({"client", "-o", "-S", "//streams/local", "_____CLIENT_UNSET_____"}).out);
  EXPECT_FALSE(printed.isEmpty());
  EXPECT_EQ(view, printed);

  // A remote depot alone names no mirror branch and no central workspace.
  ASSERT_NO_FATAL_FAILURE(EnsureRemote());
  std::shared_ptr<RemoteServer> server;
  QString branch;
  EXPECT_TRUE(QXSandboxExecutor::remoteServers(Sandbox(), server, branch, error)) << Str(error);
  ASSERT_TRUE(server);
  EXPECT_EQ(branch, "none");
  EXPECT_FALSE(server->mirrored);
  EXPECT_EQ(server->client, "");
  EXPECT_EQ(server->depot, "remote");
  EXPECT_EQ(Str(server->address), CentralPort());

  // A mirror copied from the central server does.
  WriteHomeFile("cws/main/a.txt", "alpha\n");
  QxResult r = Central({"add", "main/a.txt"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  r = Central({"submit", "-d", "central work"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  r = ViaSandbox({"copy", "//remote/depot/main/...", "//streams/mirror/depot/main/..."});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(QXSandboxExecutor::remoteServers(Sandbox(), server, branch, error)) << Str(error);
  ASSERT_TRUE(server);
  EXPECT_EQ(Str(server->address), CentralPort());
  EXPECT_EQ(server->user, "alice");
  EXPECT_TRUE(server->mirrored);
  EXPECT_EQ(branch, "streams_mirror");
  EXPECT_EQ(boxes.texts, QStringList());
}

// Whether the server at the address is the sandbox's central server is
// the broker's to decide, by the check each of its contacts makes: the
// wizard shows the broker's refusal in its words, and nothing when the
// broker takes the server. Its record of the depot is changed under it:
// the id alone (the same history: a new id, named, with the way to take
// it), the first change (another history), the depot's record gone with
// an older broker's per address naming another server.
TEST_F(WizardSandboxTest, TheCentralServersIdentityIsTheBrokersWord) {
  ASSERT_NO_FATAL_FAILURE(EnsureRemote());
  const std::string address = CentralPort();
  const std::string own = "qxsandbox_central_identity_depot_" +
                          QCryptographicHash::hash("remote", QCryptographicHash::Md5).toHex().left(16).toStdString();
  const std::string perAddress =
      "qxsandbox_central_identity_" +
      QCryptographicHash::hash(QByteArray::fromStdString(address), QCryptographicHash::Md5).toHex().left(16).toStdString();
  const auto counter = [](const std::string& n) {
    std::string v = ViaSandbox({"counter", n}).out;
    while (!v.empty() && v.back() == '\n') v.pop_back();
    return v;
  };
  const auto set = [](const std::string& n, const std::string& v) {
    if (v.empty()) {
      ViaSandbox({"counter", "-d", n});
    } else {
      ASSERT_EQ(ViaSandbox({"counter", "-f", n, v}).status, 0);
    }
  };
  // The record made anew by the broker's own check (the nothing-yet form
  // a contact fills in) once central holds a change: first, seen, id, and
  // a description word.
  WriteHomeFile("cws/main/identity.txt", "identity\n");
  QxResult r = Central({"add", "main/identity.txt"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  r = Central({"submit", "-d", "a change for the record"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_NO_FATAL_FAILURE(set(own, "- - -"));
  r = ViaSandbox({"remotes", "-c"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string was = counter(own);
  std::vector<std::string> words;
  for (size_t at = 0; at <= was.size();) {
    const size_t end = std::min(was.find(' ', at), was.size());
    words.push_back(was.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_GE(words.size(), 3u) << was;
  const std::string id = words[2] == "-" ? std::string() : words[2];
  const auto with = [&](size_t word, const std::string& value) {
    std::vector<std::string> w = words;
    w[word] = value;
    std::string text;
    for (const std::string& one : w) text += (text.empty() ? "" : " ") + one;
    return text;
  };
  // Another first change, and another newest one seen when there is one:
  // a seen change held as it was would pass for the history alone.
  const std::string otherFirst = "1@1@000000000000";
  std::vector<std::string> other = words;
  other[0] = otherFirst;
  if (other[1] != "-") other[1] = other[1].substr(0, other[1].find('@')) + "@1@000000000000";
  std::string anotherHistory;
  for (const std::string& one : other) anotherHistory += (anotherHistory.empty() ? "" : " ") + one;
  const struct {
    const char* what;
    std::string ownRecord, addressRecord;
    std::string says;  // empty: the broker takes the server
    std::string cure;
  } cases[] = {
      {"the record as made", was, "", "", ""},
      {"its id alone edited", with(2, "central-gone"), "",
       "The server at " + address + " answers with server id '" + id +
           "' where this sandbox recorded 'central-gone', though it holds the changes the sandbox saw there",
       "take the new id for remote depot 'remote' with 'qx remote -p " + address + " -B remote'"},
      {"another history", anotherHistory, "",
       "The server at " + address + " is not the central server this sandbox mirrors: its change 1 is not the one",
       "Start the sandbox's central server at " + address + " again"},
      {"an older broker's record of another server", "", otherFirst + " - central-gone",
       "The server at " + address + " answers with server id '" + id +
           "', but this sandbox mirrors the central server 'central-gone'",
       "Start the sandbox's central server at " + address + " again"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(set(own, c.ownRecord));
    ASSERT_NO_FATAL_FAILURE(set(perAddress, c.addressRecord));
    const QString text = QXSandboxExecutor::otherCentralText(Sandbox());
    ASSERT_NO_FATAL_FAILURE(set(perAddress, ""));
    ASSERT_NO_FATAL_FAILURE(set(own, was));
    if (c.says.empty()) {
      EXPECT_EQ(text, QString());
    } else {
      EXPECT_TRUE(text.startsWith(QString::fromStdString(c.says))) << Str(text);
      EXPECT_TRUE(text.contains("nothing was copied either way")) << Str(text);
      EXPECT_TRUE(text.contains(QString::fromStdString(c.cure))) << Str(text);
    }
  }
}

// What the broker prints for "list -e" is what the checked-in listing of
// the parser's tests holds: its second block, with that block's root and
// ports in place of the sandbox's.
TEST_F(WizardSandboxTest, TheBrokersListingIsTheParsersFixture) {
  const QByteArray fixture = TestData("list-e.txt");
  const int second = fixture.indexOf("\n\n") + 2;
  ASSERT_GT(second, 1);
  const std::string block = fixture.mid(second).toStdString();
  ASSERT_NE(block.find("/h/b/.qxsandbox/"), std::string::npos) << block;

  QProcess broker;
  broker.start(Platform::QXSandboxPath(), {"list", "-e"});
  ASSERT_TRUE(broker.waitForFinished(30000));
  EXPECT_EQ(broker.exitCode(), 0);
  std::string printed = broker.readAllStandardOutput().toStdString();
  printed += broker.readAllStandardError().toStdString();
  const SandboxInfo s = Sandbox();
  printed = Replaced(printed, Str(s.root) + "/", "/h/b/.qxsandbox/");
  printed = Replaced(printed, "localhost:" + std::to_string(s.brokerPort) + "\n", "localhost:1669\n");
  printed = Replaced(printed, "localhost:" + std::to_string(s.qxdPort) + "\n", "localhost:1670\n");
  EXPECT_EQ(printed, block);
}

// Server steps through the broker port: a copy of a central path that is
// not there does not stop the other steps, but the run fails at its end,
// naming the path, as the sandbox lacks what was chosen.
TEST_F(WizardSandboxTest, TheStepDialogFailsNamingAnEmptyCentralPathAfterTheOtherSteps) {
  ASSERT_NO_FATAL_FAILURE(EnsureRemote());
  const auto step = [](const QString& label, const QString& command, const QStringList& args) {
    CommandStep::ServerCommand c;
    c.port = BrokerPort();
    c.user = "alice";
    c.client = "alice-ws";
    c.command = command;
    c.args = args;
    return CommandStep::Server(label, c);
  };
  const QList<QStringList> steps = {
      step("Scheduling...", "counter", {"-f", "wizard_one", "1"}),
      step("Counting...", "counter", {"-f", "wizard_two", "2"}),
      step("Counting...", "counter", {"-f", "wizard_three", "3"}),
      step("Integrating //depot/x/...", "copy", {"//remote/depot/x/...", "//streams/x/depot/x/..."}),
      step("Counting...", "counter", {"-f", "wizard_five", "5"}),
      step("Counting...", "counter", {"-f", "wizard_six", "6"}),
  };
  UISandboxConfigExecuteDialog dialog;
  dialog.init(steps, {}, Sandbox().root, BrokerPort(), "");
  int result = 0;
  QStringList texts;
  {
    Boxes boxes;
    result = dialog.exec();
    texts = boxes.texts;
  }
  EXPECT_EQ(result, QDialog::Rejected);
  EXPECT_EQ(texts, QStringList{"These folders were not copied into the sandbox:\nStep 4 of 6: Integrating "
                               "//depot/x/...: Depot path '//remote/depot/x/...' does not exist, or is empty."});
  for (const char* counter : {"wizard_one", "wizard_five", "wizard_six"})
    EXPECT_NE(ViaSandbox({"counter", counter}).out, "0\n") << counter;
  EXPECT_EQ(ViaSandbox({"counter", "wizard_six"}).out, "6\n");
  EXPECT_EQ(ViaSandbox({"streams", "//streams/x"}).out, "");

  Op::Configuration config;
  QString error;
  ASSERT_TRUE(dialog.getSandboxConfig(config, error)) << Str(error);
  EXPECT_EQ(config.port(), BrokerPort());
  EXPECT_EQ(config.charset(), "");
  EXPECT_EQ(config.user(), "alice");
  EXPECT_EQ(config.client(), "alice-ws");
}

}  // namespace

// Running the broker program: listing, finding, starting and restarting
// sandboxes through the stand-in broker, the failure classes, and the two
// sandbox path functions.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QVariant>

#include "desktop/core/util/platform.h"
#include "desktop/sandboxconfig/qxsandboxexecutor.h"
#include "desktop/settings/platform.h"
#include "desktop/sandboxconfig/storesandboxexecutor.h"
#include "sandbox/errorcodes.h"
#include "sandbox/msgbroker.h"
#include "support/error.h"
#include "tests/desktop/sandboxconfig/testutil_sandboxconfig.h"

namespace {

const char kBlockA[] =
    "info: \n... root /h/a/.qxsandbox/\n... brokerPort localhost:1667\n... qxdport "
    "localhost:1668\n318780418 (ES_BROKER 2 E_INFO EV_NONE 3)\n";
const char kBlockX[] =
    "info: \n... root /h/x/.qxsandbox\n... brokerPort localhost:x\n... qxdport "
    "localhost:1670\n318780418 (ES_BROKER 2 E_INFO EV_NONE 3)\n";

// Builds a record that a test passes in or expects. A port of 0 is what the listing tests expect
// where the broker gave none, or one that is no number.
SandboxInfo Info(const char* root, int broker, int qxd) {
  SandboxInfo s;
  s.root = root;
  s.brokerPort = broker;
  s.qxdPort = qxd;
  return s;
}

// A record opens at an info line that has nothing but spaces around it, and closes at an empty
// line or at the end of the output. The lines in between are optional: a record without a root or
// without ports is still returned.
TEST(SandboxListing, ReadsEveryBlockThatEndsOrClosesTheOutput) {
  struct Case {
    const char* name;
    QByteArray output;
    QList<SandboxInfo> expected;
  };
  // kBlockA writes this root with a slash at its end; the listing returns it without.
  const SandboxInfo a = Info("/h/a/.qxsandbox", 1667, 1668);
  const SandboxInfo x = Info("/h/x/.qxsandbox", 0, 1670);
  // Without an empty line between blocks the second info line starts over and the first record is
  // lost, so kBlockA directly followed by kBlockX yields x alone. With tagged lines outside a
  // record, the root before info is ignored, and the bare info that ends the output still gives
  // one default record.
  const Case cases[] = {
      {"checked-in fixture", TestData("list-e.txt"),
       {a, Info("/h/b/.qxsandbox", 1669, 1670)}},
      {"two blocks, a broker port that is no number", QByteArray(kBlockA) + "\n" + kBlockX + "\n",
       {a, x}},
      {"no empty line between them", QByteArray(kBlockA) + kBlockX + "\n", {x}},
      {"last block without an empty line", QByteArray(kBlockA) + "\n" + kBlockX, {a, x}},
      {"info with more text opens nothing", "info: extra\n... root /h/a\n\n", {}},
      {"info between blanks opens a record", "  info:  \n... root /h/c\n", {Info("/h/c", 0, 0)}},
      {"a broker port without localhost", "info:\n... brokerPort 1667\n... qxdport localhost:9\n",
       {Info("", 0, 9)}},
      {"tagged lines outside a record", "... root /h/a\n\ninfo:\n", {SandboxInfo()}},
      {"empty output", "", {}},
  };
  for (const Case& c : cases) {
    StubBroker broker;
    broker.prints(c.output);
    // The list starts with an entry because results are appended: a call that cleared it first
    // would lose /kept.
    QList<SandboxInfo> list{Info("/kept", 1, 2)};
    SBError error;
    EXPECT_TRUE(QXSandboxExecutor::sandboxes(broker.program(), list, error))
        << c.name << ": " << error.message.toStdString();
    EXPECT_EQ(list, QList<SandboxInfo>{Info("/kept", 1, 2)} + c.expected) << c.name;
    EXPECT_EQ(broker.runs(), QStringList{"list -e"}) << c.name;
  }
}

// The fixture is what the broker prints for its list message in its
// detailed form: the severity word, the message, then its code line.
TEST(SandboxListing, TheFixtureHasTheBrokersListMessageAndCodeLine) {
  QByteArray expected;
  // Only the second root ends in a slash, and the fixture holds it that way, though the listing
  // test above expects the same root without it.
  for (const auto& s : {Info("/h/a/.qxsandbox", 1667, 1668), Info("/h/b/.qxsandbox/", 1669, 1670)}) {
    Error e;
    const QByteArray root = s.root.toUtf8();
    const QByteArray broker = "localhost:" + QByteArray::number(s.brokerPort);
    const QByteArray qxd = "localhost:" + QByteArray::number(s.qxdPort);
    // The values fill the message in the order they are streamed: root, broker port, qxd port. The
    // ports need their localhost: prefix, since the reader takes a bare 1667 as 0.
    e.Set(MsgBroker::SandboxDetail) << root.constData() << broker.constData() << qxd.constData();
    StrBuf text;
    e.Fmt(text);
    expected += "info: " + QByteArray(text.Text()) + "\n" +
                QByteArray::fromStdString(API::ErrorCodeText(MsgBroker::SandboxDetail.code)) +
                "\n\n";
  }
  EXPECT_EQ(TestData("list-e.txt"), expected);
}

// The three paths fail for different reasons: nothing is there, a newly created file has no
// execute permission, and a folder is no program even though its execute bits are set. All three
// executor calls give the same text, sandboxes() through SBError and the other two through a
// string.
TEST(SandboxListing, AMissingOrNonExecutableProgramIsNotRun) {
  StubBroker broker;
  const QString plain = broker.folder() + "/plain";
  QFile f(plain);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  for (const QString& program : {broker.folder() + "/absent", plain, broker.folder()}) {
    QList<SandboxInfo> list;
    SBError error;
    EXPECT_FALSE(QXSandboxExecutor::sandboxes(program, list, error));
    EXPECT_EQ(error.code, SBError::BrokerUnusable);
    EXPECT_EQ(error.message, "The Vostrell Sandbox application not found in the expected location: " +
                                 program + ". Please re-install.");
    QString text;
    EXPECT_FALSE(QXSandboxExecutor::test(program, Info("/h/a", 1, 2), text));
    EXPECT_EQ(text, error.message);
    EXPECT_FALSE(QXSandboxExecutor::restartDetached(program, "/h/a", text));
    EXPECT_EQ(text, error.message);
  }
  EXPECT_TRUE(broker.runs().isEmpty());
}

// No broker beside this program: the text names the folder it was looked for in.
TEST(SandboxListing, AMissingBrokerNamesTheFolderItWasLookedFor) {
  QTemporaryDir empty;
  // QXSandboxPath() depends on this override, so it is set before the call and cleared before
  // another test can ask for a path. The message then names the folder alone, whereas a program
  // path passed in directly is named in full.
  Platform::SetApplicationDirPathForTesting(empty.path());
  QList<SandboxInfo> list;
  SBError error;
  EXPECT_FALSE(QXSandboxExecutor::sandboxes(Platform::QXSandboxPath(), list, error));
  Platform::SetApplicationDirPathForTesting(QString());
  EXPECT_EQ(error.message, "The Vostrell Sandbox application not found in the expected location: " +
                               empty.path() + ". Please re-install.");
}

// The words arrive on standard output and the code line on standard error; only the words reach
// the message, with their line end kept. A failure without any output is still RequestFailed but
// has an empty message, so a caller cannot count on having text to show.
TEST(SandboxListing, AFailedListIsClassedByTheBrokersCode) {
  struct Case {
    int exit;
    QByteArray out, err;
    int code;
    QString message;
  };
  const Case cases[] = {
      {255, "error: qxsandbox-qxd not found.\n", "805385537 (ES_BROKER 321 E_FAILED EV_USAGE 0)\n",
       SBError::BrokerUnusable, "error: qxsandbox-qxd not found.\n"},
      {1, "error: Cannot read the sandbox list.\n", "285226185 (ES_BROKER 201 E_INFO EV_NONE 1)\n",
       SBError::RequestFailed, "error: Cannot read the sandbox list.\n"},
      {1, "", "", SBError::RequestFailed, ""},
  };
  for (const Case& c : cases) {
    StubBroker broker;
    broker.prints(c.out, c.err);
    broker.exits(c.exit);
    QList<SandboxInfo> list;
    SBError error;
    EXPECT_FALSE(QXSandboxExecutor::sandboxes(broker.program(), list, error));
    EXPECT_EQ(error.code, c.code) << c.out.constData();
    EXPECT_EQ(error.message, c.message);
    EXPECT_TRUE(list.isEmpty());
  }
}

TEST(SandboxListing, AHungListIsKilledAfterItsLimit) {
  QXSandboxExecutor::Limits l;
  l.listMs = 2000;
  ScopedLimits shorter(l);
  StubBroker broker;
  broker.sleeps(30);
  QList<SandboxInfo> list;
  SBError error;
  QElapsedTimer clock;
  clock.start();
  EXPECT_FALSE(QXSandboxExecutor::sandboxes(broker.program(), list, error));
  // Ten seconds give a slow machine room beyond the 2 s limit yet stay well below the 30 s sleep,
  // so passing means the call gave up instead of waiting for the broker to finish.
  EXPECT_LT(clock.elapsed(), 10000);
  EXPECT_EQ(error.code, SBError::RequestFailed);
  EXPECT_EQ(error.message,
            "Vostrell Sandbox application might be hung (\"list\" command has not completed).");
  // A hung list is not tried again, and its process must not be left sleeping behind the call.
  EXPECT_EQ(broker.runs().size(), 1);
  EXPECT_TRUE(broker.allEnded());
}

// The return value tells whether the sandbox runs, not whether the broker succeeded. Exit 255 with
// the already-running code at the start of a line counts as running, yet the error text is filled
// in as well, so a caller must go by the return value and not by an empty text.
TEST(SandboxStart, EndsRunningEvenWhenItRanAlready) {
  struct Case {
    int exit;
    QByteArray out;
    bool running;
    QString error;
  };
  const QByteArray already = "error: QXSandbox already running on port: 1667\n285225985 (ES_BROKER 1 E_INFO EV_NONE 1)\n";
  const Case cases[] = {
      {0, "", true, ""},
      // The user reads the words; a line of a message code alone goes.
      {255, already, true, "error: QXSandbox already running on port: 1667"},
      // The code must stand at the start of a line.
      {1, "error: see 285225985 (ES_BROKER 1 E_INFO EV_NONE 1)\n", false,
       "error: see 285225985 (ES_BROKER 1 E_INFO EV_NONE 1)"},
      {1, "error: Cannot lock the sandbox.\n", false, "error: Cannot lock the sandbox."},
      {1, "error: The port 1667 is already in use.\n824259910 (ES_BROKER 326 E_FAILED EV_FAULT 1)\n", false,
       "error: The port 1667 is already in use."},
  };
  for (const Case& c : cases) {
    StubBroker broker;
    broker.prints(c.out);
    broker.exits(c.exit);
    QString error;
    EXPECT_EQ(QXSandboxExecutor::test(broker.program(), Info("/h/my sandbox", 1667, 1668), error),
              c.running)
        << c.out.constData();
    // After exit 0 the text is not compared, so the empty string in that case is no promise about
    // what a success leaves in it.
    if (c.exit != 0) {
      EXPECT_EQ(error, c.error);
    }
    // Only the root goes to the broker; the record's ports 1667 and 1668 play no part in the
    // command.
    EXPECT_EQ(broker.runs(), QStringList{"start -e -r /h/my sandbox"});
  }
}

// The limit shortened here is runMs, where the hung list shortens listMs: the two waits are
// bounded separately.
TEST(SandboxStart, AHungStartIsReported) {
  QXSandboxExecutor::Limits l;
  l.runMs = 2000;
  ScopedLimits shorter(l);
  StubBroker broker;
  broker.sleeps(30);
  QString error;
  EXPECT_FALSE(QXSandboxExecutor::test(broker.program(), Info("/h/a", 1, 2), error));
  EXPECT_EQ(error, "Vostrell Sandbox application might be hung (\"start\" command has not completed).");
  EXPECT_TRUE(broker.allEnded());
}

// The detached start outlives the wizard, whose standard output is the
// answer the calling program reads: the broker must not write there.
TEST(SandboxStart, ARestartStopsThenStartsDetachedWhateverTheStopSaid) {
  for (int stopExit : {0, 1}) {
    StubBroker broker;
    broker.prints("error: not running\n");
    broker.exits(stopExit);
    const QString captured = broker.folder() + "/our-stdout";
    // Buffered test output has to be written out before descriptor 1 changes, or it would land in
    // the captured file and spoil the check that the file is empty.
    fflush(stdout);
    const int saved = dup(1);
    const int file = open(QFile::encodeName(captured).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    // From here on a child process inherits the file as its standard output. No ASSERT may stand
    // between this line and the dup2 that restores the descriptor, since its early return would
    // leave the test program writing into the file.
    dup2(file, 1);
    QString error;
    const bool restarted = QXSandboxExecutor::restartDetached(broker.program(), "/h/a", error);
    // The detached start runs on by itself; wait (bounded) for its end.
    QElapsedTimer clock;
    clock.start();
    while ((broker.runs().size() < 2 || !broker.allEnded()) && clock.elapsed() < 60000) usleep(20000);
    // Anything this process buffered in the meantime goes to the file too, so the check for
    // emptiness covers it.
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    close(file);
    EXPECT_TRUE(restarted);
    // A failed stop does not keep the start from running or the call from returning true; its
    // words are handed over in error, line end included.
    if (stopExit) {
      EXPECT_EQ(error, "error: not running\n");
    }
    EXPECT_EQ(broker.runs(), QStringList({"stop -r /h/a", "start -r /h/a"}));
    QFile out(captured);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), QByteArray());
  }
}

// Roots are compared by the rules of the current platform ID: /home/Ann and /home/ann differ under
// the one the test starts with and are the same folder under MacID. The port lookup compares
// broker ports.
TEST(SandboxLookup, FindsByRootAsLocalFilesCompareAndByPort) {
  StubBroker broker;
  broker.prints("info:\n... root /home/ann/.qxsandbox\n... brokerPort localhost:1667\n\n"
                "info:\n... root /home/bob/.qxsandbox\n... brokerPort localhost:1668\n");
  SandboxInfo info;
  SBError error;
  EXPECT_FALSE(QXSandboxExecutor::sandboxByLocation(broker.program(), "/home/Ann/.qxsandbox", info,
                                                    error));
  EXPECT_EQ(error.code, SBError::RequestFailed);
  EXPECT_EQ(error.message, "The specified qxsandbox location /home/Ann/.qxsandbox does not exist.");

  Platform::SetIDForTesting(Platform::MacID);
  const bool found =
      QXSandboxExecutor::sandboxByLocation(broker.program(), "/home/Ann/.qxsandbox", info, error);
  Platform::ResetIDForTesting();
  EXPECT_TRUE(found) << error.message.toStdString();
  // The record has the broker's spelling of the root, not the one asked for, and a qxd port of 0
  // because its block has no such line.
  EXPECT_EQ(info, Info("/home/ann/.qxsandbox", 1667, 0));

  EXPECT_TRUE(QXSandboxExecutor::sandboxByPort(broker.program(), 1668, info, error));
  EXPECT_EQ(info.root, "/home/bob/.qxsandbox");
  // Neither block has port 1669. A lookup without a match is RequestFailed, which a failed list
  // can be too, so only the message tells them apart.
  EXPECT_FALSE(QXSandboxExecutor::sandboxByPort(broker.program(), 1669, info, error));
  EXPECT_EQ(error.code, SBError::RequestFailed);
  EXPECT_EQ(error.message, "The specified qxsandbox port 1669 does not exist.");
}

// Here the code line follows the words on standard output; it is still recognized, and cut from
// the message. The lookup hands on the listing's error instead of claiming that the port does not
// exist.
TEST(SandboxLookup, AFailedListingIsPassedOn) {
  StubBroker broker;
  broker.prints("error: qxsandbox-qxd not found.\n805385537 (ES_BROKER 321 E_FAILED EV_USAGE 0)\n");
  broker.exits(255);
  SandboxInfo info;
  SBError error;
  EXPECT_FALSE(QXSandboxExecutor::sandboxByPort(broker.program(), 1667, info, error));
  EXPECT_EQ(error.code, SBError::BrokerUnusable);
  EXPECT_EQ(error.message, "error: qxsandbox-qxd not found.\n");
}

// The object store's way in: find the sandbox at a port, then make sure
// it runs.
TEST(SandboxLookup, TheStoreFindsAndStartsTheSandboxAtAPort) {
  StubBroker broker;
  broker.prints("info:\n... root /home/ann/.qxsandbox\n... brokerPort localhost:1667\n");
  StoreSandboxExecutor executor;
  // The executor is a local object, so the previous instance must be back before this function
  // returns, or the shared pointer would dangle. The results wait in variables until then, with no
  // ASSERT in between that could return early.
  Obj::SandboxExecutor* previous = Obj::SandboxExecutor::SetInstance(&executor);
  Obj::SandboxRecord record;
  const bool none = Obj::SandboxExecutor::Instance()->sandboxByPort(broker.program(), 1668, &record);
  const bool found = Obj::SandboxExecutor::Instance()->sandboxByPort(broker.program(), 1667, &record);
  QString error;
  const bool started = Obj::SandboxExecutor::Instance()->start(broker.program(), record, &error);
  broker.prints("error: Cannot lock the sandbox.\n");
  broker.exits(1);
  const bool failed = !Obj::SandboxExecutor::Instance()->start(broker.program(), record, &error);
  Obj::SandboxExecutor::SetInstance(previous);
  EXPECT_FALSE(none);
  EXPECT_TRUE(found);
  EXPECT_EQ(record.root, "/home/ann/.qxsandbox");
  EXPECT_EQ(record.port, 1667);
  EXPECT_TRUE(started);
  EXPECT_TRUE(failed);
  EXPECT_EQ(error, "error: Cannot lock the sandbox.");
  // Each lookup runs a list of its own, even the one that finds nothing, while a start from a
  // record needs no further list.
  EXPECT_EQ(broker.runs(), QStringList({"list -e", "list -e", "start -e -r /home/ann/.qxsandbox",
                                        "start -e -r /home/ann/.qxsandbox"}));
}

// The root is the workspace's parent folder plus .qxsandbox: /home/ann/ws/ loses its slash, then
// ws gives way to .qxsandbox. A path that already ends in .qxsandbox comes back unchanged, and
// a/../ws is resolved first, so that the parent is /home/ann.
TEST(SandboxPaths, TheRootLivesBesideTheWorkspace) {
  struct Case {
    const char* in;
    const char* root;
  };
  const Case cases[] = {{"/home/ann/ws/", "/home/ann/.qxsandbox"},
                        {"/home/ann/ws", "/home/ann/.qxsandbox"},
                        {"/home/ann/.qxsandbox", "/home/ann/.qxsandbox"},
                        {"/home/ann/a/../ws", "/home/ann/.qxsandbox"}};
  for (const Case& c : cases) {
    EXPECT_EQ(QXSandboxExecutor::qxsandboxRootDirectory(c.in), c.root) << c.in;
    // Applying the function to its own result must change nothing, so a caller may pass either a
    // workspace or a root.
    EXPECT_EQ(QXSandboxExecutor::qxsandboxRootDirectory(QXSandboxExecutor::qxsandboxRootDirectory(c.in)),
              c.root);
  }
  // One trailing slash is taken off and no more: / becomes empty, and /h/a// still ends in a
  // slash.
  EXPECT_EQ(QXSandboxExecutor::cleanSandboxPath("/"), "");
  EXPECT_EQ(QXSandboxExecutor::cleanSandboxPath(""), "");
  EXPECT_EQ(QXSandboxExecutor::cleanSandboxPath("/h/a//"), "/h/a/");

  // Under WindowsID the result has backslashes whether the input had them or forward slashes. Both
  // values are taken before the ID is reset, as the conversion depends on it.
  Platform::SetIDForTesting(Platform::WindowsID);
  const QString windows = QXSandboxExecutor::cleanSandboxPath("c:/h/a/");
  const QString windowsRoot = QXSandboxExecutor::qxsandboxRootDirectory("c:\\h\\ws\\");
  Platform::ResetIDForTesting();
  EXPECT_EQ(windows, "c:\\h\\a");
  EXPECT_EQ(windowsRoot, "c:\\h\\.qxsandbox");
}

// A lookup by name at run time gives 0 for a name that is not registered, so equality with the
// type's own id shows that code knowing only the string can find the record type.
TEST(SandboxInfoType, TravelsInAVariantUnderItsName) {
  QXSandboxExecutor::limits();
  EXPECT_EQ(QMetaType::type("SandboxInfo"), qMetaTypeId<SandboxInfo>());
  const QVariant v = QVariant::fromValue(Info("/h/a", 1, 2));
  EXPECT_EQ(v.value<SandboxInfo>(), Info("/h/a", 1, 2));
}

}  // namespace

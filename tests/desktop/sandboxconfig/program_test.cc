// qxsandbox-config's start-up: the built program as a child for "-h",
// "-help" and "-V", and in this process on the stand-in broker for the
// wizard's start, its cancel, the exit codes, what is printed, the image
// resources and the settings folder.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include "desktop/obj/sandboxexecutor.h"
#include "desktop/sandboxconfig/sandboxconfigprogram.h"
#include "desktop/sandboxconfig/uisandboxconfigurationwizard.h"
#include "desktop/settings/platform.h"
#include "desktop/settings/xmlmanager.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/sandboxconfig/testutil_sandboxconfig.h"
#include "tests/support/scratch_dir.h"

namespace {

const char kUsage[] =
    "Usage: %1 [options] [arg]\n"
    "\n"
    "Options:\n"
    "    -d location (Sets qxsandbox location)\n"
    "    -p port     (Sets qxsandboxPort)\n"
    "    -u user     (Sets qxsandboxUser)\n"
    "    -C charset  (Sets qxsandboxCharset)\n"
    "\n"
    "If a non-existent sandbox is specified\n"
    "    -p port     (Sets qxPort)\n"
    "    -u user     (Sets qxUser)\n"
    "    -c client   (Sets qxClient)\n"
    "    -S Stream   (Sets qxStream)\n"
    "    -C charset  (Sets qxsandboxCharset)\n"
    "\n"
    "-V   (Displays the client version number)\n"
    "-h or -help   (Displays this message)\n"
    "\n";

QString BuildDir() { return qEnvironmentVariable("QX_BUILD_DIR"); }

// The built program in a folder of its own beside the stand-in broker and
// the image resources, as an installation would hold them.
class ProgramFolder {
 public:
  ProgramFolder() : dir(BuildDir() + "/sandboxconfig-program-XXXXXX") {
    const QString built = BuildDir() + "/programs/qxsandbox-config";
    // The program finds its siblings from its own path, which a symbolic
    // link would not move: a hard link, else a copy.
    if (::link(QFile::encodeName(built).constData(), QFile::encodeName(program()).constData()) != 0) {
      EXPECT_TRUE(QFile::copy(built, program()));
    }
    EXPECT_TRUE(QFile::link(BuildDir() + "/programs/images.rcc", dir.filePath("images.rcc")));
    EXPECT_TRUE(QFile::link(QStringLiteral(STUB_BROKER_PROGRAM), dir.filePath("qxsandbox")));
  }
  QString program() const { return dir.filePath("qxsandbox-config"); }

  struct Run {
    int code = -100;
    QByteArray out;
    QByteArray err;
  };
  // Without display, the program has no screen to reach, as on a headless
  // machine; with x11 set, DISPLAY names that X display instead.
  // The program started, on that X display when x11 is given.
  void start(QProcess& p, const QStringList& args, bool display = true, const QString& x11 = QString()) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (display) {
      env.insert("QT_QPA_PLATFORM", "offscreen");
    } else {
      for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) env.remove(name);
      if (!x11.isEmpty()) env.insert("DISPLAY", x11);
    }
    env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
    // Qt's offscreen platform leaves its screen behind at exit. On a real X
    // server the keymap library hands strndup a buffer without a terminator,
    // which strict string checks take for an overflow (as qx-xvfb-run says).
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0" +
                                   (x11.isEmpty() ? QString() : QStringLiteral(":strict_string_checks=0")));
    p.setProcessEnvironment(env);
    p.start(program(), args);
  }
  Run run(const QStringList& args, bool display = true, const QString& x11 = QString()) const {
    QProcess p;
    start(p, args, display, x11);
    Run r;
    if (!p.waitForFinished(120000)) {
      p.kill();
      p.waitForFinished();
      ADD_FAILURE() << "the program did not end: " << Str(args.join(' '));
      return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -200;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
  }

 private:
  QTemporaryDir dir;
};

TEST(SandboxConfigProgramTest, HelpAndVersionPrintAndExitWithoutAWindow) {
  ProgramFolder folder;
  for (const char* option : {"-h", "-help"}) {
    SCOPED_TRACE(option);
    const ProgramFolder::Run r = folder.run({option}, false);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(QString::fromUtf8(r.out), QString::fromLatin1(kUsage).arg(folder.program()));
  }
  const ProgramFolder::Run r = folder.run({"-V"}, false);
  EXPECT_EQ(r.code, 0);
  const QStringList lines = QString::fromUtf8(r.out).split('\n');
  ASSERT_EQ(lines.size(), 5) << r.out.toStdString();
  EXPECT_EQ(lines.at(0), "QXSandboxConfig - The Vostrell Sandbox Config");
  EXPECT_TRUE(lines.at(1).startsWith("Copyright 1995-")) << Str(lines.at(1));
  EXPECT_TRUE(lines.at(3).startsWith("Rev. QXSandboxConfig/")) << Str(lines.at(3));
  EXPECT_GT(lines.at(3).size(), QString("Rev. QXSandboxConfig/").size());
  EXPECT_EQ(lines.at(4), "");
}

// Without a display and without "-h" or "-V", one line says what is
// missing and the program exits with 255 instead of aborting.
TEST(SandboxConfigProgramTest, NoDisplayIsOneLineAndExitCode255) {
  ProgramFolder folder;
  // No display named, and one named that nothing serves.
  QString unserved;
  for (int n = 4242; unserved.isEmpty(); ++n)
    if (!QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))) unserved = QStringLiteral(":%1").arg(n);
  for (const QString& x11 : {QString(), unserved})
  for (const QStringList& args : {QStringList{}, QStringList{"-p", "1666", "-u", "dev"}, QStringList{"-a"}}) {
    SCOPED_TRACE(Str(x11 + " " + args.join(' ')));
    const ProgramFolder::Run r = folder.run(args, false, x11);
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.out, QByteArray());
    // Set DISPLAY is no advice when it is set.
    EXPECT_EQ(QString::fromLocal8Bit(r.err),
              x11.isEmpty() ? "qxsandbox-config needs a display to show its window: set DISPLAY, or run it under "
                              "xvfb-run.\n"
                            : "qxsandbox-config cannot reach the display " + x11 +
                                  " that DISPLAY names: start it, name another, or run the program under "
                                  "xvfb-run.\n");
  }
}

// The X server goes away while the wizard's window is up: the program ends
// as a failure, with 255, not with the platform plugin's 1.
TEST(SandboxConfigProgramTest, AnXServerThatDiesEndsTheProgramWith255) {
  ProgramFolder folder;
  // The X server picks a free display itself and names it once it serves
  // it: a number picked here could be taken by another run meanwhile.
  QProcess server;
  server.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
  ASSERT_TRUE(server.waitForStarted(30000));
  ASSERT_TRUE(QxTest::WaitUntil([&] { return server.canReadLine() || server.state() != QProcess::Running; }, 30000));
  const QString x11 = QStringLiteral(":%1").arg(QString::fromLatin1(server.readLine()).trimmed());
  ASSERT_NE(x11, QStringLiteral(":")) << server.readAllStandardError().constData();
  QProcess program;
  folder.start(program, {}, false, x11);
  // Until the window is there, as the X server lists its windows.
  const bool shown = QxTest::WaitUntil(
      [&] {
        QProcess list;
        list.start("xwininfo", {"-display", x11, "-root", "-children"});
        return list.waitForFinished(10000) && list.readAllStandardOutput().contains("Sandbox Configuration");
      },
      120000);
  server.kill();
  server.waitForFinished(30000);
  const bool ended = program.waitForFinished(60000);
  if (!ended) program.kill();
  ASSERT_TRUE(shown) << program.readAllStandardError().constData();
  ASSERT_TRUE(ended);
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 255) << program.readAllStandardError().constData();
  EXPECT_EQ(program.readAllStandardOutput(), QByteArray());
}

// The program's steps in this process, its broker the stand-in and its
// settings under a home of the case's own.
class InProcessTest : public GuiTest::PrefsTest {
 protected:
  void SetUp() override {
    GuiTest::PrefsTest::SetUp();
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    Platform::SetApplicationDirPathForTesting(broker.folder());
  }
  void TearDown() override {
    Platform::SetApplicationDirPathForTesting(QString());
    Obj::SandboxExecutor::SetInstance(nullptr);
    XMLManager::setConfigDir(QString());
    qInstallMessageHandler(nullptr);
    GuiTest::PrefsTest::TearDown();
  }
  void withImages() {
    ASSERT_TRUE(QFile::link(BuildDir() + "/programs/images.rcc", broker.folder() + "/images.rcc"));
  }

  struct Outcome {
    int code;
    QByteArray out;
    bool wizardShown;
    QStringList boxes;
  };
  // Runs the program; the wizard, once it shows, is cancelled.
  Outcome run(const QStringList& args) {
    Outcome o{-100, {}, false, {}};
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* wizard = qobject_cast<UISandboxConfigurationWizard*>(w);
        if (wizard && wizard->isVisible() && !QApplication::activeModalWidget()) {
          o.wizardShown = true;
          wizard->reject();
        }
      }
    });
    closer.start(50);
    GuiTest::ModalWatch boxes([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      o.boxes << (box ? box->text() : QString::fromLatin1(modal->metaObject()->className()));
      static_cast<QDialog*>(modal)->accept();
    });
    QBuffer out(&o.out);
    out.open(QIODevice::WriteOnly);
    o.code = SandboxConfigProgram::Run(QStringList{"qxsandbox-config"} + args, out);
    return o;
  }

  QTemporaryDir config;
  EnvGuard env{{"XDG_CONFIG_HOME"}};
  StubBroker broker;
};

TEST_F(InProcessTest, ACancelledWizardExitsWith255OrWithZeroAfterA) {
  ASSERT_NO_FATAL_FAILURE(withImages());
  struct Case {
    const char* name;
    QStringList args;
    int code;
    bool shown;
  } cases[] = {
      // Only the first argument can ask for the usage.
      {"-h later", {"-p", "1666", "-h"}, -1, true},
      {"cancel", {"-p", "1666"}, -1, true},
      {"cancel after -a", {"-a", "-p", "1666"}, 0, true},
      {"-help later", {"-p", "1666", "-help"}, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = run(c.args);
    EXPECT_EQ(o.code, c.code);
    EXPECT_EQ(o.wizardShown, c.shown);
    EXPECT_EQ(o.out, QByteArray());
    EXPECT_EQ(o.boxes, QStringList());
  }
}

TEST_F(InProcessTest, AWizardThatCannotStartShowsOneBoxAndOpensNoWindow) {
  ASSERT_NO_FATAL_FAILURE(withImages());
  const QString nowhere = config.filePath("nowhere/.qxsandbox");
  const QString box = "The specified qxsandbox location " + nowhere + " does not exist.";
  for (const bool alternative : {false, true}) {
    SCOPED_TRACE(alternative);
    const Outcome o = run(alternative ? QStringList{"-a", "-d", nowhere} : QStringList{"-d", nowhere});
    EXPECT_EQ(o.code, alternative ? 0 : -1);
    EXPECT_FALSE(o.wizardShown);
    EXPECT_EQ(o.boxes, QStringList{box});
    EXPECT_EQ(o.out, QByteArray());
  }
}

// A folder that is there but holds no sandbox the broker lists is named
// for what it is in the broker's words: what "qxsandbox start -n" says a
// start would say (its code lines dropped); nothing else is run on it. A
// start that would go on (a move it follows) is told how; one the broker
// refuses (a copy, none there) is its refusal alone; one it would say
// nothing of is no sandbox it lists.
TEST_F(InProcessTest, AnExistingFolderThatIsNoListedSandboxIsNamedInTheBrokersWords) {
  ASSERT_NO_FATAL_FAILURE(withImages());
  const QString original = config.filePath("original/.qxsandbox");
  ASSERT_TRUE(QDir().mkpath(original));
  broker.prints(("info:\n... root " + original + "\n... brokerPort localhost:1667\n").toUtf8());
  const struct {
    const char* name;
    int exit;
    QByteArray says;  // by "start -n -e"
    QString box;      // %1: the folder
  } cases[] = {
      {"followed", 0, "285230057 (ES_BROKER 953 E_INFO EV_NONE 2)\nThe sandbox made in /a is now in here.\n",
       "The sandbox made in /a is now in here.\nStart it once with 'qxsandbox start -r %1', then edit it here."},
      {"refused", 1, "805323704 (ES_BROKER 952 E_FAILED EV_USAGE 2)\nA copy of /a.\n", "A copy of /a."},
      {"silent", 0, "", "The specified qxsandbox location %1 is not a sandbox: qxsandbox lists none there."},
      {"refused silently", 1, "", "The specified qxsandbox location %1 is not a sandbox: qxsandbox lists none there."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString folder = config.filePath(QString(c.name) + "/.qxsandbox");
    ASSERT_TRUE(QDir().mkpath(folder));
    broker.failsOn("start", c.exit, c.says);
    const int before = broker.runs().size();
    const Outcome o = run({"-d", folder});
    EXPECT_EQ(o.code, -1);
    EXPECT_FALSE(o.wizardShown);
    EXPECT_EQ(o.boxes, QStringList{c.box.arg(folder)});
    EXPECT_EQ(broker.runs().mid(before), (QStringList{"list -e", "start -n -e -r " + folder}));
  }
}

QStringList* qtMessages = nullptr;

void KeepQtMessage(QtMsgType, const QMessageLogContext&, const QString& text) {
  if (qtMessages) *qtMessages << text;
}

// Without the image file beside it the compiled-in images serve: the
// wizard opens without a word about them.
TEST_F(InProcessTest, WithoutTheImageFileTheCompiledInImagesServeSilently) {
  // Not a word from Qt either, such as of an image file of no name.
  QStringList said;
  qtMessages = &said;
  qInstallMessageHandler(KeepQtMessage);
  const Outcome o = run({"-p", "1666"});
  qtMessages = nullptr;
  for (const QString& text : said) EXPECT_FALSE(text.contains("QFSFileEngine")) << Str(text);
  EXPECT_EQ(o.boxes, QStringList());
  EXPECT_TRUE(o.wizardShown);
  EXPECT_EQ(o.code, -1);
  EXPECT_EQ(UISandboxConfigurationWizard::MissingImages(), QStringList());
}

// What is really missing is named, with the file and its folder.
TEST(SandboxConfigResourcesTest, WhatIsMissingIsNamedWithItsFolder) {
  EXPECT_EQ(UISandboxConfigurationWizard::MissingImages({":/wizardQX", ":/no-such-image.png"}),
            QStringList{":/no-such-image.png"});
  EXPECT_EQ(SandboxConfigProgram::ResourceErrorText("/opt/qx/bin/images.rcc"),
            "Error initializing QXSandbox-config.\nUnable to load the resource file images.rcc in the folder /opt/qx/bin.");
}

TEST_F(InProcessTest, TheSettingsFolderIsTheOlderOneOnlyWhileItIsThere) {
  const QString current = config.filePath(SandboxConfigProgram::kSettingsName);
  const QString older = config.filePath(SandboxConfigProgram::kOlderSettingsName);
  EXPECT_EQ(SandboxConfigProgram::SettingsFolder(), current);
  ASSERT_TRUE(QDir().mkpath(older));
  EXPECT_EQ(SandboxConfigProgram::SettingsFolder(), older);
}

TEST(SandboxConfigOptionsTest, PrintsThePairsThatHaveValuesOnOneLineInUtf8) {
  const auto config = [](const QString& port, const QString& user, const QString& client, const QString& charset) {
    Op::Configuration c;
    c.setPort(port);
    c.setUser(user);
    c.setClient(client);
    c.setCharset(charset);
    return c;
  };
  struct Case {
    const char* name;
    Op::Configuration configuration;
    QByteArray printed;
  } cases[] = {
      {"no charset", config("localhost:1667", "dev", "dev_ws", ""), " -p localhost:1667 -u dev -c dev_ws"},
      {"charset", config("localhost:1667", "dev", "dev_ws", "utf8"), " -p localhost:1667 -u dev -c dev_ws -C utf8"},
      {"no client", config("localhost:1667", "dev", "", ""), " -p localhost:1667 -u dev"},
      {"accented user", config("localhost:1667", QString::fromUtf8("Jos\xc3\xa9"), "ws", ""),
       " -p localhost:1667 -u Jos\xc3\xa9 -c ws"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SandboxConfigProgram::Options(c.configuration), c.printed);
  }
}

TEST_F(InProcessTest, TheBrokerIsFoundBesideTheProgramElseInTheConfiguredFolder) {
  EXPECT_EQ(SandboxUtil::getSandboxPath(), broker.folder() + "/qxsandbox");
  Platform::SetApplicationDirPathForTesting(config.path());
  EXPECT_EQ(SandboxUtil::getSandboxPath(), Platform::QXSandboxPath());
  SandboxUtil::setSandboxConfigDirectory(broker.folder());
  EXPECT_EQ(SandboxUtil::getSandboxPath(), broker.folder() + "/qxsandbox");
}

}  // namespace

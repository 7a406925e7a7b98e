#include "desktop/settings/platform.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QMenuBar>
#include <QTemporaryDir>
#include <cstdlib>

#include "desktop/settings/platformlinux.h"
#include "tests/desktop/core/testing/qttest.h"

namespace {

void MakeProgram(const QString& path) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("#!/bin/sh\n");
  f.close();
  ASSERT_TRUE(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

void MakeFile(const QString& path) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("x\n");
}

// Sets an environment variable while it lives and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const QString& value) : name(name), had(qEnvironmentVariableIsSet(name)) {
    old = qgetenv(name);
    qputenv(name, value.toLocal8Bit());
  }
  ~ScopedEnv() {
    if (had)
      qputenv(name, old);
    else
      qunsetenv(name);
  }

 private:
  const char* name;
  bool had;
  QByteArray old;
};

// Points the executable's folder somewhere else while it lives.
struct ScopedAppDir {
  explicit ScopedAppDir(const QString& dir) { Platform::SetApplicationDirPathForTesting(dir); }
  ~ScopedAppDir() { Platform::SetApplicationDirPathForTesting(QString()); }
};

// What the layer would have started.
struct Started {
  QString program;
  QStringList arguments;
  QString dir;
  QProcessEnvironment environment;
};

struct ScopedStarter {
  ScopedStarter() {
    Platform::PlatformLinux::SetStarterForTesting(
        [this](const QString& program, const QStringList& arguments, const QString& dir,
               const QProcessEnvironment& environment) {
          started.push_back({program, arguments, dir, environment});
          return true;
        });
  }
  ~ScopedStarter() { Platform::PlatformLinux::SetStarterForTesting(nullptr); }
  std::vector<Started> started;
};

TEST(PlatformTest, NoModeBeforeSetApplication) {
  EXPECT_EQ(Platform::getAppKey(), -1);
  for (bool running : {Platform::RunningInQXV(), Platform::RunningFromCommandLine(),
                       Platform::RunningInQXMerge(), Platform::RunningInQXAdmin(),
                       Platform::RunningInQXThumb(), Platform::RunningInQXTest()})
    EXPECT_FALSE(running);
  Platform::SetApplication(Platform::QXAdminAppKey);
  EXPECT_TRUE(Platform::RunningInQXAdmin());
  EXPECT_FALSE(Platform::RunningInQXV());
  Platform::SetApplication(Platform::NoAppKey);
}

TEST(PlatformTest, NamesAndVersions) {
  Platform::SetApplicationName("QXSandboxConfig");
  EXPECT_EQ(Platform::LongApplicationName(), "QXSandboxConfig");
  EXPECT_EQ(QCoreApplication::applicationName(), "QXSandboxConfig");
  EXPECT_EQ(QCoreApplication::organizationName(), "Vostrell");
  Platform::SetApplicationName("QXSandboxConfig", "Sandbox Configuration");
  EXPECT_EQ(Platform::ApplicationName(), "QXSandboxConfig");
  EXPECT_EQ(Platform::LongApplicationName(), "Sandbox Configuration");

  EXPECT_EQ(Platform::ApplicationNameAndVersion(), "QXSandboxConfig/LINUX26X86_64/2012.1/490371");
  EXPECT_EQ(Platform::VersionNumber(), 490371);
  EXPECT_EQ(Platform::BuildYear(), "2012");
  EXPECT_TRUE(Platform::BuildDate().startsWith("2012 "));
  EXPECT_TRUE(Platform::BuildDate().endsWith(" 02"));
  const QStringList info = Platform::ApplicationInformation();
  ASSERT_EQ(info.size(), 3);
  EXPECT_EQ(info[0],
            "QXSandboxConfig version:  Sandbox Configuration/LINUX26X86_64/2012.1/490371");
  EXPECT_EQ(info[1], QString("Qt build library:  ") + QT_VERSION_STR);
  EXPECT_EQ(info[2], QString("Qt runtime library:  ") + qVersion());
  EXPECT_TRUE(Platform::ComputerInformation().value(0).startsWith("OS:  "));
}

TEST(PlatformTest, LinuxAnswers) {
  EXPECT_EQ(Platform::ID(), 0);
  EXPECT_TRUE(Platform::AreLocalFilesCaseSensitive());
  EXPECT_EQ(Platform::GetDefaultCharSet(), "utf8");
  EXPECT_TRUE(Platform::IsCommandLineTool("/no/such/program"));
  EXPECT_TRUE(Platform::DefaultApplications().isEmpty());
  EXPECT_TRUE(Platform::AssistantDirectory().isEmpty());
  EXPECT_EQ(Platform::ToShortPath("/a b/c"), "/a b/c");
  EXPECT_FALSE(Platform::DefaultFixedPitchFont().family().isEmpty());
}

TEST(PlatformTest, AcceleratorMarkers) {
  struct Case {
    const char* text;
    const char* bare;
  } cases[] = {{"&File", "File"}, {"a & b&c", "a & bc"}, {"Save &", "Save &"},
               {"Fish && Chips", "Fish & Chips"}, {"&&x", "&x"}, {"plain", "plain"},
               {"", ""}, {"& &", "& &"}};
  for (const Case& c : cases) EXPECT_EQ(Platform::Acc(c.text), QString(c.bare)) << c.text;
}

TEST(PlatformTest, ProcessEnvironmentSetsAndUnsets) {
  qputenv("QX_PLATFORM_TEST_B", "old");
  EXPECT_TRUE(Platform::EnsureProcessEnviroment(
      {{"QX_PLATFORM_TEST_A", "1"}, {"QX_PLATFORM_TEST_B", ""}}));
  EXPECT_EQ(qgetenv("QX_PLATFORM_TEST_A"), "1");
  EXPECT_FALSE(qEnvironmentVariableIsSet("QX_PLATFORM_TEST_B"));
  EXPECT_TRUE(Platform::EnsureProcessEnviroment({}));
  // A name the environment cannot hold.
  EXPECT_FALSE(Platform::EnsureProcessEnviroment({{"BAD=NAME", "1"}}));
  qunsetenv("QX_PLATFORM_TEST_A");
}

TEST(PlatformTest, ApplicationPathsAroundDotApp) {
  QTemporaryDir tmp;
  const QString t = tmp.path();
  ASSERT_TRUE(QDir().mkpath(t + "/Tool.app/Contents"));
  // Without bundles a name that holds ".app" is a name like any other.
  EXPECT_EQ(Platform::getAppFullPath(t + "/Tool.app/Contents/x"), t + "/Tool.app/Contents/x");
  EXPECT_EQ(Platform::getAppFilename(t + "/my.apprunner"), "my.apprunner");
  {
    QxTest::ScopedPlatformID mac(1);
    EXPECT_EQ(Platform::getAppFullPath(t + "/Tool.app/Contents/x"), t + "/Tool");
    EXPECT_EQ(Platform::getAppFilename(t + "/Tool.app"), "Tool");
  }
  EXPECT_EQ(Platform::getAppFullPath(t + "/plain"), t + "/plain");
  EXPECT_EQ(Platform::getAppFullPath(""), "");
  EXPECT_EQ(Platform::EnsureDotApp(t + "/Tool"), t + "/Tool.app");
  EXPECT_EQ(Platform::EnsureDotApp(t + "/Other"), t + "/Other");
  EXPECT_EQ(Platform::getAppContainingDirectory(t + "/Tool.app"), t);
}

TEST(PlatformTest, ResourcesAndSiblingPrograms) {
  QTemporaryDir tmp;
  const QString bin = tmp.path() + "/bin";
  ASSERT_TRUE(QDir().mkpath(bin));
  ASSERT_TRUE(QDir().mkpath(tmp.path() + "/share/qxsandbox-config"));
  MakeFile(bin + "/images.rcc");
  MakeFile(tmp.path() + "/share/qxsandbox-config/qxvdefaults.xml");
  MakeProgram(bin + "/qxsandbox");
  MakeFile(bin + "/qxd");  // not executable
  MakeProgram(bin + "/qxadmin");
  ScopedAppDir appDir(bin);

  EXPECT_EQ(Platform::ImageResourceFile(), bin + "/images.rcc");
  EXPECT_EQ(Platform::QXDefaultsFile(), tmp.path() + "/share/qxsandbox-config/qxvdefaults.xml");
  EXPECT_EQ(Platform::QXFeaturesFile(), "");
  EXPECT_EQ(Platform::QXSandboxPath(), bin + "/qxsandbox");
  EXPECT_EQ(Platform::QXdPath(), "");
  EXPECT_EQ(Platform::QXAdminPath(), bin + "/qxadmin");
  EXPECT_EQ(Platform::QXvPath(), "");
  EXPECT_EQ(Platform::QXSandboxConfigPath(), "");
  Platform::SetApplication(Platform::QXSandboxConfigAppKey);
  EXPECT_EQ(Platform::QXSandboxConfigPath(), QCoreApplication::applicationFilePath());
  Platform::SetApplication(Platform::NoAppKey);
}

TEST(PlatformTest, MergeToolBesideInPathOrRemembered) {
  QTemporaryDir tmp;
  const QString bin = tmp.path() + "/bin";
  const QString path = tmp.path() + "/path";
  ASSERT_TRUE(QDir().mkpath(bin));
  ASSERT_TRUE(QDir().mkpath(path));
  MakeProgram(tmp.path() + "/remembered");
  ScopedAppDir appDir(bin);
  ScopedEnv pathEnv("PATH", path);

  QString cached = tmp.path() + "/remembered";
  EXPECT_EQ(Platform::QXMergePath(&cached), tmp.path() + "/remembered");

  MakeProgram(path + "/qxmerge");
  EXPECT_EQ(Platform::QXMergePath(&cached), path + "/qxmerge");
  EXPECT_EQ(cached, path + "/qxmerge");

  MakeProgram(bin + "/qxmerge");
  EXPECT_EQ(Platform::QXMergePath(&cached), bin + "/qxmerge");
  EXPECT_TRUE(cached.isNull());
}

TEST(PlatformTest, TerminalInAFolderWithItsEnvironmentAndNoShell) {
  QTemporaryDir tmp;
  const QString folder = tmp.path() + "/a folder; $(rm -rf x)";
  ASSERT_TRUE(QDir().mkpath(folder));
  MakeProgram(tmp.path() + "/myterm");
  ScopedEnv terminal("TERMINAL", tmp.path() + "/myterm");
  qputenv("QX_PLATFORM_TEST_GONE", "x");
  ScopedStarter starter;
  EXPECT_TRUE(Platform::OpenTerminalInDirectory(
      folder, {{"QX_PLATFORM_TEST_SET", "a b'c"}, {"QX_PLATFORM_TEST_GONE", ""}}));
  ASSERT_EQ(starter.started.size(), 1u);
  const Started& s = starter.started[0];
  EXPECT_EQ(s.program, tmp.path() + "/myterm");
  EXPECT_TRUE(s.arguments.isEmpty());
  EXPECT_EQ(s.dir, folder);
  EXPECT_EQ(s.environment.value("QX_PLATFORM_TEST_SET"), "a b'c");
  EXPECT_FALSE(s.environment.contains("QX_PLATFORM_TEST_GONE"));
  qunsetenv("QX_PLATFORM_TEST_GONE");
  EXPECT_FALSE(Platform::OpenTerminalInDirectory(tmp.path() + "/missing", {}));
}

TEST(PlatformTest, TerminalFallsBackInOrder) {
  QTemporaryDir tmp;
  ScopedEnv pathEnv("PATH", tmp.path());
  ScopedEnv terminal("TERMINAL", "no-such-terminal");
  EXPECT_EQ(Platform::PlatformLinux::TerminalProgram(), "");
  EXPECT_FALSE(Platform::OpenTerminalInDirectory(tmp.path(), {}));
  MakeProgram(tmp.path() + "/xterm");
  EXPECT_EQ(Platform::PlatformLinux::TerminalProgram(), tmp.path() + "/xterm");
  MakeProgram(tmp.path() + "/x-terminal-emulator");
  EXPECT_EQ(Platform::PlatformLinux::TerminalProgram(), tmp.path() + "/x-terminal-emulator");
}

TEST(PlatformTest, RevealOpensEachParentFolderOnce) {
  QTemporaryDir tmp;
  ASSERT_TRUE(QDir().mkpath(tmp.path() + "/a"));
  ASSERT_TRUE(QDir().mkpath(tmp.path() + "/b"));
  MakeProgram(tmp.path() + "/xdg-open");
  ScopedEnv pathEnv("PATH", tmp.path());
  ScopedStarter starter;
  EXPECT_TRUE(Platform::RevealInDesktop(
      QStringList{tmp.path() + "/a/1", tmp.path() + "/a/2", tmp.path() + "/b/3"}));
  ASSERT_EQ(starter.started.size(), 2u);
  EXPECT_EQ(starter.started[0].program, tmp.path() + "/xdg-open");
  EXPECT_EQ(starter.started[0].arguments, QStringList{tmp.path() + "/a"});
  EXPECT_EQ(starter.started[1].arguments, QStringList{tmp.path() + "/b"});
  EXPECT_TRUE(Platform::RevealInDesktop(tmp.path() + "/b"));
  EXPECT_EQ(starter.started.back().arguments, QStringList{tmp.path()});

  ScopedEnv noOpener("PATH", tmp.path() + "/a");
  EXPECT_FALSE(Platform::RevealInDesktop(tmp.path() + "/b"));
}

TEST(PlatformTest, FileKindsAndSettingsHome) {
  QTemporaryDir tmp;
  MakeFile(tmp.path() + "/notes.txt");
  EXPECT_FALSE(Platform::GetFileKind(tmp.path() + "/notes.txt").isEmpty());
  EXPECT_EQ(Platform::GetFileKind(""), "");
  EXPECT_EQ(Platform::GetFileKind(tmp.path() + "/missing"), "");

  ScopedEnv config("XDG_CONFIG_HOME", tmp.path());
  EXPECT_EQ(Platform::SettingsHomeDirectory(), tmp.path() + "/");
}

TEST(PlatformTest, IconsAndMenuBar) {
  QFileIconProvider* provider = Platform::FileIconProvider();
  ASSERT_NE(provider, nullptr);
  EXPECT_EQ(Platform::FileIconProvider(), provider);
  EXPECT_TRUE(Platform::IsDefaultFileIcon(provider->icon(QFileIconProvider::File),
                                          QFileIconProvider::File));
  EXPECT_FALSE(Platform::IsDefaultFileIcon(QIcon(), QFileIconProvider::File));

  EXPECT_EQ(Platform::GlobalMenuBar(false), nullptr);
  EXPECT_EQ(Platform::GlobalMenuBar(true), nullptr);  // none on this desktop
  {
    QxTest::ScopedPlatformID mac(Platform::MacID);
    EXPECT_EQ(Platform::GlobalMenuBar(false), nullptr);
    QMenuBar* bar = Platform::GlobalMenuBar(true);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->objectName(), "globalMenuBar");
    EXPECT_EQ(Platform::GlobalMenuBar(false), bar);
  }
  // Once made, it is the one there is.
  EXPECT_NE(Platform::GlobalMenuBar(false), nullptr);
}

TEST(PlatformTest, ConfigDirAndResourceFallbacks) {
  Platform::SetConfigDirPath("/tmp/qx-settings");
  EXPECT_EQ(Platform::ConfigDir().path(), "/tmp/qx-settings");
  EXPECT_EQ(Platform::GetResourcePath(""), "");
  EXPECT_EQ(Platform::ApplicationDirPath(), QCoreApplication::applicationDirPath());
  QFontMetrics metrics(QFont{});
  EXPECT_EQ(Platform::lineHeight(metrics), qMax(metrics.height(), metrics.lineSpacing()));
}

}  // namespace

// A sandbox folder the broker does not list, as a user leaves one with the
// file manager: moved while stopped, moved while it ran, copied beside the
// listed original, or never a sandbox. The wizard's refusal of it says
// what "qxsandbox start -r" of that folder then says, line for line, and
// asking changes nothing the start then finds.

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "desktop/sandboxconfig/qxsandboxexecutor.h"
#include "tests/sandbox/harness/sandboxtest.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

class UnlistedFolderWords : public SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    if (HasFatalFailure()) return;
    saved = std::make_unique<EnvGuard>(std::vector<const char*>{"HOME", "XDG_CONFIG_HOME", "ASAN_OPTIONS"});
    // The wizard runs the broker in this process's environment: the
    // harness's home, whose list the broker keeps.
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    const char* asan = getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS", ((asan && *asan ? std::string(asan) + ":" : std::string()) + "detect_leaks=0").c_str(),
           1);
    limits = QXSandboxExecutor::limits();
    QXSandboxExecutor::Limits patient;
    patient.startMs = 20000;
    patient.listMs = patient.runMs = patient.queryMs = 120000;
    QXSandboxExecutor::SetLimitsForTesting(patient);
    // The broker's own list, which "list -e" reads.
    listPath.clear();
  }
  void TearDown() override {
    QXSandboxExecutor::SetLimitsForTesting(limits);
    saved.reset();
    SandboxTest::TearDown();
  }
  // The broker's lines without its code lines.
  static QStringList Words(const std::string& output) {
    static const QRegularExpression code(QStringLiteral("^\\d+ \\(.+ \\d+ .+ .+ \\d\\)$"));
    QStringList kept;
    for (const QString& line : QString::fromStdString(output).split('\n'))
      if (!line.trimmed().isEmpty() && !code.match(line).hasMatch()) kept << line;
    return kept;
  }
  std::unique_ptr<EnvGuard> saved;
  QXSandboxExecutor::Limits limits;
};

TEST_F(UnlistedFolderWords, TheWizardSaysWhatAStartOfTheFolderSays) {
  enum class Made { None, Stopped, Running };
  const struct {
    const char* name;
    Made made;
    bool copy;          // else moved, the original gone
    bool startRefused;  // the start of the folder fails
    const char* mark;   // of the broker's words the wizard shows
  } cases[] = {
      {"moved", Made::Stopped, false, false, " is now in "},
      {"moved while it ran", Made::Running, false, false, " while it ran"},
      {"copied, the original listed", Made::Stopped, true, true, " is a copy of the sandbox in "},
      {"never a sandbox", Made::None, false, true, "Cannot find qxsandbox directory "},
  };
  const QString program = QString::fromStdString(BinDir() + "/qxsandbox");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string folder = Path("plain/.qxsandbox");
    std::string original;
    if (c.made == Made::None) {
      fs::create_directories(folder);
    } else {
      ASSERT_TRUE(InitSandbox()) << last.out << last.err;
      ASSERT_EQ(ViaSandbox({"configure", "set", "filesys.QXROOT.min=1M"}).status, 0);
      if (c.made == Made::Stopped) {
        ASSERT_EQ(Sandbox({"stop", "-r", sbRoot}).status, 0);
        ASSERT_TRUE(WaitRefuses(brokerPort));
        ASSERT_TRUE(WaitRefuses(localPort));
      }
      const std::string to = Path(c.copy ? "copy" : "moved");
      folder = to + "/.qxsandbox";
      moreRoots.push_back(folder);
      if (c.copy) {
        fs::create_directories(to);
        ASSERT_EQ(system(("cp -a '" + ws + "/.' '" + to + "'").c_str()), 0);
        original = sbRoot;
      } else {
        fs::rename(ws, to);
      }
    }
    SandboxInfo info;
    SBError error;
    EXPECT_FALSE(QXSandboxExecutor::sandboxByLocation(program, QString::fromStdString(folder), info, error));
    const QStringList told = error.message.split('\n', Qt::SkipEmptyParts);

    const QxResult r = Sandbox({"start", "-e", "-r", folder}, ".");
    EXPECT_EQ(r.status != 0, c.startRefused) << r.out << r.err;
    const QStringList said = Words(r.out + r.err);
    // The wizard's own line closes a refusal of a start that would go on.
    const QStringList brokers = c.startRefused ? told : QStringList(told.mid(0, told.size() - 1));
    EXPECT_FALSE(brokers.isEmpty());
    EXPECT_TRUE(brokers.join('\n').contains(c.mark)) << error.message.toStdString();
    for (const QString& line : brokers)
      EXPECT_TRUE(said.contains(line)) << line.toStdString() << "\nof the wizard's\n" << error.message.toStdString() << "\nnot said by the start:\n"
                                       << said.join('\n').toStdString();

    if (c.made != Made::None) {
      if (!c.copy) {
        EXPECT_EQ(Sandbox({"stop", "-r", folder}, ".").status, 0);
      }
      EXPECT_EQ(Sandbox({"delete", "-y", "-r", folder}, ".").status, 0);
      if (!original.empty()) {
        EXPECT_EQ(Sandbox({"delete", "-y", "-r", original}, ".").status, 0);
      }
    }
    fs::remove_all(Path("moved"));
    fs::remove_all(Path("copy"));
    fs::remove_all(ws);
    fs::create_directories(ws);
    if (HasFailure()) break;
  }
}

}  // namespace

/*
 * Runs one sandbox for a whole suite by holding a test fixture as a plain object. The suite's
 * setup creates the harness, Start brings up the central server, points this process's environment
 * at the harness's home and makes the sandbox, and Stop undoes that in the suite's teardown. The
 * static members of the test class mostly forward to this one shared object, so whatever a case
 * changes in it is seen by the cases that follow. In a child process that plays the user the
 * harness stays null, and the members that go through it must not be called there.
 */
#include "tests/desktop/sandboxconfig/testutil_wizard.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QFileInfo>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "desktop/sandboxconfig/qxsandboxexecutor.h"
#include "desktop/settings/platform.h"
#include "tests/support/scratch_dir.h"

namespace {

// What this process's engine and children read from the environment.
const std::vector<const char*> kProcessEnvironment = {
    "HOME",   "XDG_CONFIG_HOME", "QXTICKETS", "QXTRUST",   "QXPORT",    "QXUSER",
    "QXCLIENT", "QXPASSWD",      "QXCHARSET", "QXCONFIG",  "QXENVIRO",  "ASAN_OPTIONS"};

// Holds the guard from Start, which makes it before changing the first variable, until Stop, which
// destroys it as its last step.
std::unique_ptr<EnvGuard>& SavedEnvironment() {
  static std::unique_ptr<EnvGuard> saved;
  return saved;
}

// The sanitized broker and servers of a loaded test machine take far
// longer than the wizard's own limits allow a user's.
QXSandboxExecutor::Limits PatientLimits() {
  // Limits not set here keep the defaults of the type. The values are milliseconds: 20 seconds to
  // start, two minutes for each of the others.
  QXSandboxExecutor::Limits patient;
  patient.startMs = 20000;
  patient.listMs = 120000;
  patient.runMs = 120000;
  patient.queryMs = 120000;
  return patient;
}

}  // namespace

// The harness's fixture, driven by the suite rather than by one case.
class WizardSandboxTest::Harness : public SandboxTest {
 public:
  bool Start() {
    SetUp();
    // A fatal assertion inside SetUp only returns from SetUp, so its outcome has to be asked for
    // here before anything builds on the server.
    if (scratch.empty() || ServerPid() < 0 || ::testing::Test::HasFatalFailure()) return false;
    SavedEnvironment() = std::make_unique<EnvGuard>(kProcessEnvironment);
    // Values inherited from the shell that runs the tests would otherwise reach the engine and the
    // broker's children and could send them to another server or user.
    for (const char* v : {"QXPORT", "QXUSER", "QXCLIENT", "QXPASSWD", "QXCHARSET", "QXCONFIG", "QXENVIRO"})
      unsetenv(v);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("QXTICKETS", (home + "/.tickets").c_str(), 1);
    setenv("QXTRUST", (home + "/.trust").c_str(), 1);
    // Our own leak checker read its options at start; the broker children
    // we start get the harness's, as every program it runs does.
    const char* asan = getenv("ASAN_OPTIONS");
    // Appends to what is there: "a=1" becomes "a=1:detect_leaks=0", while an unset or empty
    // variable becomes "detect_leaks=0" with no leading colon. Coming last, it overrides an
    // earlier detect_leaks.
    setenv("ASAN_OPTIONS",
           ((asan && *asan ? std::string(asan) + ":" : std::string()) + "detect_leaks=0").c_str(), 1);
    Platform::SetApplicationDirPathForTesting(QString::fromStdString(BinDir()));
    // Must be read before the next line replaces the limits, as Stop puts this copy back.
    savedLimits = QXSandboxExecutor::limits();
    QXSandboxExecutor::SetLimitsForTesting(PatientLimits());
    // The broker's own list, which "list -e" reads.
    listPath.clear();
    // The failure is added without an ASSERT macro because those return void, which a function
    // returning bool cannot do.
    if (!InitSandbox()) {
      ADD_FAILURE() << "qxsandbox init: " << last.out << last.err;
      return false;
    }
    return true;
  }
  // Also runs after a Start that returned false, so the steps meet a half-made harness: signalling
  // does nothing without a server, and resetting an empty guard is harmless. TearDown comes before
  // the reset so that it still runs in the harness's environment.
  void Stop() {
    // A case that failed with the central server stopped leaves it so.
    SignalWholly(SIGCONT);
    Platform::SetApplicationDirPathForTesting(QString());
    QXSandboxExecutor::SetLimitsForTesting(savedLimits);
    TearDown();
    SavedEnvironment().reset();
  }

  QxResult Via(const std::vector<std::string>& command, const std::string& input, bool tagged) {
    return Sandboxed(command, input, tagged);
  }
  QxResult OnCentral(const std::vector<std::string>& command, const std::string& input) {
    // The flag is set only when the workspace was made, so a failed attempt is reported and tried
    // again by the next call. The command itself runs either way.
    if (!centralClient) {
      mkdir(Path("cws").c_str(), 0700);
      const QxResult made = SandboxTest::Central(
          {"client", "-i"}, "Client: cws\nOwner: alice\nRoot: " + Path("cws") + "\nView:\n\t//depot/... //cws/...\n");
      EXPECT_EQ(made.status, 0) << made.out << made.err;
      centralClient = made.status == 0;
    }
    return SandboxTest::Central(command, input);
  }
  std::string CentralAddress() const { return "localhost:" + port.substr(port.rfind(':') + 1); }
  SandboxInfo Info() const {
    SandboxInfo s;
    // Symbolic links are resolved so that the root compares equal to the one the broker lists. The
    // result is empty if the folder does not exist.
    s.root = QFileInfo(QString::fromStdString(sbRoot)).canonicalFilePath();
    s.brokerPort = brokerPort;
    s.qxdPort = localPort;
    return s;
  }
  std::string Home() const { return home; }
  QxResult AtPort(const std::string& at, const std::vector<std::string>& command, QxOptions opts,
                  const std::vector<std::string>& extra) {
    // Qx takes the port and environment from these members, so they are swapped for one run and
    // put back for later commands. The caller's streams option is overridden in its own copy.
    const std::string savedPort = port;
    const std::vector<std::string> savedEnvironment = environment;
    port = at;
    environment.insert(environment.end(), extra.begin(), extra.end());
    opts.streams = true;
    QxResult r = Qx(command, opts);
    port = savedPort;
    environment = savedEnvironment;
    return r;
  }
  std::string ServerPort() const { return port; }
  void AddRoot(const std::string& root) { moreRoots.push_back(root); }
  bool Remove(const std::string& root, const std::string& workspace) {
    // The result of the stop is dropped; the delete alone decides what is returned. The workspace
    // folder goes even if the delete failed, and the error code keeps remove_all from throwing.
    Sandbox({"stop", "-r", root}, "");
    const QxResult r = Sandbox({"delete", "-y", "-r", root}, "");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::error_code ignored;
    std::filesystem::remove_all(workspace, ignored);
    return r.status == 0;
  }
  static std::string Bins() { return SandboxTest::BinDir(); }
  void Kill() { KillServer(); }
  void Signal(int number) {
    // The check matters: kill with 0 would signal this process's own group, and with -1 every
    // process it may signal.
    if (ServerPid() > 0) ::kill(ServerPid(), number);
  }
  // The server and its children (from /proc), the server first to stop
  // and last to go on, so that no new child comes meanwhile.
  void SignalWholly(int number) {
    if (ServerPid() <= 0) return;
    std::vector<pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      // Only entries named entirely by digits are processes.
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      std::getline(stat, line);
      // pid (comm) state ppid ...: the name may hold blanks, the last ")" ends it.
      const size_t close = line.rfind(')');
      // A process that ended since the folder was read leaves the line empty, and it is skipped
      // here.
      if (close == std::string::npos) continue;
      // For "4242 (qxd (x)) S 4200 1" the rest is " S 4200 1", which gives state "S" and parent
      // 4200. Only direct children of the server match.
      std::istringstream rest(line.substr(close + 1));
      std::string state;
      pid_t ppid = 0;
      rest >> state >> ppid;
      if (ppid == ServerPid()) children.push_back(static_cast<pid_t>(std::stol(name)));
    }
    if (number == SIGCONT) {
      for (pid_t c : children) ::kill(c, number);
      Signal(number);
    } else {
      Signal(number);
      for (pid_t c : children) ::kill(c, number);
    }
  }
  void Restart() { RestartServer(); }
  static size_t Processes() { return SandboxProcesses().size(); }
  static std::vector<pid_t> BrokersOf(const std::string& root) {
    std::vector<pid_t> found;
    for (pid_t pid : SandboxProcesses()) {
      std::error_code unread;
      const std::string exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", unread).string();
      // The ten characters include the slash, so a path ending in "/qxsandbox-qxd" does not match.
      // The size test keeps the subtraction from wrapping, and also drops a link that could not be
      // read, whose path is empty.
      if (exe.size() < 10 || exe.compare(exe.size() - 10, 10, "/qxsandbox") != 0) continue;
      std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
      bool named = false;
      // Arguments in cmdline are separated by NUL bytes. Whole words are compared, so a root
      // "/h/a" does not match a broker of "/h/ab".
      for (std::string word; std::getline(in, word, '\0');) named = named || word == root;
      if (!named) continue;
      // A process whose group id is its own pid leads the group and goes to the front; the others
      // keep the order they were found in.
      if (getpgid(pid) == pid)
        found.insert(found.begin(), pid);
      else
        found.push_back(pid);
    }
    return found;
  }
  static std::vector<int> LocalPorts() { return OwnLocalServerPorts(); }
  static bool Accepts(int number) { return Answers(number); }
  std::string Read(const std::string& rel) const { return ReadFile(rel); }
  void Write(const std::string& rel, const std::string& text) { WriteFile(rel, text); }

 private:
  // Test declares this pure virtual, so the harness could not be created with new without it.
  void TestBody() override {}
  bool centralClient = false;
  QXSandboxExecutor::Limits savedLimits;
};

WizardSandboxTest::Harness* WizardSandboxTest::harness = nullptr;
bool WizardSandboxTest::ready = false;

// Only presence counts: a variable set to an empty value also makes this process a child.
bool WizardSandboxTest::CutChild() { return qEnvironmentVariableIsSet("QX_WIZARD_CUT_CHILD"); }

void WizardSandboxTest::SetUpTestSuite() {
  if (CutChild()) {
    Platform::SetApplicationDirPathForTesting(qEnvironmentVariable("QX_WIZARD_BIN"));
    QXSandboxExecutor::SetLimitsForTesting(PatientLimits());
    ready = true;
    return;
  }
  // Assigned before Start runs, so that the teardown can still stop a harness that came up only in
  // part.
  harness = new Harness;
  ready = harness->Start();
}

void WizardSandboxTest::TearDownTestSuite() {
  // A child made no harness, and the sandbox it used belongs to its parent, so nothing is stopped
  // here.
  if (!harness) {
    ready = false;
    return;
  }
  harness->Stop();
  delete harness;
  harness = nullptr;
  ready = false;
}

// A fatal failure in SetUp keeps the case's body from running, so no case goes on with a sandbox
// that is not there.
void WizardSandboxTest::SetUp() { ASSERT_TRUE(ready) << "the wizard's sandbox did not start"; }

SandboxInfo WizardSandboxTest::Sandbox() { return harness->Info(); }

QString WizardSandboxTest::BrokerPort() {
  return QStringLiteral("localhost:%1").arg(harness->Info().brokerPort);
}

std::string WizardSandboxTest::CentralPort() { return harness->CentralAddress(); }

std::string WizardSandboxTest::Home() { return harness->Home(); }

std::string WizardSandboxTest::BinDir() { return Harness::Bins(); }

QxResult WizardSandboxTest::ViaSandbox(const std::vector<std::string>& command,
                                       const std::string& input, bool tagged) {
  return harness->Via(command, input, tagged);
}

QxResult WizardSandboxTest::Central(const std::vector<std::string>& command,
                                    const std::string& input) {
  return harness->OnCentral(command, input);
}

void WizardSandboxTest::EnsureRemote() {
  // Any output at all counts as the remote being there. A failed assertion below returns only from
  // this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
  if (!ViaSandbox({"remotes"}).out.empty()) return;
  const QxResult r = ViaSandbox({"remote", "-p", CentralPort()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
}

QxResult WizardSandboxTest::At(const std::string& port, const std::vector<std::string>& command, QxOptions opts,
                               const std::vector<std::string>& extraEnvironment) {
  return harness->AtPort(port, command, opts, extraEnvironment);
}

std::string WizardSandboxTest::CentralServerPort() { return harness->ServerPort(); }

void WizardSandboxTest::StopAtEnd(const std::string& root) { harness->AddRoot(root); }

bool WizardSandboxTest::RemoveSandbox(const std::string& root, const std::string& workspace) {
  return harness->Remove(root, workspace);
}

WizardSandboxTest::RemovedAtEnd::~RemovedAtEnd() {
  QList<SandboxInfo> listed;
  SBError failure;
  // A listing that failed counts as listed: removal is then attempted rather than a sandbox left
  // behind.
  bool listedHere = !QXSandboxExecutor::sandboxes(Platform::QXSandboxPath(), listed, failure);
  const QString canonical = QFileInfo(QString::fromStdString(root)).canonicalFilePath();
  // The root is compared both as given and with links resolved. The resolved form is empty once
  // the folder is gone, and must not match then.
  for (const SandboxInfo& s : listed)
    listedHere = listedHere || s.root == QString::fromStdString(root) || (!canonical.isEmpty() && s.root == canonical);
  // Remove reports a test failure when the delete is refused, so a sandbox the case already
  // removed must not reach it; only its folder is cleared below.
  if (listedHere) {
    harness->Remove(root, folder);
    return;
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

void WizardSandboxTest::StopCentral() { harness->Kill(); }

void WizardSandboxTest::StartCentral() { harness->Restart(); }

void WizardSandboxTest::PauseCentral() { harness->Signal(SIGSTOP); }

void WizardSandboxTest::ResumeCentral() { harness->Signal(SIGCONT); }

void WizardSandboxTest::PauseCentralWholly() { harness->SignalWholly(SIGSTOP); }

void WizardSandboxTest::ResumeCentralWholly() { harness->SignalWholly(SIGCONT); }

size_t WizardSandboxTest::SandboxProcessCount() { return Harness::Processes(); }

std::vector<pid_t> WizardSandboxTest::BrokerProcessesOf(const std::string& root) { return Harness::BrokersOf(root); }

std::vector<int> WizardSandboxTest::LocalServerPorts() { return Harness::LocalPorts(); }

bool WizardSandboxTest::PortAnswers(int number) { return Harness::Accepts(number); }

void WizardSandboxTest::MakeDevCentral(const std::string& password) {
  // Made once for the harness, whichever case comes first.
  if (Central({"files", "//depot/other/o1.txt"}).out.find("//depot/other/o1.txt") == 0) return;
  const QxResult user = Central({"user", "-i", "-f"}, "User: dev\nEmail: dev@example.com\nFullName: dev\n");
  ASSERT_EQ(user.status, 0) << user.out << user.err;
  ASSERT_NO_FATAL_FAILURE(CentralAdd({"main/m1.txt", "main/m2.txt", "main/sub/m3.txt", "rel/r1.txt", "rel/r2.txt",
                                      "rel/deeper/not.txt", "other/o1.txt"},
                                     "the wizard's tree"));
  QxResult r = Central({"client", "-i", "-f"}, "Client: ws\nOwner: dev\nRoot: " + Home() +
                                         "/devws\nView:\n\t//depot/main/... //ws/main/...\n\t//depot/rel/* //ws/rel/*\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // Central would run this as alice, so it goes through At as dev. The input holds the password
  // twice, one per line.
  r = At(CentralServerPort(), {"passwd"}, As("dev", password + "\n" + password + "\n"));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
}

void WizardSandboxTest::CentralAdd(const std::vector<std::string>& files, const std::string& description) {
  std::vector<std::string> add{"add"};
  for (const std::string& f : files) {
    // The name "main/m1.txt" is written to "cws/main/m1.txt", and the workspace's view makes it
    // //depot/main/m1.txt.
    WriteHomeFile("cws/" + f, "central " + f + "\n");
    add.push_back(f);
  }
  QxResult r = Central(add);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  r = Central({"submit", "-d", description});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
}

std::string WizardSandboxTest::ReadHomeFile(const std::string& rel) { return harness->Read(rel); }

void WizardSandboxTest::WriteHomeFile(const std::string& rel, const std::string& text) {
  harness->Write(rel, text);
}

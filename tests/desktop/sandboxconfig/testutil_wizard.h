// The wizard's end-to-end fixture: the sandbox harness (its central qxd,
// the built qxsandbox and qxd as qxsandbox-qxd in a bin folder of their
// own) with a sandbox of alice's made by "qxsandbox init", shared by every
// case of a suite. A suite runs as one test process (qx_test in
// cmake/QxTargets.cmake), so the sandbox starts once; its cases must not rely on
// one another's order, and leave the sandbox usable for the next.
//
// This process stands where the wizard would: its HOME, XDG_CONFIG_HOME
// (the broker's list of sandboxes), QXTICKETS and QXTRUST are the
// harness's, set before any engine object or child of ours exists, and
// the wizard finds the broker in the bin folder as beside itself. At the
// end the sandbox is stopped and both its ports must refuse.

#ifndef QX_TESTS_DESKTOP_SANDBOXCONFIG_TESTUTIL_WIZARD_H
#define QX_TESTS_DESKTOP_SANDBOXCONFIG_TESTUTIL_WIZARD_H

#include <gtest/gtest.h>

#include <QString>
#include <sys/types.h>
#include <memory>
#include <string>
#include <vector>

#include "desktop/sandboxconfig/sandboxinfo.h"
#include "tests/sandbox/harness/sandboxtest.h"

class WizardSandboxTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  // Whether SetUpTestSuite made the sandbox.
  static bool Started() { return ready; }
  // Whether this process is a case's child that plays the user while the
  // case (its parent) cuts it (QX_WIZARD_CUT_CHILD set): it makes no
  // harness of its own but runs on the parent's, whose environment it
  // inherits, with the broker of QX_WIZARD_BIN.
  static bool CutChild();

  // The sandbox as the broker lists it.
  static SandboxInfo Sandbox();
  // "localhost:<broker port>", where the wizard reaches the sandbox.
  static QString BrokerPort();
  // "localhost:<port>" of the central qxd.
  static std::string CentralPort();
  static std::string Home();
  static std::string BinDir();

  // One command through the broker port as alice in alice-ws.
  static QxResult ViaSandbox(const std::vector<std::string>& command, const std::string& input = "",
                             bool tagged = false);
  // One command on the central qxd as alice in its workspace cws, which
  // maps //depot/... (made on first use).
  static QxResult Central(const std::vector<std::string>& command, const std::string& input = "");
  // The sandbox's remote depot "remote" to the central server, made
  // unless it is there.
  static void EnsureRemote();

  // One command at any port (a sandbox the test made, or the central
  // qxd's) with the options' user and client; extra "NAME=value" entries
  // replace the environment's for this run.
  static QxResult At(const std::string& port, const std::vector<std::string>& command, QxOptions opts,
                     const std::vector<std::string>& extraEnvironment = {});
  // The central qxd's address as its own port holds it ("127.0.0.1:N").
  static std::string CentralServerPort();
  // A sandbox root the test made, stopped at the end of the suite.
  static void StopAtEnd(const std::string& root);
  // Stops and deletes a sandbox the case made and removes its workspace
  // folder, so that the next case finds the broker listing only the
  // suite's sandbox and the wizard's proposed folder free; false when the
  // broker refused.
  static bool RemoveSandbox(const std::string& root, const std::string& workspace);
  // A sandbox a case made, removed as RemoveSandbox removes it (and its
  // folder) when the case ends however it ends, a failed assertion's
  // return too, unless the case removed it itself: the next case finds the
  // list as this one found it.
  class RemovedAtEnd {
   public:
    RemovedAtEnd(const std::string& root, const std::string& folder) : root(root), folder(folder) {}
    ~RemovedAtEnd();
    RemovedAtEnd(const RemovedAtEnd&) = delete;
    RemovedAtEnd& operator=(const RemovedAtEnd&) = delete;

   private:
    std::string root, folder;
  };

  // The central qxd killed, as a server that went away, and started
  // again on its root and port.
  static void StopCentral();
  static void StartCentral();
  // The central qxd stopped with SIGSTOP, as a server that hangs (its
  // port still takes connections), and let go on again with SIGCONT.
  static void PauseCentral();
  static void ResumeCentral();
  // The same for its children too, which serve the connections already
  // open, as a machine that hangs.
  static void PauseCentralWholly();
  static void ResumeCentralWholly();
  // The running processes of the bin folder's programs, and the ports of
  // the local servers among them.
  static size_t SandboxProcessCount();
  // The broker processes (not its local server) of the sandbox at root,
  // its accepting broker (the leader of their group) first.
  static std::vector<pid_t> BrokerProcessesOf(const std::string& root);
  static std::vector<int> LocalServerPorts();
  static bool PortAnswers(int number);

  // The central qxd holds //depot/main (3 files), //depot/rel (2 files
  // directly in it, one deeper) and //depot/other (1 file); dev has the
  // password and the workspace ws viewing //depot/main/... and
  // //depot/rel/*. Made once per harness.
  static void MakeDevCentral(const std::string& password);
  // The files (relative to //depot) added centrally in one change, each
  // holding "central " and its path.
  static void CentralAdd(const std::vector<std::string>& files, const std::string& description);

  // Files of the home (the scratch folder, which holds the workspace "ws"
  // with the sandbox root "ws/.qxsandbox").
  static std::string ReadHomeFile(const std::string& rel);
  static void WriteHomeFile(const std::string& rel, const std::string& text);

 private:
  class Harness;
  static Harness* harness;
  static bool ready;
};

#endif

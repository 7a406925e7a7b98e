// The kill-point sweep's table (tests/sandbox/harness/sweeptest.h): one
// test a row, each a sandbox command that changes state, cut at its own
// steps by the four victims. CI runs each row's few picked cuts over a
// small tree; "QXSANDBOX_SWEEP=all" runs every cut (docs/qxsandbox.md).

#include <string>
#include <vector>

#include "tests/sandbox/harness/sweeptest.h"

namespace {

using Victim = SweepTest::Victim;

class KillPointSweep : public SweepTest {
 public:
  // Central's //depot/main holding the tree, mirrored as //streams/main,
  // whose child //streams/dev has every file edited and submitted, and
  // copied up: the files open in the mirror, the workspace on it.
  void CopiedUp() {
    CentralStream();
    ASSERT_NO_FATAL_FAILURE(CentralSubmit(SweepFiles(FileCount(), "central"), true));
    ASSERT_TRUE(InitSandbox()) << last.out << last.err;
    Ok({"remote", "-p", port});
    Ok({"integ", "//remote/depot/main/...", "//streams/main/..."});
    Ok({"populate", "//streams/main/...", "//streams/dev/..."});
    Ok({"edit", "//streams/dev/..."});
    for (const auto& f : SweepFiles(FileCount(), "edited in dev")) WriteTree("ws/" + f.first, f.second);
    Ok({"submit", "-d", "dev work"});
    Ok({"copyup"});
  }
  // The workspace file a central file of //depot/main stands for.
  static std::string UnderMain(const std::string& depotFile) {
    const std::string main = "//depot/main/";
    return depotFile.rfind(main, 0) == 0 ? depotFile.substr(main.size()) : depotFile;
  }
  bool OnMirrorWithFilesOpen() {
    const auto client = LocalRecords({"client", "-o"});
    return !client.empty() && client.front().count("Stream") && client.front().at("Stream") == "//streams/main" &&
           !LocalRecords({"opened"}).empty();
  }
};

TEST_F(KillPointSweep, DISABLED_SubmitToCentral) {
  Row row;
  row.name = "submit";
  row.prepare = [](SweepTest& t) { static_cast<KillPointSweep&>(t).CopiedUp(); };
  row.command = {"submit", "-d", "up from dev"};
  row.retry = [](SweepTest& t) {
    KillPointSweep& s = static_cast<KillPointSweep&>(t);
    if (!s.OnMirrorWithFilesOpen()) {
      const QxResult up = s.Sandboxed({"copyup"});
      if (up.status != 0) return up;
    }
    return s.Sandboxed({"submit", "-d", "up from dev"});
  };
  row.workspaceOf = UnderMain;
  row.ciCuts = {
      {"cent:edit", true, Victim::CentralStopped},
      {"cent:edit", true, Victim::Broker},
      {"cent:submit", true, Victim::CentralKilled},
      {"fwd:submit", false, Victim::LocalServer},
  };
  RunRow(row);
}

}  // namespace

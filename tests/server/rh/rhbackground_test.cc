/*
 * Serves command lines in the test's own process through a BackgroundRh, with no client connected,
 * and checks the traces they leave. A probe registered as user-pull takes the place of the real
 * command and writes what it was given to pull.out; the rest is read from the log and the monitor
 * table. Run starts the service on first use, so dispatch tables, environment and configuration
 * are set before it.
 */
#include "server/rh/rhbackground.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/db/dbtableinfo.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmtables.h"
#include "server/rh/rhmonitor.h"
#include "support/error.h"
#include "support/pid.h"
#include "support/version.h"
#include "tests/server/rh/rhtest.h"

namespace {

std::string Var(Rh* rh, const char* name) {
  StrPtr* v = rh->GetVar(name);
  return v ? Text(*v) : "<none>";
}

// Stands in for the pull command: writes what it was given to
// "pull.out", prints one line and ends.
void PullProbe(Rpc* rpc, Error* e) {
  Rh* rh = static_cast<Rh*>(rpc);
  rh->StartBackgroundCommand(e);
  // A failed start leaves no pull.out, so the comparison of its contents fails too.
  if (e->Test()) return;
  std::ofstream out("pull.out");
  out << "argc=" << rh->GetArgc();
  for (int i = 0; i < rh->GetArgc(); ++i) out << " " << Text(*rh->GetArgv()->Get(i));
  out << "\nfunc=" << Var(rh, "func") << " user=" << Var(rh, "user") << " prog=" << Var(rh, "prog")
      << " version=" << Var(rh, "version") << " client=[" << Var(rh, "client") << "]\n";
  DmrMonitor row;
  // The monitor row is keyed by process id, and Serve runs in this process, so the probe and the
  // test look up the same row.
  row.MOid = Pid().GetID();
  {
    // The query ends with this block, ahead of EndCommand, after which the row is expected to be
    // gone.
    DbQuery q(rh->GetDm()->Tables());
    DbTable* t = q.GetDb(kDmtTabMonitor, 1);
    if (q.LockAll(e) && t->Get(Rec(&row), e))
      out << "monitor " << Text(row.MOhost) << " " << Text(row.MOfunc) << " [" << Text(row.MOargs)
          << "]\n";
  }
  out.close();
  rh->OutputText(StrRef("pulled 3 records"));
  rh->EndCommand(e);
}

// The word "pull" on a command line is dispatched as "user-pull"; the null pair ends the table.
const RpcDispatch kPullTable[] = {{"user-pull", PullProbe}, {nullptr, nullptr}};

class BackgroundRhTest : public RhServerTest {
 protected:
  void SetUp() override {
    RhServerTest::SetUp();
    extraTables.push_back(kPullTable);
    env.Update("QXLOG", "log");
    env.Update("QXPORT", "7777");
  }

  // Serves the line in this process; the refusal of the line, if any.
  std::string Run(const char* line) {
    if (!service) StartService();
    BackgroundRh rh(service.get());
    Error e;
    // A refused line returns here and is never served. An empty result means just that the line
    // was accepted: an unknown command also gives "" and reports its failure in the log.
    rh.SetCommandLine(StrRef(line), &e);
    if (e.Test()) return Messages(e);
    rh.Serve();
    return "";
  }
};

TEST_F(BackgroundRhTest, EmptyLinesAreRefused) {
  for (const char* line : {"", "   "}) {
    EXPECT_EQ(Run(line), std::string("Startup command '") + line + "' is unknown or invalid.\n")
        << "[" << line << "]";
  }
}

TEST_F(BackgroundRhTest, PullRunsWithItsArgumentsAndItsOutputIsLogged) {
  Config("monitor", "1");
  // The two spaces are deliberate input: they yield two arguments, not three, and the log shows
  // the line with a single space.
  EXPECT_EQ(Run("pull  -i 1"), "");
  EXPECT_EQ(Contents("pull.out"),
            "argc=2 -i 1\n"
            "func=pull user=remote prog=qxd version=" QX_VERSION_RELEASE "/" QX_VERSION_PLATFORM
            "/" QX_VERSION_BUILD " client=[]\n"
            "monitor background pull [-i 1]\n");
  std::string log = Contents("log");
  // Even ordinary output of a background command is logged behind this prefix, since there is no
  // client to print it.
  size_t at = log.find("Startup command failed: pulled 3 records");
  ASSERT_NE(at, std::string::npos) << log;
  // With no serviceUser configured nothing stands before "@7777", although the command itself runs
  // as user "remote"; the next test configures "svc" and expects "svc@7777".
  std::string tail = " pid " + std::to_string(Pid().GetID()) + " @7777 background 'pull -i 1'\n";
  EXPECT_NE(log.find(tail, at), std::string::npos) << log;
  // The end of the command is no output; its monitor row is gone.
  EXPECT_EQ(log.find("release"), std::string::npos) << log;
  DmContext dm(DmtTableList());
  DbQuery q(dm.Tables());
  DbTable* t = q.GetDb(kDmtTabMonitor, 1);
  Error e;
  ASSERT_TRUE(q.LockAll(&e));
  DmrMonitor row;
  row.MOid = Pid().GetID();
  EXPECT_FALSE(t->Get(Rec(&row), &e));
}

TEST_F(BackgroundRhTest, AnyOtherCommandIsLoggedAsUnknown) {
  Config("serviceUser", "svc");
  EXPECT_EQ(Run("sync //depot/..."), "");
  std::string log = Contents("log");
  size_t at = log.find("Startup command 'sync' is unknown or invalid.");
  ASSERT_NE(at, std::string::npos) << log;
  // Searched from the position of the refusal, so the identifying line has to follow it in the
  // log.
  EXPECT_NE(log.find(" svc@7777 background 'sync //depot/...'\n", at), std::string::npos) << log;
  EXPECT_FALSE(access("pull.out", F_OK) == 0);
}

}  // namespace

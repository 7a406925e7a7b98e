// The agency and its agents: deferred deletion, misuse that only warns,
// single-shot agents, and agents that outlive their agency.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include "desktop/obj/agency.h"
#include "desktop/obj/agent.h"
#include "desktop/obj/stash.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/fakecontext.h"
#include "tests/desktop/obj/testutil_obj.h"

namespace {

using Obj::Testing::TestAgency;
using Obj::Testing::TestAgent;
using Obj::Testing::TestSingleShot;

QString Address(const void* p) { return QString::asprintf("%p", p); }

// Runs the agency's tick now instead of waiting a second for it, then
// the deletions it queued.
void Tick(Obj::Agency* agency) {
  QMetaObject::invokeMethod(agency, "cleanup");
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(AgencyTest, ASecondTerminationOnlyWarnsAndTheTimerDeletesTheAgentOnce) {
  TestAgency agency;
  int deletions = 0;
  QPointer<TestAgent> agent = new TestAgent(&agency, &deletions);
  QxTest::CapturedWarnings warnings;
  agent->terminate();
  agent->terminate();
  EXPECT_EQ(warnings.messages(),
            QStringList({"Attempt to mark agent for termination twice Obj::Testing::TestAgent (" +
                         Address(agent.data()) + ")"}));
  ASSERT_TRUE(agent);
  // The real tick, a second later.
  EXPECT_TRUE(QxTest::WaitUntil([&] { return agent.isNull(); }, 5000));
  EXPECT_EQ(deletions, 1);
  EXPECT_EQ(warnings.messages().size(), 1);
}

TEST(AgencyTest, AnAgentDeletedWithoutTerminatingLeavesNoTraceAndNoTimer) {
  TestAgency agency;
  QxTest::CapturedWarnings warnings;
  delete new TestAgent(&agency);
  // Marked, then deleted directly before the tick.
  auto* marked = new TestAgent(&agency);
  EXPECT_EQ(agency.findChild<QTimer*>(), nullptr);
  marked->terminate();
  delete marked;
  Tick(&agency);
  EXPECT_TRUE(warnings.messages().isEmpty()) << warnings.messages().join('|').toStdString();
}

TEST(AgencyTest, MisuseIsReportedAndIgnored) {
  TestAgency agency, other;
  auto* agent = new TestAgent(&agency);
  const QString tail = " Obj::Testing::TestAgent (" + Address(agent) + ")";
  QxTest::CapturedWarnings warnings;
  agency.addAgent(agent);
  other.removeAgent(agent);
  other.terminateAgent(agent);
  agency.addAgent(nullptr);
  agency.removeAgent(nullptr);
  agency.terminateAgent(nullptr);
  EXPECT_EQ(warnings.messages(), QStringList({"Attempt to add agent twice" + tail,
                                              "Attempt to remove unknown agent" + tail,
                                              "Attempt to terminate unknown agent" + tail}));
  delete agent;
  EXPECT_EQ(warnings.messages().size(), 3);
}

TEST(AgencyTest, ASingleShotAgentReportsItsEndAndIsHandedBack) {
  TestAgency agency;
  QPointer<TestSingleShot> agent = new TestSingleShot(&agency);
  QList<bool> reports;
  QObject::connect(agent.data(), &Obj::AgentSingleShot::done,
                   [&](bool ok, const Obj::Agent& a) {
                     reports << ok;
                     EXPECT_EQ(&a, agent.data());
                   });
  agent->start();
  agent->finish(false);
  EXPECT_EQ(reports, QList<bool>({false}));
  agent->restart();
  EXPECT_FALSE(agent->isStarted());
  EXPECT_TRUE(agent->isFinished());
  // Handed back: a second termination only warns.
  {
    QxTest::CapturedWarnings warnings;
    agent->terminate();
    EXPECT_EQ(warnings.messages().size(), 1);
  }
  Tick(&agency);
  EXPECT_TRUE(agent.isNull());
}

TEST(AgencyTest, AReleasedAgentNoLongerReachesItsAgency) {
  FakeContext context;
  Op::ServerProtocol p;
  p.setServerVersion(33);
  context.setServerProtocol(p);
  Obj::Stash stash(QString(), &context);
  auto* agent = new TestAgent(&stash);
  EXPECT_EQ(agent->stash(), &stash);
  EXPECT_EQ(agent->context(), &context);
  EXPECT_EQ(agent->serverProtocol().serverVersion(), 33);
  EXPECT_EQ(agent->fileManager(), stash.fileManager());
  EXPECT_NE(agent->fileManager(), nullptr);

  // Released by the tick, before the event loop deletes it.
  QPointer<TestAgent> released = agent;
  agent->terminate();
  QMetaObject::invokeMethod(&stash, "cleanup");
  ASSERT_TRUE(released);
  EXPECT_EQ(agent->agency(), nullptr);
  EXPECT_EQ(agent->stash(), nullptr);
  EXPECT_EQ(agent->context(), nullptr);
  EXPECT_EQ(agent->fileManager(), nullptr);
  EXPECT_EQ(agent->serverProtocol().serverVersion(), 0);
  QxTest::CapturedWarnings warnings;
  agent->terminate();
  EXPECT_TRUE(warnings.messages().isEmpty());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(released.isNull());
}

TEST(AgencyTest, AnAgencyGoingFirstReportsItsLiveAgentsAndLetsThemGo) {
  auto* agency = new TestAgency;
  auto* live1 = new TestAgent(agency);
  auto* live2 = new TestSingleShot(agency);
  QPointer<TestAgent> marked = new TestAgent(agency);
  marked->terminate();
  QStringList expected = {"Renegade agents detected:"};
  // In address order.
  if (static_cast<QObject*>(live1) < static_cast<QObject*>(live2))
    expected << "\tObj::Testing::TestAgent" << "\tObj::Testing::TestSingleShot";
  else
    expected << "\tObj::Testing::TestSingleShot" << "\tObj::Testing::TestAgent";
  {
    QxTest::CapturedWarnings warnings;
    delete agency;
    EXPECT_EQ(warnings.messages(), expected);
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(marked.isNull());

  // The renegades outlive it; nothing of theirs reaches the dead agency.
  QxTest::CapturedWarnings warnings;
  EXPECT_EQ(live1->agency(), nullptr);
  live1->terminate();
  delete live1;
  live2->finish(true);
  delete live2;
  EXPECT_TRUE(warnings.messages().isEmpty());
}

}  // namespace

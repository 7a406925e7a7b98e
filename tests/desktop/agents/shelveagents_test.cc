// The shelve and unshelve agents against the fake context: the commands for
// each action, the checks that send nothing, the reload of the pending
// change list before done, the rows reported, and the refusal lines,
// emptied at each run.

#include "desktop/agents/shelveagents.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QPointer>
#include <QSignalSpy>

#include "desktop/obj/form.h"
#include "desktop/obj/pendingchange.h"
#include "desktop/obj/stash.h"
#include "support/msgclient.h"
#include "support/msgdm.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/testutil_forms.h"
#include "tests/desktop/obj/testutil_obj.h"

using Obj::ShelveAgent;
using Obj::UnshelveAgent;
using Obj::Testing::FormStore;

namespace {

using Obj::Testing::Msg;

Op::QXPathList Paths(const QStringList& p) { return Op::QXPathList::FromUnescaped(p); }

struct Shelver {
  Shelver() : store(true, 33, false) {
    Op::Configuration c = store.context.configuration();
    c.setClient("ws");
    store.context.setConfiguration(c);
    agent = new ShelveAgent(store.stash.get());
    QObject::connect(agent, &ShelveAgent::done, &guard, [this](bool ok) {
      done << ok;
      // What had been sent by the time done came.
      sentAtDone = store.context.commandLines();
    });
  }
  // Agents that are not single shots live until their user ends them.
  ~Shelver() { delete agent.data(); }
  bool finished(int n = 1) { return QxTest::WaitUntil([&] { return done.size() >= n; }, 5000); }

  FormStore store;
  QPointer<ShelveAgent> agent;
  QList<bool> done;
  QStringList sentAtDone;
  QObject guard;
};

TEST(ShelveAgentTest, EachActionChecksItsArgumentsAndBuildsItsCommand) {
  const struct {
    Obj::ShelvingAction action;
    const char* change;
    QStringList paths;
    const char* sent;  // empty: refused at once
  } cases[] = {
      {Obj::ShelveForce, "42", {"//depot/p1", "//depot/p2"}, "shelve -f -c 42 //depot/p1 //depot/p2"},
      {Obj::Shelve, "", {"//depot/p1"}, "shelve //depot/p1"},
      {Obj::Shelve, "", {}, ""},
      {Obj::ShelveReplace, "42", {"//depot/p1"}, ""},
      {Obj::ShelveReplace, "42", {}, "shelve -r -c 42"},
      {Obj::ShelveReplace, "", {}, ""},
      {Obj::ShelveDelete, "", {"//depot/p1"}, ""},
      {Obj::ShelveDelete, "42", {}, "shelve -d -c 42"},
      {Obj::ShelveDeleteForce, "42", {"//depot/p1"}, "shelve -f -d -c 42 //depot/p1"},
  };
  for (const auto& c : cases) {
    Shelver s;
    s.agent->setShelvingAction(c.action);
    s.agent->limitToPendingChange(c.change);
    s.agent->addPathArguments(Paths(c.paths));
    s.agent->run();
    ASSERT_TRUE(s.finished()) << c.sent;
    const bool refused = !*c.sent;
    EXPECT_EQ(s.done[0], !refused) << c.action << c.change;
    EXPECT_EQ(s.store.commands("shelve"), refused ? QStringList() : QStringList(c.sent)) << c.action << c.change;
  }
}

TEST(ShelveAgentTest, DoneComesAfterTheListReloadAndTheChangeIsDirtied) {
  Shelver s;
  s.store.context.script("changes -s pending -c ws -u alice -l",
                         FakeContext::Answer{{FormStore::Row({{"change", "42"}, {"user", "alice"},
                                                              {"client", "ws"}, {"status", "pending"}})},
                                             {}});
  s.agent->setShelvingAction(Obj::ShelveForce);
  s.agent->limitToPendingChange("42");
  s.agent->addPathArguments(Paths({"//depot/p1", "//depot/p2"}));
  s.agent->run();
  ASSERT_TRUE(s.finished());
  EXPECT_TRUE(s.done[0]);
  const QStringList at = s.sentAtDone;
  const int shelve = at.indexOf("shelve -f -c 42 //depot/p1 //depot/p2");
  ASSERT_GE(shelve, 0) << at.join(", ").toStdString();
  const QStringList after = at.mid(shelve + 1);
  EXPECT_TRUE(after.filter(QRegularExpression("^changes ")).size() >= 1) << at.join(", ").toStdString();
  s.store.context.deliver();
  EXPECT_TRUE(s.store.context.commandLines().mid(shelve).filter(QRegularExpression(" 42$")).size() >= 1)
      << "change 42 reloads: " << s.store.context.commandLines().join(", ").toStdString();
}

TEST(ShelveAgentTest, RowsBecomeSignalsAndRefusalsLinesThatTheNextRunEmpties) {
  Shelver s;
  s.store.context.script(
      "shelve -c 42 //depot/p1",
      FakeContext::Answer{{FormStore::Row({{"change", "42"}}),
                           FormStore::Row({{"depotFile", "//depot/a%40b.c"}, {"rev", "3"}, {"action", "edit"},
                                           {"change", "42"}})},
                          {Msg(MsgDm::MoveNoMatch, "//depot/m.c", "to", "//depot/n.c"),
                           Msg(MsgDm::ExVIEW, "//depot/v.c")}});
  s.store.context.script("shelve -d -c 42 //depot/p1",
                         FakeContext::Answer{{}, {Msg(MsgDm::MoveNoMatch, "//depot/m.c", "to", "//depot/n.c")}});
  QSignalSpy shelved(s.agent, &ShelveAgent::fileShelved);
  QSignalSpy errors(s.agent, &ShelveAgent::hasErrors);
  s.agent->limitToPendingChange("42");
  s.agent->addPathArguments(Paths({"//depot/p1"}));
  s.agent->run();
  ASSERT_TRUE(s.finished());
  ASSERT_EQ(shelved.size(), 2);
  EXPECT_EQ(shelved[0], QVariantList({"", "", "", "42"}));
  EXPECT_EQ(shelved[1], QVariantList({"//depot/a@b.c", "3", "edit", "42"}));
  EXPECT_EQ(errors.size(), 1);
  EXPECT_EQ(s.agent->shelveErrors().join("|").toStdString(),
            "//depot/m.c (can't shelve moved file without counterpart)|//depot/v.c - file(s) not in client view.");

  s.agent->setShelvingAction(Obj::ShelveDelete);
  s.agent->run();
  ASSERT_TRUE(s.finished(2));
  EXPECT_EQ(s.agent->shelveErrors(),
            QStringList({"//depot/m.c (can't delete shelved file that is part of a move operation without "
                         "counterpart)"}));
}

struct Unshelver {
  Unshelver() : store(true, 33, false) {
    Op::Configuration c = store.context.configuration();
    c.setClient("ws");
    store.context.setConfiguration(c);
    agent = new UnshelveAgent(store.stash.get());
    QObject::connect(agent, &UnshelveAgent::done, &guard, [this](bool ok, const Obj::Agent&) {
      done << ok;
      errors = agent->unshelveErrors();
    });
  }
  bool finished() { return QxTest::WaitUntil([&] { return !done.isEmpty(); }, 5000); }

  FormStore store;
  UnshelveAgent* agent;
  QList<bool> done;
  QStringList errors;
  QObject guard;
};

TEST(UnshelveAgentTest, TheCommandAndTheChangeItDirties) {
  const struct {
    const char* source;
    const char* target;
    bool force;
    bool preview;
    const char* sent;
    const char* refetch;
  } cases[] = {
      {"7", "", true, true, "unshelve -s 7 -f -n", "change -o"},
      {"7", "12", false, false, "unshelve -s 7 -c 12 //depot/a.c", "change -o 12"},
      {"", "12", false, false, "", ""},
  };
  for (const auto& c : cases) {
    Unshelver u;
    Ptr<Obj::Form> target =
        *c.target ? u.store.stash->formForID(Obj::PENDING_CHANGE, c.target)
                  : Ptr<Obj::Form>(u.store.stash->defaultChange());
    ASSERT_TRUE(target);
    target->setValue("User", "alice");
    target->setValue("Client", "ws");
    target->markValid(true);
    u.agent->setSourcePendingChange(c.source);
    u.agent->setTargetPendingChange(c.target);
    if (c.force) u.agent->setForceClobber();
    if (*c.target) u.agent->addPathArguments(Paths({"//depot/a.c"}));
    if (c.preview)
      u.agent->preview();
    else
      u.agent->run();
    ASSERT_TRUE(u.finished()) << c.sent;
    EXPECT_EQ(u.done[0], *c.sent != 0);
    EXPECT_EQ(u.store.commands("unshelve"), *c.sent ? QStringList(c.sent) : QStringList());
    u.store.context.deliver();
    if (*c.refetch) {
      EXPECT_TRUE(u.store.context.commandLines().contains(c.refetch))
          << u.store.context.commandLines().join(", ").toStdString();
    }
  }
}

TEST(UnshelveAgentTest, ARefusalTakesBackTheRowItFollowsOnlyForALockedLocalFile) {
  Unshelver u;
  auto row = [](const char* file) {
    return FormStore::Row({{"depotFile", file}, {"rev", "1"}, {"action", "edit"}});
  };
  // The local rename failure names its file as the argument "arg".
  static const ErrorId kRenameFailed = {ErrorCode(E_FAILED, 1, GenericClientSide, 14, 90),
                                        "%arg%: File rename() failed after 10 attempts."};
  u.store.context.script("unshelve -s 7",
                         FakeContext::Answer{{row("//depot/a.c"), row("//depot/b.c")},
                                             {Msg(kRenameFailed, "/ws/b.c"),
                                              Msg(MsgClient::ClobberFile, "/ws/c.c"),
                                              Msg(MsgDm::UnshelveBadAdd, "//depot/d.c", "add"),
                                              Msg(MsgDm::ExPROTECT2, "//depot/p.c")}});
  QSignalSpy unshelved(u.agent, &UnshelveAgent::fileUnshelved);
  u.agent->setSourcePendingChange("7");
  u.agent->run();
  ASSERT_TRUE(u.finished());
  ASSERT_EQ(unshelved.size(), 1) << "the second row's file was not written";
  EXPECT_EQ(unshelved[0], QVariantList({"//depot/a.c", "1", "edit"}));
  // The failure comes last, as the engine holds the worst message to the end.
  EXPECT_EQ(u.errors.join("|").toStdString(), QStringList({"/ws/b.c (can't open file, locked by operating system)",
                                   "//depot/d.c (can't add file that already exists)",
                                   "//depot/p.c (don't have permission to check out this file)",
                                   "/ws/c.c (can't overwrite writeable file)"})
                                                   .join("|")
                                                   .toStdString());
}

}  // namespace

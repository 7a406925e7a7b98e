// The dirty agent: what a succeeded and a failed command do to its objects,
// nulls and doubles, and its end with the agent that made it.

#include "desktop/obj/dirtyagent.h"

#include <gtest/gtest.h>

#include <QPointer>

#include "desktop/obj/stash.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/testutil_forms.h"
#include "tests/desktop/obj/testutil_obj.h"

using Obj::Testing::CountingObject;
using Obj::Testing::FormStore;
using Obj::Testing::TestAgent;

namespace {

// Counts the times it is dirtied; a refresh that runs takes just one.
class DirtyCounter : public CountingObject {
 public:
  using CountingObject::CountingObject;
  void dirty(Obj::Stash* stash) override {
    ++dirties;
    CountingObject::dirty(stash);
  }
  int dirties = 0;
};

TEST(DirtyAgentTest, OnlyASucceededCommandDirtiesEachObjectAsOftenAsAdded) {
  struct Case {
    bool fails;
    int first, second;
  } cases[] = {{false, 2, 1}, {true, 0, 0}};
  for (const Case& c : cases) {
    FormStore store;
    store.context.script("edit //depot/a.c",
                         FakeContext::Answer{{}, c.fails ? QList<Op::Message>{FakeContext::Failure("no")}
                                                         : QList<Op::Message>{}});
    auto* agent = new TestAgent(store.stash.get());
    Ptr<DirtyCounter> first(new DirtyCounter(Obj::CLIENT, store.stash.get()));
    Ptr<DirtyCounter> second(new DirtyCounter(Obj::CLIENT, store.stash.get()));
    first->markValid(true);
    second->markValid(true);
    Op::Operation* op = Op::Operation::Create(Op::OP_EDIT);
    op->addArg("//depot/a.c");
    auto* dirty = new Obj::DirtyAgent(agent, op);
    dirty->addDirtyObject(Ptr<Obj::Object>(first));
    dirty->addDirtyObject(Ptr<Obj::Object>());
    dirty->addDirtyObject(Ptr<Obj::Object>(first));
    dirty->addDirtyObject(Ptr<Obj::Object>(second));
    EXPECT_EQ(dirty->count(), 3);
    store.context.scheduleTask(op);
    store.context.deliver();
    EXPECT_EQ(first->dirties, c.first) << c.fails;
    EXPECT_EQ(second->dirties, c.second) << c.fails;
    EXPECT_EQ(first->updates, c.fails ? 0 : 1) << c.fails;
    EXPECT_EQ(first->isValid(), c.fails) << c.fails;
    delete agent;
  }
}

TEST(DirtyAgentTest, ItGoesWithItsAgentEvenWhenTheCommandNeverEnds) {
  FormStore store;
  auto* agent = new TestAgent(store.stash.get());
  Op::Operation* op = Op::Operation::Create(Op::OP_EDIT);
  QPointer<Obj::DirtyAgent> dirty = new Obj::DirtyAgent(agent, op);
  bool destroyed = false;
  dirty->addDirtyObject(Ptr<Obj::Object>(new CountingObject(Obj::CLIENT, store.stash.get(), &destroyed)));
  delete agent;
  // Not from inside the agent's destruction, at the next turn.
  EXPECT_TRUE(dirty);
  EXPECT_TRUE(QxTest::WaitUntil([&] { return dirty.isNull(); }));
  EXPECT_TRUE(destroyed);
  delete op;
}

}  // namespace

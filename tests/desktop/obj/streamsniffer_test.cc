// The stream sniffer: which operations it follows, which messages and rows
// name streams, the announcement of each touched stream the stream list
// holds once the integrate is done, and entries dropped on a port change
// or when their operation goes.

#include "desktop/obj/streamsniffer.h"

#include <gtest/gtest.h>

#include <memory>

#include "desktop/obj/stream.h"
#include "desktop/obj/streamlist.h"
#include "support/msgdm.h"
#include "tests/desktop/obj/testutil_forms.h"

using Obj::Testing::FormStore;

namespace {

// The arguments fill the message's parameters in the order given, so they have to follow the order
// of its format. For IntegOpenOkay that is target file, revision, action, source file, revision.
Op::Message Msg(const ErrorId& id, std::initializer_list<const char*> args) {
  Error e;
  Error& set = e.Set(id);
  for (const char* a : args) set << a;
  return Op::Message(&e, StringTranslator());
}

// A store whose stream list holds //depot/dev and //depot/main, with a
// sniffer on its context that notes each announced stream.
struct SnifferStore : FormStore {
  SnifferStore() : FormStore(true, 31, false) {
    streams = Ptr<Obj::StreamFormList>(qobject_cast<Obj::StreamFormList*>(stash->formListForType(Obj::STREAM).get()));
    // Only streams the list holds are announced. Without markListed here the tests that expect an
    // announcement would find an empty list.
    for (const char* s : {"//depot/dev", "//depot/main"}) streams->streamForID(s)->markListed();
    sniffer = new Obj::StreamSniffer(stash.get());
    // The lambda captures this, so a store must stay where it was built and not be copied or
    // moved. A failed update would add its mark to the name and break the comparisons.
    QObject::connect(stash.get(), &Obj::Stash::formUpdated, [this](Obj::Form* f, bool ok) {
      announced << f->name() + (ok ? "" : " (failed)");
    });
  }
  // Nothing is run: the tests send message, taggedData and done by hand on the returned operation.
  // The arguments go in before the signal, so that the sniffer can see a "-n" at the moment it
  // decides whether to follow.
  std::unique_ptr<Op::Operation> schedule(Op::OperationType type, const QStringList& args = {}) {
    std::unique_ptr<Op::Operation> op(Op::Operation::Create(type));
    op->addArgs(args);
    emit context.schedulingOperation(*op);
    return op;
  }

  Ptr<Obj::StreamFormList> streams;
  Obj::StreamSniffer* sniffer;  // the context's child
  QStringList announced;
};

TEST(StreamSnifferTest, StripArgCountClearsOnlyTheCountBits) {
  const ErrorId& id = MsgDm::IntegOpenOkay;
  EXPECT_EQ(Obj::StripArgCount(id.code) & 0x0F000000, 0);
  // The count sits in four bits from bit 24 on, so five parameters appear as 5 << 24, or
  // 0x05000000. Putting the count back must give the full code again, which shows that no other
  // bit was touched.
  EXPECT_EQ(Obj::StripArgCount(id.code) | (id.ArgCount() << 24), id.code);
  EXPECT_EQ(Obj::StripArgCount(id.code | 0x0F000000), Obj::StripArgCount(id.code));
}

TEST(StreamSnifferTest, OnlyIntegratesThatChangeSomethingAreFollowed) {
  SnifferStore store;
  ASSERT_EQ(store.sniffer->parent(), &store.context);
  const struct {
    Op::OperationType type;
    QStringList args;
    bool announces;
  } cases[] = {{Op::OP_INTEGRATE, {"//depot/main/...", "//depot/dev/..."}, true},
               {Op::OP_INTEGRATE, {"-n", "//depot/main/...", "//depot/dev/..."}, false},
               {Op::OP_INTEGRATE, {"-nx", "//depot/dev/..."}, true},
               {Op::OP_MERGE, {"//depot/main/...", "//depot/dev/..."}, false},
               {Op::OP_COPY, {}, false}};
  // "-nx" is followed and "-n" is not, so the argument is compared as a whole and not by its
  // beginning. Merge and copy get the same message and are passed over because of their type.
  for (const auto& c : cases) {
    store.announced.clear();
    auto op = store.schedule(c.type, c.args);
    emit op->message(*op, Msg(MsgDm::IntegOpenOkay, {"//depot/dev/a.c", "#1", "integrate", "//depot/main/a.c",
                                                     "#1"}));
    emit op->done(*op);
    EXPECT_EQ(store.announced, c.announces ? QStringList({"//depot/dev", "//depot/main"}) : QStringList())
        << c.type << " " << c.args.join(' ').toStdString();
  }
}

TEST(StreamSnifferTest, OnlyIntegrateMessagesNamePathsWhateverTheirArgumentCount) {
  // Replaces the count field of a known code with 2 and keeps the other bits. The arithmetic is
  // unsigned because the mask 0xF0FFFFFF does not fit a signed 32-bit int.
  const ErrorId fewer = {static_cast<int>((static_cast<unsigned>(MsgDm::IntegOpenOkay.code) & 0xF0FFFFFFu) |
                                          (2u << 24)),
                         "%depotFile% - %action%"};
  const struct {
    const char* label;
    Op::Message message;
    QStringList announced;
  } cases[] = {
      {"open okay", Msg(MsgDm::IntegOpenOkay, {"//depot/dev/a", "#1", "branch", "//depot/main/a", "#2"}),
       {"//depot/dev", "//depot/main"}},
      {"other count", Msg(fewer, {"//depot/dev/a", "branch"}), {"//depot/dev"}},
      {"synced branch", Msg(MsgDm::IntegSyncBranch, {"//depot/main/a", "#1", "branch", "//depot/dev/a", "#1"}),
       {"//depot/main", "//depot/dev"}},
      // Its target is "toFile", read after "fromFile".
      {"integrated", Msg(MsgDm::IntegedData, {"//depot/dev/a", "#3", "copy from", "//depot/main/a", "#3"}),
       {"//depot/main", "//depot/dev"}},
      {"another message", Msg(MsgDm::SyncAdd, {"//depot/dev/a", "#1", "/ws/a"}), {}},
  };
  // A new store for each case keeps the streams of one from showing up in the next. SyncAdd
  // carries a path below a listed stream and still gives nothing, so the message's code decides
  // and not its arguments.
  for (const auto& c : cases) {
    SnifferStore store;
    auto op = store.schedule(Op::OP_INTEGRATE);
    emit op->message(*op, c.message);
    emit op->done(*op);
    EXPECT_EQ(store.announced, c.announced) << c.label;
  }
}

TEST(StreamSnifferTest, EachListedStreamIsAnnouncedOnceAtDoneInFirstSeenOrder) {
  SnifferStore store;
  auto op = store.schedule(Op::OP_INTEGRATE);
  // The stream is the first two parts of a path, so "//depot/dev/x/b.c" belongs to "//depot/dev"
  // as well. The rows name dev three times and main twice, which must shrink to one announcement
  // each.
  const char* files[][2] = {{"//depot/dev/a.c", "//depot/main/a.c"},
                            {"//depot/dev/x/b.c", "//depot/main/x/b.c"},
                            {"//depot/dev/c.c", "//depot/other/c.c"}};
  for (const auto& f : files) {
    Op::TagDict row;
    row.insert("depotFile", f[0]);
    row.insert("fromFile", f[1]);
    emit op->taggedData(*op, row);
  }
  Op::TagDict toOnly;
  toOnly.insert("toFile", "//depot/third/a.c");
  emit op->taggedData(*op, toOnly);
  // Outside any stream, or empty.
  store.sniffer->addPathForOp(*op, "");
  store.sniffer->addPathForOp(*op, "nodepot");
  EXPECT_TRUE(store.announced.isEmpty()) << "nothing before done";
  emit op->done(*op);
  EXPECT_EQ(store.announced, QStringList({"//depot/dev", "//depot/main"}));
  // Checking a touched path must not add it to the list. A lookup through streamForID would create
  // the stream, so the sniffer has to test for it in another way first.
  EXPECT_FALSE(store.streams->inListCache("//depot/other"));
  EXPECT_EQ(store.sniffer->pendingOperations(), 0);
  // The entry went with the first done, so a second signal for the same operation finds nothing to
  // announce.
  emit op->done(*op);
  EXPECT_EQ(store.announced.size(), 2) << "once";
}

TEST(StreamSnifferTest, APortChangeForgetsRunningIntegratesAndOtherChangesDoNot) {
  for (bool newPort : {true, false}) {
    SnifferStore store;
    auto op = store.schedule(Op::OP_INTEGRATE);
    emit op->message(*op, Msg(MsgDm::IntegOpenOkay, {"//depot/dev/a", "#1", "branch", "//depot/dev/b", "#1"}));
    Op::Configuration before = store.context.configuration();
    Op::Configuration after = before;
    if (newPort)
      after.setPort("127.0.0.1:2");
    else
      after.setClient("another");
    // Called directly with the new configuration first and the old one second; the context itself
    // keeps its settings. Paths collected under one port mean nothing on another server, while a
    // change of client leaves them valid.
    store.sniffer->configurationChanging(after, before);
    emit op->done(*op);
    EXPECT_EQ(store.announced, newPort ? QStringList() : QStringList{"//depot/dev"}) << newPort;
  }
}

TEST(StreamSnifferTest, AnIntegrateDeletedWithoutDoneLeavesNoEntry) {
  SnifferStore store;
  auto op = store.schedule(Op::OP_INTEGRATE);
  emit op->message(*op, Msg(MsgDm::IntegOpenOkay, {"//depot/dev/a", "#1", "branch", "//depot/main/a", "#1"}));
  ASSERT_EQ(store.sniffer->pendingOperations(), 1);
  // The operation goes without having sent done, so its entry must be removed on destruction. An
  // entry kept under the address could otherwise be taken over by a later operation placed in the
  // same memory.
  op.reset();
  EXPECT_EQ(store.sniffer->pendingOperations(), 0);
  // A new operation, wherever it lives, starts with nothing.
  auto next = store.schedule(Op::OP_INTEGRATE);
  emit next->done(*next);
  EXPECT_TRUE(store.announced.isEmpty());
}

}  // namespace

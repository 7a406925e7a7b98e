// The directory list agent against the fake context: requests batched into
// one "dirs", a request made during a listing, the depot root from the
// depot list (hidden kinds, streams off, the workspace view), stream and
// workspace restrictions, the messages that fail a listing or do not, the
// log of long argument lists, and the list type's effect on the trees.

#include <gtest/gtest.h>

#include <memory>

#include <QElapsedTimer>
#include <QMap>
#include <QSignalSpy>

#include "desktop/agents/directorylistagent.h"
#include "desktop/agents/fstatfileagent.h"
#include "desktop/obj/directory.h"
#include "desktop/op/context.h"
#include "desktop/op/scheduler.h"
#include "support/msgdm.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/testutil_forms.h"

using Obj::DirectoryListAgent;
using Obj::Testing::FormStore;

namespace {

Op::QXPath Path(const char* p) { return Op::QXPath::FromUnescapedPath(p); }

Op::TagDict Dir(const QString& path) { return FormStore::Row({{"dir", path}}); }

FakeContext::Answer Depots(std::initializer_list<std::pair<const char*, const char*>> depots) {
  FakeContext::Answer a;
  for (const auto& d : depots) a.rows << FormStore::Row({{"Depot", d.first}, {"Type", d.second}, {"Date", "1"}});
  return a;
}

// The message for a path outside the workspace, built from the MsgDm entry itself and not from
// plain text, so that the agent meets it as a real one. The two streamed values fill its
// parameters in order.
Op::Message ReferClient() {
  Error e;
  e.Set(MsgDm::ReferClient) << "//other/*"
                            << "ws";
  return Op::Message(&e, StringTranslator());
}

// An agent on a store, with what it announced and how its listings ended.
struct Lister {
  // The level decides how files and folders are fetched: at 31 the folders come from "dirs", while
  // at 32 an agent that shows files as well gets both from one "fstat".
  explicit Lister(bool caseSensitive = true, int level = 31,
                  Obj::ShowDirsOrFiles show = Obj::ShowDirs)
      : store(caseSensitive, level, false), agent(store.stash.get(), show), done(&agent, &DirectoryListAgent::done) {
    QObject::connect(&agent, &DirectoryListAgent::entriesReady, &guard, [this] {
      const Obj::EntryTree adds = agent.entriesToAdd();
      for (auto it = adds.cbegin(); it != adds.cend(); ++it) {
        if (!it.value()) continue;
        QStringList keys = it.value()->keys();
        keys.sort();
        // A later announcement for the same parent replaces the earlier one, but an empty one is
        // skipped, so each parent keeps its last additions that were not empty.
        if (!keys.isEmpty()) added[it.key()] = keys;
      }
      ++ready;
    });
    QObject::connect(&store.context, &Op::Context::schedulingOperation, &guard, [this](const Op::Operation& op) {
      // Noted as the operation is scheduled: true means that its arguments will appear in the log.
      if (op.command() == QLatin1String("dirs")) dirsLogged << !op.suppressArgumentsInLog();
    });
  }
  // Queues the paths at once and waits for the listing's end.
  bool list(std::initializer_list<const char*> paths) {
    // The count is taken before queuing, so an earlier listing's end cannot satisfy the wait. No
    // events run between the paths, which therefore land in one batch. With no paths the call just
    // waits for what was queued before.
    const int before = done.size();
    for (const char* p : paths) agent.queuePathArgument(Path(p));
    return QxTest::WaitUntil([&] { return done.size() > before; }, 5000);
  }
  // Needs at least one finished listing, as last() must not be called on an empty spy.
  bool lastDone() const { return done.last()[0].toBool(); }

  // The order of these members matters: the agent is built on the store's stash and the spy on the
  // agent, and they are destroyed in reverse.
  FormStore store;
  DirectoryListAgent agent;
  QSignalSpy done;
  // Context object for the lambda connections: they are cut when it is destroyed, which happens
  // before the agent and the store go.
  QObject guard;
  QMap<QString, QStringList> added;
  QList<bool> dirsLogged;
  int ready = 0;
};

TEST(DirectoryListAgentTest, RequestsWithin11MsMakeOneDirsAndOneDuringAListingWaitsForItsEnd) {
  // A thread held off the processor past the 11 ms leaves nothing to
  // show; the scenario then runs again on a fresh agent, and a machine
  // that held it off every time shows nothing at all.
  std::unique_ptr<Lister> made;
  bool within = false;
  for (int attempt = 0; attempt < 100 && !within; ++attempt) {
    made = std::make_unique<Lister>();
    made->agent.setListType(Core::DepotPathSyntax);
    // The answer names //depot/a/x twice, to show that a repeated row is announced once.
    made->store.context.script("dirs //depot/a/* //depot/b/*",
                               FakeContext::Answer{{Dir("//depot/a/x"), Dir("//depot/b/y"), Dir("//depot/a/x")}, {}});
    QElapsedTimer t;
    t.start();
    made->agent.queuePathArgument(Path("//depot/a"));
    // The same folder again while it still waits in the queue: it must not become a second
    // argument of the command.
    made->agent.queuePathArgument(Path("//depot/a"));
    while (t.elapsed() < 5) QCoreApplication::processEvents();
    made->agent.queuePathArgument(Path("//depot/b"));
    // The clock starts before the first path is queued, and the limit of 10 ms lies just under the
    // agent's 11, so an accepted try had its last path in the queue before the batch was due. The
    // 5 ms of events before it show that the batch is not sent early.
    within = t.elapsed() < 10;
  }
  if (!within) GTEST_SKIP() << "no try queued its second path within the 11 ms";
  Lister& l = *made;
  ASSERT_TRUE(l.list({}));
  EXPECT_EQ(l.store.commands("dirs"), QStringList({"dirs //depot/a/* //depot/b/*"}));
  EXPECT_TRUE(l.lastDone());
  EXPECT_EQ(l.added.value("//depot/a"), QStringList({"//depot/a/x"}));
  EXPECT_EQ(l.added.value("//depot/b"), QStringList({"//depot/b/y"}));

  // A request made while "dirs" runs goes out on its own after the end.
  QElapsedTimer sinceEnd;
  // Stays at -1 until the second "dirs" is scheduled, and becomes -2 if that happens before the
  // first listing has ended. Any other value is the time between the two in milliseconds.
  qint64 startedAfter = -1;
  bool queued = false;
  QObject::connect(&l.store.context, &Op::Context::schedulingOperation, &l.guard, [&](const Op::Operation& op) {
    if (op.command() != QLatin1String("dirs")) return;
    // The first "dirs" queues //depot/c while it is itself being scheduled, so the request falls
    // inside a running listing. The next "dirs" is the one made for that request, and only its
    // start is timed.
    if (!queued) {
      queued = true;
      l.agent.queuePathArgument(Path("//depot/c"));
    } else {
      startedAfter = sinceEnd.isValid() ? sinceEnd.elapsed() : -2;
    }
  });
  QObject::connect(&l.agent, &DirectoryListAgent::done, &l.guard, [&] {
    // Only the first end starts the clock; the end of the second listing must not restart it.
    if (!sinceEnd.isValid()) sinceEnd.start();
  });
  ASSERT_TRUE(l.list({"//depot/a/x"}));
  ASSERT_TRUE(QxTest::WaitUntil([&] { return startedAfter != -1; }, 5000));
  // The batched command from the first half of the test is still in the record, so it is skipped
  // here.
  EXPECT_EQ(l.store.commands("dirs").mid(1), QStringList({"dirs //depot/a/x/*", "dirs //depot/c/*"}));
  EXPECT_GE(startedAfter, 0) << "the second listing started before the first ended";
  // Soon after, not after some longer wait (bounded for a loaded machine).
  EXPECT_LT(startedAfter, 500);
}

TEST(DirectoryListAgentTest, TheDepotRootComesFromTheDepotListWithoutHiddenKinds) {
  // The archive and unload depots are missing from each expected list. Turning streams off also
  // hides //streams, and a valid workspace cuts the list down to //depot, the one depot left by
  // its view.
  const struct {
    bool streams;
    Obj::DirsRestrictType restrict;
    bool workspace;
    QStringList shown;
  } cases[] = {
      {true, Obj::DirsRestrict_None, false, {"//depot", "//spec", "//streams"}},
      {false, Obj::DirsRestrict_None, false, {"//depot", "//spec"}},
      {true, Obj::DirsRestrict_Client, true, {"//depot"}},
      // Without a valid workspace there are no view lines to restrict by.
      {true, Obj::DirsRestrict_Client, false, {"//depot", "//spec", "//streams"}},
  };
  for (const auto& c : cases) {
    Lister l;
    if (c.workspace) l.store.workspace("/ws");
    // The depot list turns a connection's streams on when it finds a
    // stream depot; only the program-wide switch keeps them off.
    Op::Context::SetStreamsFeatureEnabled(c.streams);
    l.store.context.script("depots", Depots({{"depot", "local"},
                                             {"arch", "archive"},
                                             {"unl", "unload"},
                                             {"streams", "stream"},
                                             {"spec", "spec"}}));
    l.agent.setListType(Core::DepotPathSyntax);
    l.agent.setRestrictType(c.restrict, QString());
    ASSERT_TRUE(l.list({"//"})) << c.streams << c.restrict;
    EXPECT_TRUE(l.lastDone());
    EXPECT_TRUE(l.store.commands("dirs").isEmpty()) << l.store.commands("dirs").join(",").toStdString();
    EXPECT_EQ(l.added.value("//"), c.shown) << c.streams << c.restrict << c.workspace;
    // The switch holds for the whole program, so it is turned on again for the next case and for
    // later tests.
    Op::Context::SetStreamsFeatureEnabled(true);
  }
}

TEST(DirectoryListAgentTest, RestrictionsShapeTheDirsCommand) {
  // A stream restriction becomes -S with the stream's path, and then even the root is listed by
  // "dirs" and not from the depot list. A workspace restriction becomes -C, but only while the
  // workspace is valid; otherwise the command goes out plain.
  const struct {
    Obj::DirsRestrictType restrict;
    const char* stream;
    bool workspace;
    const char* path;
    const char* command;
  } cases[] = {
      {Obj::DirsRestrict_Stream, "//streams/dev", false, "//", "dirs -S //streams/dev //*"},
      {Obj::DirsRestrict_Client, "", true, "//depot", "dirs -C //depot/*"},
      {Obj::DirsRestrict_Client, "", false, "//depot", "dirs //depot/*"},
  };
  for (const auto& c : cases) {
    Lister l;
    if (c.workspace) l.store.workspace("/ws");
    l.agent.setListType(Core::DepotPathSyntax);
    l.agent.setRestrictType(c.restrict, c.stream);
    ASSERT_TRUE(l.list({c.path})) << c.command;
    EXPECT_EQ(l.store.commands("dirs"), QStringList(c.command));
    EXPECT_TRUE(l.store.commands("depots").isEmpty()) << c.command;
  }
}

TEST(DirectoryListAgentTest, OnlyErrorsOtherThanOutsideTheWorkspaceFailAListing) {
  const struct {
    Op::Message message;
    bool success;
  } cases[] = {{ReferClient(), true}, {FakeContext::Failure("no such folder"), false}};
  for (const auto& c : cases) {
    Lister l;
    // The answer holds a row next to the message, so a failed listing has a child that must be
    // dropped: //depot/a is announced in the first case and not in the second.
    l.store.context.script("dirs //depot/*", FakeContext::Answer{{Dir("//depot/a")}, {c.message}});
    l.agent.setListType(Core::DepotPathSyntax);
    int passed = 0;
    QObject::connect(&l.agent, &Obj::Agent::message, &l.guard, [&] { ++passed; });
    ASSERT_TRUE(l.list({"//depot"}));
    EXPECT_EQ(l.lastDone(), c.success);
    EXPECT_EQ(l.ready, c.success ? 1 : 0);
    EXPECT_EQ(passed, 1) << "every bad message is passed on";
    // The folder counts as listed either way; after a failure nothing of
    // the listing stays for the next one.
    EXPECT_TRUE(l.store.stash->createDirectory("//depot")->isValid());
    EXPECT_TRUE(l.agent.entries().isEmpty());
    // Only a listing that succeeded is merged into the master tables. After a failure //depot is
    // absent there, although the folder object itself counts as valid.
    EXPECT_EQ(l.agent.masterEntries().contains("//depot"), c.success);
  }
}

TEST(DirectoryListAgentTest, SixFoldersStayOutOfTheLogAndFiveDoNot) {
  for (int n : {5, 6}) {
    Lister l;
    l.agent.setListType(Core::DepotPathSyntax);
    QStringList paths;
    for (int i = 0; i < n; ++i) paths << QString("//depot/d%1").arg(i);
    // No events run inside the loop, so the n paths become one "dirs" with n arguments. Five are
    // still written to the log, while the sixth takes the command over the limit and its arguments
    // are suppressed.
    for (const QString& p : paths) l.agent.queuePathArgument(Op::QXPath::FromUnescapedPath(p));
    ASSERT_TRUE(QxTest::WaitUntil([&] { return !l.done.isEmpty(); }, 5000));
    ASSERT_EQ(l.dirsLogged.size(), 1) << n;
    EXPECT_EQ(l.dirsLogged[0], n == 5) << n;
  }
}

TEST(DirectoryListAgentTest, FilesOnLevel32ComeFromOneFstatWithoutDirs) {
  Lister l(true, 32, Obj::ShowDirsAndFiles);
  l.agent.setListType(Core::DepotPathSyntax);
  ASSERT_TRUE(l.agent.fileAgent());
  EXPECT_TRUE(l.agent.fileAgent()->includeDirs());
  Op::Fstat f;
  f.disposition = Op::FileDisp_InDepot;
  f.depotPath = "//depot/a/f.c";
  f.headRevision = 1;
  f.haveRevision = 0;
  f.headAction = Op::FileAction_Add;
  FakeContext::Answer answer;
  // One answer carries both a folder row and a file record, as the -Dl form of the command returns
  // them together. The filter in the command leaves out files whose head action is a delete or a
  // move/delete.
  answer.rows << Dir("//depot/a/sub");
  answer.fstats << f;
  l.store.context.script("fstat -Olhp -Dl -F ^headAction=delete & ^headAction=move/delete //depot/a/*", answer);
  ASSERT_TRUE(l.list({"//depot/a"}));
  EXPECT_TRUE(l.lastDone());
  EXPECT_TRUE(l.store.commands("dirs").isEmpty());
  EXPECT_EQ(l.store.commands("fstat").size(), 1) << l.store.commands("fstat").join(",").toStdString();
  EXPECT_EQ(l.added.value("//depot/a"), QStringList({"//depot/a/f.c", "//depot/a/sub"}));
}

TEST(DirectoryListAgentTest, ANewListTypeEmptiesTheTreesAndTheSameOneKeepsThem) {
  Lister l(true, 31, Obj::ShowDirsAndFiles);
  l.agent.setListType(Core::DepotPathSyntax);
  l.store.context.script("dirs //depot/*", FakeContext::Answer{{Dir("//depot/a")}, {}});
  ASSERT_TRUE(l.list({"//depot"}));
  ASSERT_TRUE(l.agent.masterEntries().contains("//depot"));
  // Setting the type already in force must change nothing, or a repeated call would throw away the
  // folders listed so far.
  l.agent.setListType(Core::DepotPathSyntax);
  EXPECT_TRUE(l.agent.masterEntries().contains("//depot"));
  l.agent.setListType(Core::ClientPathSyntax);
  EXPECT_TRUE(l.agent.masterEntries().isEmpty());

  // The file agent hears of a change of the deleted files' setting only.
  l.agent.fileAgent()->setShowsDeletedFiles(7);
  // The 7 is only a marker put into the file agent directly. Hiding deleted files is already the
  // agent's setting, so nothing is passed on and the marker survives; showing them is a change and
  // overwrites it with 1.
  l.agent.setShowsDeletedFiles(Obj::HideDeletedFiles);
  EXPECT_EQ(l.agent.fileAgent()->showsDeletedFiles(), 7);
  l.agent.setShowsDeletedFiles(Obj::ShowDeleted);
  EXPECT_EQ(l.agent.fileAgent()->showsDeletedFiles(), 1);
}

}  // namespace

namespace {

TEST(DirectoryListAgentTest, TheFileManagersRefreshRequestsListHeldServerFoldersAgain) {
  Lister l;
  l.agent.setListType(Core::DepotPathSyntax);
  l.store.context.script("dirs //depot/*", FakeContext::Answer{{Dir("//depot/a")}, {}});
  ASSERT_TRUE(l.list({"//depot"}));
  // Taken before the signal is emitted, so that the wait below ends with the repeated listing and
  // not with the first one.
  const int before = l.done.size();
  // A folder the agent holds is listed again; one it never saw is not.
  emit l.store.stash->fileManager()->dirtyDirs({"//depot"}, {"//elsewhere"});
  ASSERT_TRUE(QxTest::WaitUntil([&] { return l.done.size() > before; }, 5000));
  // The same command appears a second time for the held folder, and there is no third one for
  // //elsewhere.
  EXPECT_EQ(l.store.commands("dirs"), QStringList({"dirs //depot/*", "dirs //depot/*"}));
}

}  // namespace

namespace {

// The order of signals is the point here: a listing must go through "dirs", "ready" and "done"
// before the next "dirs" starts, even when events run in the middle of its announcement.
TEST(DirectoryListAgentTest, ARequestMadeWhileAListingIsAnnouncedStartsAfterItsEnd) {
  Lister l;
  l.agent.setListType(Core::DepotPathSyntax);
  l.store.context.script("dirs //depot/*", FakeContext::Answer{{Dir("//depot/c")}, {}});
  l.store.context.script("dirs //depot/c/*", FakeContext::Answer{{Dir("//depot/c/x")}, {}});
  bool asked = false;
  QStringList order;
  QObject::connect(&l.store.context, &Op::Context::schedulingOperation, &l.guard,
                   [&](const Op::Operation& op) { order << op.command(); });
  QObject::connect(&l.agent, &DirectoryListAgent::done, &l.guard, [&] { order << "done"; });
  // A model's walk over the additions lets events run, the queue's timer
  // and the answers of a listing among them.
  QObject::connect(&l.agent, &DirectoryListAgent::entriesReady, &l.guard, [&] {
    order << "ready";
    // The listing of //depot/c announces its own additions and enters here again. Without the flag
    // each announcement would queue another request, and the test would not come to rest.
    if (asked) return;
    asked = true;
    l.agent.queuePathArgument(Path("//depot/c"));
    QElapsedTimer t;
    // The loop below runs events for 30 ms, well past the 11 ms of the queue, so the timer of the
    // new request fires while the first listing is still being announced.
    t.start();
    while (t.elapsed() < 30) QCoreApplication::processEvents();
  });
  ASSERT_TRUE(l.list({"//depot"}));
  // The helper returned at the first end; the listing queued from inside the announcement needs a
  // wait of its own.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return l.done.size() == 2; }, 5000));
  EXPECT_EQ(order, QStringList({"dirs", "ready", "done", "dirs", "ready", "done"}));
  EXPECT_EQ(l.store.commands("dirs"), QStringList({"dirs //depot/*", "dirs //depot/c/*"}));
  EXPECT_TRUE(l.store.stash->createDirectory("//depot/c")->isValid());
  EXPECT_EQ(l.added.value("//depot/c"), QStringList({"//depot/c/x"}));
}

}  // namespace

namespace {

TEST(DirectoryListAgentTest, AnUnreachableServerDropsRequestsAndARootListingIsAskedAgainAfterwards) {
  Lister l;
  l.store.context.script("depots", Depots({{"depot", "local"}}));
  l.agent.setListType(Core::DepotPathSyntax);
  Op::Scheduler* scheduler = l.store.context.scheduler();
  const Op::ConnectionStatus usual = scheduler->status();
  scheduler->setStatus(Op::CS_Unavailable, Op::Message());
  // The queue is read straight after the call, before any timer could have emptied it, so an empty
  // queue means that the path was refused.
  l.agent.queuePathArgument(Path("//depot"));
  EXPECT_TRUE(l.agent.queuedPaths().isEmpty()) << "a server request is dropped";
  // The status goes back to what it was, or the root request below would be dropped in the same
  // way.
  scheduler->setStatus(usual, Op::Message());

  // The server goes away while the root waits for the depot list.
  bool flipped = false;
  QObject::connect(&l.store.context, &Op::Context::schedulingOperation, &l.guard, [&](const Op::Operation& op) {
    // Only the first "depots" meets the outage. The flag lets the repeated request through, which
    // would otherwise be interrupted again each time.
    if (flipped || op.command() != QLatin1String("depots")) return;
    flipped = true;
    // The server goes and comes back within one signal, just as the depot list is being scheduled,
    // so the agent loses that request but finds the connection usable when it asks again.
    scheduler->setStatus(Op::CS_Unavailable, Op::Message());
    scheduler->setStatus(usual, Op::Message());
  });
  ASSERT_TRUE(l.list({"//"}));
  EXPECT_TRUE(flipped);
  EXPECT_TRUE(l.lastDone());
  // The interrupted try is not reported as an end of its own: the caller sees one listing, and
  // that one succeeded.
  EXPECT_EQ(l.done.size(), 1);
  EXPECT_EQ(l.added.value("//"), QStringList({"//depot"}));
}

TEST(DirectoryListAgentTest, LocalRequestsAreKeptWhileTheServerIsUnreachable) {
  Lister l;
  l.agent.setListType(Core::LocalPathSyntax);
  l.store.context.scheduler()->setStatus(Op::CS_Unavailable, Op::Message());
  l.agent.queuePathArgument(Path("/tmp"));
  // No events have run since the call, so the path is still waiting in the queue. A local listing
  // reads the disk and can go on without the server.
  EXPECT_EQ(l.agent.queuedPaths().size(), 1);
}

}  // namespace

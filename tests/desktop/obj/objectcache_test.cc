// The object cache: which stores share a server object, which store a
// shared object works through, who hears an update, how paths become keys
// and objects, and the collection passes on the model's clock.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <memory>
#include <vector>

#include "desktop/obj/directory.h"
#include "desktop/obj/filemanager.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/objectcache.h"
#include "desktop/obj/server.h"
#include "desktop/obj/stash.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/fakecontext.h"
#include "tests/desktop/obj/testutil_obj.h"

namespace {

using Obj::ObjectCache;
using Obj::Stash;

// In milliseconds; long enough for local files and folders that nobody holds to be collected.
const qint64 kHour = 3600000;

// A store over a fake connection to port as user; a server answering a
// check as address with serverId when address is not empty.
struct Store {
  Store(const QString& port, const QString& user, const QString& address = QString(),
        const QString& serverId = QString(), const QString& fingerprint = QString()) {
    // The server's answer has to be in place before the configuration is set, because that runs
    // the check which asks for it.
    context.scriptServer(address, serverId);
    stash = std::make_unique<Stash>(QString(), &context);
    Op::Configuration c;
    c.setPort(port);
    c.setUser(user);
    if (fingerprint.isEmpty()) {
      // Setting it runs the connection check.
      stash->setConfiguration(c);
      return;
    }
    // The automatic check would run before the fingerprint is recorded. It is switched off so that
    // the protocol can be filled in first and the explicit check then sees the key.
    stash->setCheckConnectionAfterConfigChange(false);
    stash->setConfiguration(c);
    // What the connection accepted, as it records it.
    Op::ServerProtocol p;
    p.setServerVersion(33);
    p.setKeyFingerprint(fingerprint);
    context.setServerProtocol(p);
    stash->checkConnection();
  }
  // Looked up anew on every call, because a check can move the store to another server.
  Ptr<Obj::Server> server() { return ObjectCache::Instance()->server(stash.get()); }
  void setStatus(Op::ConnectionStatus s) { context.scheduler()->setStatus(s, Op::Message()); }

  // Declared before the store, so it is destroyed after it: the store holds a pointer to this
  // context and may use it until its own end.
  FakeContext context;
  std::unique_ptr<Stash> stash;
};

TEST(ObjectCacheSharingTest, OnePortStringIsOneServerAndUpdatesReachItsStoresInOrder) {
  Store a("127.0.0.1:1", "u1");
  Store b("127.0.0.1:1", "u2");
  Store other("127.0.0.1:2", "u1");
  ASSERT_TRUE(a.server());
  EXPECT_EQ(a.server(), b.server());
  EXPECT_NE(a.server(), other.server());

  QStringList heard;
  for (auto* s : {&a, &b, &other}) {
    const QString name = s == &a ? "a" : s == &b ? "b" : "other";
    QObject::connect(s->stash.get(), &Stash::objectUpdated, [&heard, name](Obj::Object*) { heard << name; });
  }
  Ptr<Obj::Directory> d = b.stash->createDirectory("//depot/x");
  // The folder was made through b, yet a hears of it first: stores are told in the order they
  // registered, not starting with the originator. other is on a different port and hears nothing.
  d->markValid(true);
  EXPECT_EQ(heard, QStringList({"a", "b"}));
  heard.clear();
  // One object for both stores.
  EXPECT_EQ(a.stash->findDirectory("//depot/x"), d);
  EXPECT_EQ(other.stash->findDirectory("//depot/x"), Ptr<Obj::Directory>());
}

TEST(ObjectCacheSharingTest, PortsJoinOnlyWhenAddressServerIdAndKeyAgree) {
  // The first two ports differ in text, but both servers answer srv:1666 and alpha, so they are
  // one. The same address with the id beta, or with no id, stays apart.
  Store a("127.0.0.1:7", "u1", "srv:1666", "alpha");
  Store sameServer("localhost:7", "u1", "srv:1666", "alpha");
  Store otherId("10.0.0.1:7", "u1", "srv:1666", "beta");
  Store noId("10.0.0.2:7", "u1", "srv:1666", "");
  EXPECT_EQ(a.server(), sameServer.server());
  EXPECT_NE(a.server(), otherId.server());
  EXPECT_NE(a.server(), noId.server());
  EXPECT_EQ(ObjectCache::Instance()->serverKey(&sameServer.context),
            ObjectCache::Instance()->serverKey(&a.context));

  // For ssl ports the key fingerprint must agree as well: h1 and h2 share AA:BB and join, while h3
  // presents CC:DD and does not, although its address and id are equal.
  Store sslA("ssl:h1:7", "u1", "srv:1666", "alpha", "AA:BB");
  Store sslSame("ssl:h2:7", "u1", "srv:1666", "alpha", "AA:BB");
  Store sslOther("ssl:h3:7", "u1", "srv:1666", "alpha", "CC:DD");
  EXPECT_EQ(sslA.server(), sslSame.server());
  EXPECT_NE(sslA.server(), sslOther.server());
  // A tcp port of that server is not its ssl: one.
  EXPECT_NE(sslA.server(), a.server());
}

TEST(ObjectCacheSharingTest, TheNextSuccessfulCheckMovesAStoreToItsServersKey) {
  Store a("127.0.0.1:8", "u1", "srv:8", "id8");
  // Before its check the second port is a server of its own.
  FakeContext context;
  Stash b(QString(), &context);
  // With the automatic check off, setting the configuration leaves b under its plain port text,
  // localhost:8, which does not match a's port.
  b.setCheckConnectionAfterConfigChange(false);
  Op::Configuration c;
  c.setPort("localhost:8");
  c.setUser("u2");
  b.setConfiguration(c);
  const Ptr<Obj::Server> before = ObjectCache::Instance()->server(&b);
  EXPECT_NE(before, a.server());
  context.scriptServer("srv:8", "id8");
  // The check learns the address and id, and b is filed under the server a already uses. The
  // lookup after it returns a's server instead of the one b had before.
  ASSERT_EQ(b.checkConnection(), Op::CCS_Ok);
  EXPECT_EQ(ObjectCache::Instance()->server(&b), a.server());
}

TEST(ObjectCacheConnectionTest, AUsableStoreIsChosenFirstThenTheFirstRegistered) {
  Store first("127.0.0.1:3", "u1");
  Store second("127.0.0.1:3", "u2");
  ObjectCache* cache = ObjectCache::Instance();
  EXPECT_EQ(cache->findConnection(first.stash.get()), first.stash.get());
  EXPECT_EQ(cache->findConnection(second.stash.get()), second.stash.get());
  // Logging in counts as not usable, so even a request made through this store is given the other
  // one.
  first.setStatus(Op::CS_LoggingIn);
  EXPECT_EQ(cache->findConnection(first.stash.get()), second.stash.get());
  // Now neither store is usable, and the choice falls back to the first registered. The request
  // through second therefore gets first, not itself.
  second.setStatus(Op::CS_Unavailable);
  EXPECT_EQ(cache->findConnection(second.stash.get()), first.stash.get());
  EXPECT_EQ(cache->findConnection(first.stash.get()), first.stash.get());
}

TEST(ObjectCacheConnectionTest, ObjectsOfAGoneStoreWorkThroughTheNextAndThenThroughNone) {
  auto first = std::make_unique<Store>("127.0.0.1:4", "u1");
  auto second = std::make_unique<Store>("127.0.0.1:4", "u2");
  Ptr<Obj::Directory> d = first->stash->createDirectory("//depot/d");
  Ptr<Obj::FileRevision> r = first->stash->createFileRevision("//depot/d/a", "1");
  ASSERT_TRUE(d && r);
  first.reset();
  // A shared object finds its store when asked instead of keeping the one it was made by, so the
  // next store of the same server takes over at once.
  EXPECT_EQ(d->stash(), second->stash.get());
  EXPECT_EQ(r->context(), &second->context);
  // With no store of its server left it has none, and its refresh goes
  // nowhere.
  second.reset();
  // The cache goes with its last store; the objects held here outlive both.
  EXPECT_EQ(ObjectCache::Existing(), nullptr);
  EXPECT_EQ(d->stash(), nullptr);
  EXPECT_EQ(r->context(), nullptr);
  // The argument is null at this point, and the call still has to return normally.
  d->dirty(d->stash());
  r->dirty(r->stash());
  // A later store of that server serves them again.
  Store later("127.0.0.1:4", "u3");
  EXPECT_EQ(d->stash(), later.stash.get());
}

TEST(ObjectCacheKeysTest, FolderPathsAreCleanedAndWildcardsRefused) {
  Store s("127.0.0.1:5", "u1");
  ObjectCache* cache = ObjectCache::Instance();
  // Cleaning drops the final slash but leaves "//" whole. In /ws/./b/../c/ the dot disappears and
  // b is cancelled by the "..", which gives /ws/c. A path with a wildcard cleans to empty text,
  // and for such a path createDirectory() returns null.
  const struct {
    const char* path;
    const char* clean;
  } cases[] = {{"//depot/a/", "//depot/a"}, {"//", "//"},          {"//depot/...", ""},
               {"/ws/a*", ""},              {"/ws/./b/../c/", "/ws/c"}, {"//depot/a", "//depot/a"}};
  for (const auto& c : cases) EXPECT_EQ(cache->cleanDirectoryPath(c.path), c.clean) << c.path;
  EXPECT_FALSE(s.stash->createDirectory("//depot/..."));
  EXPECT_FALSE(s.stash->createDirectory("/ws/a*"));
  const Ptr<Obj::Directory> made = s.stash->createDirectory("//depot/a/");
  EXPECT_EQ(s.stash->findDirectory("//depot/a"), made);
  EXPECT_EQ(s.stash->createDirectory("/ws/x/")->path(), "/ws/x");
}

// Overrides the platform's answer on the case of local file names for one scope. The setting is
// static, so the destructor has to clear it; otherwise later lookups, in other tests too, would go
// on using it.
class LocalCaseGuard {
 public:
  explicit LocalCaseGuard(bool sensitive) {
    ObjectCache::SetLocalFilesCaseSensitive([sensitive] { return sensitive; });
  }
  ~LocalCaseGuard() { ObjectCache::SetLocalFilesCaseSensitive(nullptr); }
};

TEST(ObjectCacheKeysTest, LocalFilesFoldOnlyWhenNeitherSideKeepsCase) {
  Store s("127.0.0.1:6", "u1");
  // Folding needs both sides to ignore case, so this must hold before the guard's answer can make
  // any difference.
  ASSERT_FALSE(s.stash->isServerCaseSenstive());
  ObjectCache* cache = ObjectCache::Instance();
  {
    LocalCaseGuard folding(false);
    Ptr<Obj::File> upper = s.stash->createFile("/ws/A.c");
    EXPECT_EQ(s.stash->findFile("/ws/a.c"), upper);
    // The object keeps the spelling it was first created with, whichever spelling finds it later.
    EXPECT_EQ(upper->path(), "/ws/A.c");
    Obj::LocalState* state = cache->findLocalState(s.stash.get(), "/ws/a.c");
    EXPECT_NE(state, nullptr);
    EXPECT_EQ(cache->findLocalState(s.stash.get(), "/ws/A.c"), state);
    // A second create returns the same object and state.
    EXPECT_EQ(s.stash->createFile("/ws/a.C"), upper);
    EXPECT_EQ(cache->createLocalState(s.stash.get(), "/ws/A.c"), state);
    // Four spellings in the calls above, counting repeats of A.c, a.c and a.C, still make one
    // entry.
    EXPECT_EQ(cache->localFileCount(), 1);
  }
  // The platform's answer keeps them apart.
  Ptr<Obj::File> upper = s.stash->createFile("/ws/B.c");
  EXPECT_NE(s.stash->createFile("/ws/b.c"), upper);
  EXPECT_NE(cache->findLocalState(s.stash.get(), "/ws/B.c"),
            cache->findLocalState(s.stash.get(), "/ws/b.c"));
  EXPECT_EQ(s.stash->findFile(""), Ptr<Obj::File>());
  // A depot path has no local state, so none is created for it.
  EXPECT_EQ(cache->createLocalState(s.stash.get(), "//depot/a"), nullptr);
}

TEST(ObjectCacheCollectionTest, PassesAlternateBetweenLocalFilesAndLocalFolders) {
  ManualClock clock;
  Store s("127.0.0.1:9", "u1");
  ObjectCache* cache = ObjectCache::Instance();
  QTimer* timer = cache->collectionTimer();
  // Single shot, so the next wait begins only when a pass has finished, and passes cannot pile up.
  EXPECT_TRUE(timer->isSingleShot());
  EXPECT_TRUE(timer->isActive());
  EXPECT_EQ(timer->interval(), 60000);
  // The results are dropped, which leaves the cache as the only holder of both objects, as
  // collection requires.
  s.stash->createFile("/ws/old.c");
  s.stash->createDirectory("/ws/old");
  clock.advance(kHour);
  EXPECT_TRUE(cache->checksFilesNext());
  // What the timer does when it runs out.
  auto expire = [timer] {
    // A single-shot timer that has run out is no longer active. Stopping it first copies that
    // state, so finding it active afterwards proves that the pass restarted it.
    timer->stop();
    ASSERT_TRUE(QMetaObject::invokeMethod(timer, "timeout"));
  };
  // The first pass takes the files and leaves the equally old folder, whose turn comes with the
  // second.
  expire();
  EXPECT_EQ(cache->localFileCount(), 0);
  EXPECT_EQ(cache->localDirectoryCount(), 1);
  EXPECT_TRUE(timer->isActive()) << "started again after the pass";
  expire();
  EXPECT_EQ(cache->localDirectoryCount(), 0);
  // The file manager's record went with its file.
  EXPECT_EQ(s.stash->fileManager()->count(), 0);
}

TEST(ObjectCacheCollectionTest, AHeldOrOpenLocalFileStays) {
  ManualClock clock;
  Store s("127.0.0.1:10", "u1");
  ObjectCache* cache = ObjectCache::Instance();
  Ptr<Obj::File> held = s.stash->createFile("/ws/held.c");
  s.stash->createFile("/ws/open.c");
  // An open action in the file's state keeps the file, even though nobody holds the object.
  s.stash->fileManager()->fileStateFromKey("/ws/open.c")->openAction = Op::FileAction_Edit;
  s.stash->createFile("/ws/twin.c");
  // The depot path ties this local file to the depot object held below. While that one is in use
  // the local file stays; once depotTwin is released, the next pass takes it.
  s.stash->fileManager()->fileStateFromKey("/ws/twin.c")->depotPath = "//depot/twin.c";
  Ptr<Obj::File> depotTwin = s.stash->createFile("//depot/twin.c");
  s.stash->createFile("/ws/gone.c");
  clock.advance(kHour);
  cache->checkLocalFiles();
  EXPECT_TRUE(s.stash->findFile("/ws/held.c"));
  EXPECT_TRUE(s.stash->findFile("/ws/open.c"));
  EXPECT_TRUE(s.stash->findFile("/ws/twin.c"));
  EXPECT_FALSE(s.stash->findFile("/ws/gone.c"));
  // The local state goes together with its file.
  EXPECT_EQ(cache->findLocalState(s.stash.get(), "/ws/gone.c"), nullptr);
  depotTwin.reset();
  cache->checkLocalFiles();
  EXPECT_FALSE(s.stash->findFile("/ws/twin.c"));
}

TEST(ObjectCacheCollectionTest, LocalFileChecksResumeWhereTheLastStopped) {
  ManualClock clock;
  Store s("127.0.0.1:11", "u1");
  ObjectCache* cache = ObjectCache::Instance();
  std::vector<Ptr<Obj::File>> held;
  for (int i = 0; i < 2500; ++i) {
    Ptr<Obj::File> f = s.stash->createFile(QString("/ws/f%1.c").arg(i));
    // Two in every five are held, 1000 of 2500, and they are spread evenly so that each stretch
    // holds both files that stay and files that go.
    if (i % 5 < 2) held.push_back(f);
  }
  clock.advance(kHour);
  // Between them the passes must reach all 1500 loose files. Starting from the front each time
  // would spend the effort on held files already looked at, and some at the end would remain.
  for (int pass = 0; pass < 3; ++pass) cache->checkLocalFiles();
  EXPECT_EQ(cache->localFileCount(), 1000);
}

}  // namespace

namespace {

TEST(ObjectCacheSharingTest, AnUpdateAlsoRaisesItsKindsSignalOnEveryStoreOfTheServer) {
  Store a("127.0.0.1:12", "u1");
  Store b("127.0.0.1:12", "u2");
  QStringList heard;
  for (auto* s : {&a, &b}) {
    const QString name = s == &a ? "a" : "b";
    Stash* st = s->stash.get();
    QObject::connect(st, &Stash::fileUpdated, [&heard, name](Stash::SignalStatus, Obj::File*) { heard << name + ":file"; });
    QObject::connect(st, &Stash::directoryUpdated,
                     [&heard, name](Stash::SignalStatus, Obj::Directory*, const Stash::UpdateData& d) {
                       heard << name + ":folder " + d.value("why").toString();
                     });
    QObject::connect(st, &Stash::revisionUpdated,
                     [&heard, name](Stash::SignalStatus, Obj::FileRevision*) { heard << name + ":revision"; });
    QObject::connect(st, &Stash::objectUpdated, [&heard, name](Obj::Object*) { heard << name + ":object"; });
  }
  const Ptr<Obj::File> f = a.stash->createFile("//depot/f");
  const Ptr<Obj::Directory> d = a.stash->createDirectory("//depot");
  const Ptr<Obj::FileRevision> r = a.stash->createFileRevision("//depot/f#1");
  // Although objectUpdated was connected last, it is heard first: it goes to every store of the
  // server before the signal for the object's kind makes the same round.
  a.stash->sendSignal(nullptr, Stash::Updated, f.get(), Stash::UpdateData());
  // The update data reaches both stores, not just the one that sent it, so a and b alike hear
  // "listed".
  a.stash->sendSignal(nullptr, Stash::Updated, d.get(), Stash::UpdateData{{"why", "listed"}});
  a.stash->sendSignal(nullptr, Stash::Updated, r.get(), Stash::UpdateData());
  EXPECT_EQ(heard, QStringList({"a:object", "b:object", "a:file", "b:file", "a:object", "b:object",
                                "a:folder listed", "b:folder listed", "a:object", "b:object",
                                "a:revision", "b:revision"}));
  // An object of no type is the originating store's alone.
  heard.clear();
  Obj::Testing::CountingObject unknown(Obj::UNKNOWN, b.stash.get());
  b.stash->sendSignal(nullptr, Stash::Updated, &unknown, Stash::UpdateData());
  // A null object raises no signal at all; the one entry heard belongs to the call before it.
  b.stash->sendSignal(nullptr, Stash::Updated, nullptr, Stash::UpdateData());
  EXPECT_EQ(heard, QStringList({"b:object"}));
}

TEST(ObjectCacheSharingTest, TheStoresOfAServerShareItsSpecDefinitions) {
  Store a("127.0.0.1:13", "u1");
  Store b("127.0.0.1:13", "u2");
  const FakeContext::Answer client{{{{"Fields0", "301 Client word 32 key"}}}, {}};
  a.context.script("spec -o client", client);
  // b could answer the request itself, so an unwanted second fetch would succeed quietly. The
  // command lists at the end are what would reveal it.
  b.context.script("spec -o client", client);
  EXPECT_EQ(a.stash->formDesc(Obj::CLIENT).elements().size(), 1);
  EXPECT_EQ(b.stash->formDesc(Obj::CLIENT).elements().size(), 1);
  EXPECT_EQ(a.context.commandLines().filter("spec").size(), 1);
  EXPECT_TRUE(b.context.commandLines().filter("spec").isEmpty());
}

TEST(ObjectCacheFoldersTest, AFolderNoticeDirtiesWhatWasValidBeforeItWithinItsBudget) {
  ManualClock clock;
  Store s("127.0.0.1:14", "u1");
  ObjectCache* cache = ObjectCache::Instance();
  // Folders that exist list on the pool, so a dirtied one stays invalid
  // while the test runs no events.
  QTemporaryDir tmp;
  const QString ws = tmp.path();
  for (const char* name : {"named", "before", "after", "never"}) ASSERT_TRUE(QDir(ws).mkdir(name));
  // Calls, each with a budget of its own, until the notice is used up
  // (false): a machine that stalls past a budget in one call only takes
  // more calls. How many returned true, at least one for a notice pending.
  const auto dirtyAll = [&] {
    // The count is capped at 1000, so a notice that is never used up fails a check instead of
    // hanging the run.
    int calls = 0;
    QElapsedTimer fresh;
    while ((fresh.start(), cache->dirtyLocalDirectories(s.stash.get(), fresh)) && calls < 1000) ++calls;
    return calls;
  };
  // Without a notice the first call returns false and leaves nothing to count.
  EXPECT_EQ(dirtyAll(), 0);
  const Ptr<Obj::Directory> named = s.stash->createDirectory(ws + "/named");
  const Ptr<Obj::Directory> before = s.stash->createDirectory(ws + "/before");
  const Ptr<Obj::Directory> after = s.stash->createDirectory(ws + "/after");
  const Ptr<Obj::Directory> never = s.stash->createDirectory(ws + "/never");
  for (const auto& d : {named, before}) d->markValid(true);
  clock.advance(10);
  // The notice is stamped 10 ms after named and before became valid. The folder it names turns
  // invalid during this call, while before waits for dirtyLocalDirectories().
  cache->onDirtyDirs(s.stash.get(), {ws + "/named"}, {});
  EXPECT_FALSE(named->isValid()) << "named folders at once";
  clock.advance(10);
  // Valid since 20 ms, later than the notice at 10 ms, so it already reflects the change and must
  // not be refreshed again. before dates from 0 ms and is dirtied.
  after->markValid(true);
  const int calls = dirtyAll();
  EXPECT_GE(calls, 1);
  EXPECT_LT(calls, 1000) << "the notice was never used up";
  EXPECT_FALSE(before->isValid());
  EXPECT_TRUE(after->isValid());
  EXPECT_FALSE(never->isValid());

  // Past its budget it stops after the first folder it dirties and stays
  // pending.
  for (const auto& d : {named, before, after, never}) d->markValid(true);
  clock.advance(10);
  // A notice that names no folder still applies to every folder that became valid before it, here
  // all four.
  cache->onDirtyDirs(s.stash.get(), {}, {});
  // The budget is measured in real time, so advancing the manual clock would not use it up; the
  // loop below really waits for more than 100 ms.
  QElapsedTimer late;
  late.start();
  while (late.elapsed() <= 100) QThread::msleep(5);
  EXPECT_TRUE(cache->dirtyLocalDirectories(s.stash.get(), late));
  int dirtied = 0;
  for (const auto& d : {named, before, after, never}) dirtied += d->isValid() ? 0 : 1;
  // Exactly one: even a late call makes some progress, so repeated late calls would still come to
  // an end, but it does not go through all four.
  EXPECT_EQ(dirtied, 1);
  // The rest follow at the next calls.
  EXPECT_GE(dirtyAll(), 1);
  for (const auto& d : {named, before, after, never}) EXPECT_FALSE(d->isValid()) << d->path().toStdString();
}

}  // namespace

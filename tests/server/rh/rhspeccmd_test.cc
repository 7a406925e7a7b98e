/*
 * Checks how spec forms are archived as revisions of files in a spec depot: the path a form gets,
 * the purge of revisions beyond the type's limit, and what survives when the journal can't be
 * written. The fixture builds a real database, server and SpecArchiver, and the tests save forms
 * through it, then compare the revision rows with the archive files on disk. A journal that fails
 * on demand shows the order the archiver must keep: new revision journaled, purge journaled, and
 * only then the file removed.
 */
#include "server/rh/rhspeccmd.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "server/db/dbarray.h"
#include "server/db/dbjournalfile.h"
#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/db/dbtables.h"
#include "server/dm/dmcommandenv.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmserver.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmvtype.h"
#include "server/dm/serverlocks.h"
#include "server/rh/rhexternal.h"
#include "support/enviro.h"
#include "support/error.h"
#include "support/msgos.h"
#include "support/tunable.h"
#include "tests/server/db/dbtest.h"
#include "tests/server/rh/rhtest.h"

namespace {

std::string Msgs(const Error& e) {
  StrBuf b;
  e.Fmt(b);
  return b.Text();
}

// With a bucket count, the directory is the sum of the escaped name's signed characters modulo
// that count, followed by ",d": 234 % 10 is 4, 352 % 100 is 52, and byte 0xe9 counts as -23, so
// -23 % 10 gives -3. A count of 0 leaves the directory out, and an empty key leaves out both
// directory and name, even with 7 buckets.
TEST(SpecArchiveFile, KeysAreEscapedAndSpreadOverBuckets) {
  DmrDepot depot;
  depot.DPname = "spec";
  depot.DPextra = ".qxs";
  struct Case {
    const char* kind;
    const char* key;
    int buckets;
    const char* want;
  } cases[] = {
      {"client", "ws", 0, "//spec/client/ws.qxs"},
      // Leading slashes go; an inner one, and "%", are escaped.
      {"stream", "//streams/main", 0, "//spec/stream/streams%2Fmain.qxs"},
      {"label", "50%", 0, "//spec/label/50%25.qxs"},
      // The table forms have no name.
      {"triggers", "", 0, "//spec/triggers.qxs"},
      {"triggers", "", 7, "//spec/triggers.qxs"},
      // 'w' + 's' = 234.
      {"client", "ws", 10, "//spec/client/4,d/ws.qxs"},
      // The sum of the escaped name: "a%2Fb" is 97+37+50+70+98 = 352.
      {"client", "a/b", 100, "//spec/client/52,d/a%2Fb.qxs"},
      // Bytes above 127 count as negative: the bucket keeps the sign.
      {"user", "\xe9", 10, "//spec/user/-3,d/\xe9.qxs"},
  };
  for (const Case& c : cases) {
    StrBuf out;
    SpecArchiveFile(depot, StrRef(c.kind), StrRef(c.key), c.buckets, out);
    EXPECT_STREQ(out.Text(), c.want) << c.key << " " << c.buckets;
  }
}

// A journal whose writes fail once told to, as on a full disk.
class FailingJournal : public DbJournalFile {
 public:
  explicit FailingJournal(const StrPtr& path) : DbJournalFile(path, FileAppend) {}
  void Write(const StrPtr& text, Error* e) override {
    // The size test matters: an empty failOn would be found in any text and fail every write. A
    // refused block never reaches the base class, so nothing of it lands in the file.
    if (fail || (failOn.size() && std::string(text.Text()).find(failOn) != std::string::npos)) {
      e->Set(MsgOs::Sys) << "write" << "journal" << "No space left on device";
      return;
    }
    DbJournalFile::Write(text, e);
  }
  bool fail = false;
  std::string failOn;  // fails the blocks holding this text
};

// Owns the whole chain an archiver works on. The parts know each other by raw pointer, so SetUp
// builds them from the journal upwards, and the order in TearDown matters.
class SpecArchiverTest : public DbRootTest {
 protected:
  void SetUp() override {
    DbRootTest::SetUp();
    DmvInstallTypes();
    RhInstallExternal();
    Error e;
    journal.reset(new FailingJournal(StrRef("journal")));
    journal->Open(OpenWrite, &e);
    ASSERT_FALSE(e.Test()) << Msgs(e);
    dm.reset(new DmContext(DmtTableList()));
    // The tables get a plain pointer while the fixture keeps ownership, so the journal has to
    // outlive dm.
    dm->Tables()->SetJournal(journal.get());
    server.reset(new DmServer);
    server->Configure(server.get(), nullptr, DmtTableList(), &enviro, nullptr, &e);
    ASSERT_FALSE(e.Test()) << Msgs(e);

    DmrDepot d;
    d.DPname = "spec";
    d.DPtype = kDmDepotSpec;
    d.DPextra = ".qxs";
    d.DPmap = "spec/...";
    dm->PutDepot(d, &e);
    // Spec files keep two revisions.
    DbArray rows(DmtTableList()[kDmtTabView].schema);
    // The typemap row applies to every path below //spec, so the client form saved by the tests
    // gets the limited type.
    DmrView v;
    v.VIdfile = "//spec/...";
    v.VIvfile = "ctext+S2";
    rows.Add(reinterpret_cast<const char*>(&v));
    dm->PutView(StrRef("typemap"), rows, &e);
    ASSERT_FALSE(e.Test()) << Msgs(e);
    env.reset(new DmCommandEnv(dm.get(), server.get(), &e));
    ASSERT_FALSE(e.Test()) << Msgs(e);
    locks.reset(new ServerLocks(server.get()));
    archiver.reset(new SpecArchiver(nullptr, dm.get(), env.get(), server.get(), locks.get(),
                                    StrRef("alice")));
  }
  // Whatever was given a pointer goes before what it points to: the archiver first, env and locks
  // before the server, and the journal after dm.
  void TearDown() override {
    archiver.reset();
    locks.reset();
    env.reset();
    dm.reset();
    server.reset();
    journal.reset();
    DbRootTest::TearDown();
  }

  // Saves the text as the form of client ws. The result is 1 when a revision was stored, and 0
  // when the journal refused it.
  int Save(const char* text, Error* e) {
    StrRef form(text);
    return archiver->Archive(StrRef("client"), StrRef("ws"), &form, e);
  }

  // "rev action" of the client's spec file, newest first.
  std::vector<std::string> Revs() {
    std::vector<std::string> out;
    DbQuery q(dm->Tables());
    DbTable* t = q.GetDb(kDmtTabRevsx, 1);
    Error e;
    // A failed lock yields a text no expected list contains, so it shows up as a mismatch and not
    // as an empty table.
    if (!q.LockAll(&e)) return {"<locked>"};
    DbCursor c(t);
    DmrRev r;
    while (c.Scan(reinterpret_cast<char*>(&r), &e))
      if (r.REdfile == "//spec/client/ws.qxs")
        out.push_back(std::to_string(r.RErev) + " " + std::to_string(r.REaction));
    return out;
  }
  // The archive file of one revision: Archive(2) is "spec/client/ws.qxs,d/1.2.gz".
  static std::string Archive(int rev) {
    return "spec/client/ws.qxs,d/1." + std::to_string(rev) + ".gz";
  }

  Enviro enviro;
  // Held as FailingJournal, not as its base, so that tests can switch the failures on between
  // saves.
  std::unique_ptr<FailingJournal> journal;
  std::unique_ptr<DmContext> dm;
  std::unique_ptr<DmServer> server;
  std::unique_ptr<DmCommandEnv> env;
  std::unique_ptr<ServerLocks> locks;
  std::unique_ptr<SpecArchiver> archiver;
};

TEST_F(SpecArchiverTest, RevisionsALimitedTypeNoLongerKeepsArePurged) {
  for (const char* text : {"Client:\tws\n", "Client:\tws\nRoot:\t/a\n"}) {
    Error e;
    EXPECT_EQ(Save(text, &e), 1) << Msgs(e);
  }
  EXPECT_EQ(Revs(), (std::vector<std::string>{"2 1", "1 0"}));
  EXPECT_TRUE(Exists(Archive(1)));

  Error e;
  EXPECT_EQ(Save("Client:\tws\nRoot:\t/b\n", &e), 1) << Msgs(e);
  // With a limit of two, storing revision 3 pushes out revision 1. Its row stays but its action
  // turns from 0 to 6, while its archive file is gone. The other actions seen here are 1 for a
  // later save and 2 for a deletion.
  EXPECT_EQ(Revs(), (std::vector<std::string>{"3 1", "2 1", "1 6"}));
  EXPECT_FALSE(Exists(Archive(1)));
  EXPECT_TRUE(Exists(Archive(2)));
  EXPECT_NE(Contents("journal").find("specpurge"), std::string::npos);

  // A deletion is recorded without content and purges nothing.
  Error d;
  // A null form stands for the deletion. It returns 0 like a failed save, so the error has to be
  // checked to tell the two apart.
  EXPECT_EQ(archiver->Archive(StrRef("client"), StrRef("ws"), nullptr, &d), 0) << Msgs(d);
  EXPECT_FALSE(d.Test()) << Msgs(d);
  EXPECT_EQ(Revs(), (std::vector<std::string>{"4 2", "3 1", "2 1", "1 6"}));
  EXPECT_TRUE(Exists(Archive(2)));
}

TEST_F(SpecArchiverTest, NothingIsPurgedWhenTheNewRevisionMissedTheJournal) {
  for (const char* text : {"Client:\tws\n", "Client:\tws\nRoot:\t/a\n"}) {
    Error e;
    ASSERT_EQ(Save(text, &e), 1) << Msgs(e);
  }
  // Switched on only after two good saves, so the write that fails belongs to the save that would
  // purge revision 1.
  journal->fail = true;
  Error e;
  EXPECT_EQ(Save("Client:\tws\nRoot:\t/b\n", &e), 0);
  EXPECT_TRUE(e.Test()) << "the journal failure is the command's";
  journal->fail = false;
  // The tables keep an error of their own, cleared here before Revs goes back to them for its
  // locks.
  dm->Tables()->GetError().Clear();
  // A replica could still be sent for revision 1: it and its archive stay.
  EXPECT_EQ(Revs().back(), "1 0");
  EXPECT_TRUE(Exists(Archive(1)));
}

TEST_F(SpecArchiverTest, AnArchiveStaysWhenItsPurgeMissedTheJournal) {
  for (const char* text : {"Client:\tws\n", "Client:\tws\nRoot:\t/a\n"}) {
    Error e;
    ASSERT_EQ(Save(text, &e), 1) << Msgs(e);
  }
  // Only blocks holding this word fail, so the new revision is journaled and just the purge record
  // is lost.
  journal->failOn = "specpurge";
  Error e;
  Save("Client:\tws\nRoot:\t/b\n", &e);
  // A replica never told of the purge still reads revision 1's file.
  EXPECT_TRUE(Exists(Archive(1)));
}

}  // namespace

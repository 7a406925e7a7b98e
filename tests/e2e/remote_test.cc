// Servers talking to servers: server B has a remote depot whose files live
// on server A (the fixture's own); B's clients list and print them, and B's
// connection to A answers row queries as the remote depot code asks them.

#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "server/db/dbarray.h"
#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/db/dbtableinfo.h"
#include "server/dm/dmcommandenv.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmvtype.h"
#include "server/lbr/dmremote.h"
#include "server/lbr/dmremotedepots.h"
#include "server/lbr/lbr.h"
#include "support/error.h"
#include "support/maptable.h"
#include "support/md5.h"
#include "tests/e2e/e2etest.h"

namespace {

std::string Msgs(const Error& e) {
  StrBuf b;
  e.Fmt(b);
  return b.Text();
}

std::string Line(const std::vector<std::string>& words) {
  std::string s;
  for (const std::string& w : words) s += (s.empty() ? "" : " ") + w;
  return s;
}

class RemoteDepotTest : public QxdTest {
 protected:
  void SetUp() override {
    QxdTest::SetUp();
    DmvInstallTypes();
    a = port;
    InRootOf(root, [&](DmContext& dm, Error& e) {
      DmrDepot d;
      d.DPname = "depot";
      d.DPmap = "depot/...";
      dm.PutDepot(d, &e);
      DmrUser u;
      u.USuser = "alice";
      u.USpassword = "secret-hash";
      u.USticket = "ticket-value";
      if (!e.Test()) dm.PutUser(u, 1, 1, &e);
    });
    Revision("//depot/a/x.txt", 1, "first\n");
    Revision("//depot/a/x.txt", 2, "second\n");
    Revision("//depot/a/sub/y.txt", 1, "y\n");
    Revision("//depot/a/sub/z.txt", 1, "z\n");
    Revision("//depot/a/other/w.txt", 1, "w\n");
    Revision("//depot/b.txt", 1, "b\n");
  }

  // Revision rev of file on A, its content a full copy in A's archive.
  void Revision(const std::string& file, int rev, const std::string& text, int traitlot = 0,
                const std::string& at = "") {
    InRootOf(at.empty() ? root : at, [&](DmContext& dm, Error& e) {
      DmrRev r;
      r.REdfile = file.c_str();
      r.RErev = rev;
      r.REtraitlot = traitlot;
      r.REaction = rev == 1 ? DmtActAdd : DmtActEdit;
      r.REchange = ++changes;
      r.REafile = file.c_str();
      r.REarev << "1." << r.REchange;
      r.REatype = LbrKindBinary;
      r.REsize = static_cast<long long>(text.size());
      MD5 md;
      md.Update(text.data(), static_cast<int>(text.size()));
      md.Final(r.REdigest);
      std::unique_ptr<Lbr> archive(Lbr::Create(LbrKindBinary, StrRef(file.c_str()),
                                               StrRef(file.c_str() + 2), r.REarev, &e));
      if (!archive) return;
      archive->Open(LbrWrite, &e);
      archive->Write(text.data(), static_cast<int>(text.size()), &e);
      archive->Close(&e);
      archive->Checkin(&e);
      if (!e.Test()) dm.SubmitRev(nullptr, nullptr, r, 0, &e);
    });
  }

  // Server B with depot "remote" reaching A's //depot/... .
  std::string StartB(const std::string& map = "//depot/...") {
    std::string rootB = Path("rootB");
    std::string b = StartOtherServer(rootB);
    InRootOf(rootB, [&](DmContext& dm, Error& e) {
      DmrDepot d;
      d.DPname = "remote";
      d.DPtype = kDmDepotRemote;
      d.DPextra = a.c_str();
      d.DPmap = map.c_str();
      dm.PutDepot(d, &e);
    });
    return b;
  }

  std::string a;
  int changes = 0;
};

TEST_F(RemoteDepotTest, ClientsOfTheOtherServerListAndPrintTheRemoteFiles) {
  port = StartB();
  ASSERT_FALSE(port.empty());
  QxResult r = Qx({"files", "//remote/..."});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "//remote/a/other/w.txt#1 - add change 5 (text)\n"
            "//remote/a/sub/y.txt#1 - add change 3 (text)\n"
            "//remote/a/sub/z.txt#1 - add change 4 (text)\n"
            "//remote/a/x.txt#2 - edit change 2 (text)\n"
            "//remote/b.txt#1 - add change 6 (text)\n");

  r = Qx({"print", "//remote/a/x.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "//remote/a/x.txt#2 - edit change 2 (text)\nsecond\n");
  r = Qx({"print", "-q", "//remote/a/x.txt#1"});
  EXPECT_EQ(r.out, "first\n") << r.err;

  // A warning: the command itself did not fail.
  r = Qx({"files", "//remote/nothing/..."});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "//remote/nothing/... - no such file(s).\n");
}

// A takes the read right back from the user B reads as, below a grant: B
// refuses those files as A refuses them to a user of the same rights
// (bob; the user "remote" runs no commands), and answers a file A does not
// hold as missing, as A does.
TEST_F(RemoteDepotTest, FilesTheRemoteKeepsFromReadsAreRefusedAsTheRemoteRefusesThem) {
  QxOptions admin = As("admin");
  admin.input =
      "Protections:\n\tsuper user admin * //...\n"
      "\twrite user remote * //...\n\t=read user remote * -//depot/a/sub/...\n"
      "\twrite user bob * //...\n\t=read user bob * -//depot/a/sub/...\n";
  QxResult r = Qx({"protect", "-i"}, admin);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string onA = port;
  port = StartB();
  ASSERT_FALSE(port.empty());

  const struct {
    std::vector<std::string> command;  // on B; A is asked the same of //depot
    std::string out;
    std::string err;
  } cases[] = {
      {{"print", "//remote/a/sub/y.txt"}, "", "//remote/a/sub/y.txt - no permission for operation on file(s).\n"},
      {{"print", "//remote/a/sub/..."}, "", "//remote/a/sub/... - no permission for operation on file(s).\n"},
      {{"print", "-q", "//remote/a/x.txt"}, "second\n", ""},
      {{"print", "//remote/a/sub/nosuch.txt"}, "", "//remote/a/sub/nosuch.txt - no such file(s).\n"},
      {{"print", "-q", "//remote/a/sub/y.txt", "//remote/a/x.txt", "//remote/a/sub/nosuch.txt"},
       "second\n",
       "//remote/a/sub/y.txt - no permission for operation on file(s).\n"
       "//remote/a/sub/nosuch.txt - no such file(s).\n"},
  };
  for (const auto& c : cases) {
    r = Qx(c.command);
    EXPECT_EQ(r.out, c.out) << Line(c.command);
    EXPECT_EQ(r.err, c.err) << Line(c.command);
    std::vector<std::string> straight;
    for (const std::string& w : c.command) straight.push_back(Replaced(w, "//remote/", "//depot/"));
    QxOptions bob = As("bob");
    bob.server = onA;
    const QxResult a = Qx(straight, bob);
    EXPECT_EQ(Replaced(a.err, "//depot/", "//remote/"), r.err) << Line(c.command);
    EXPECT_EQ(a.out, r.out) << Line(c.command);
  }
  // What may be read beside them is listed as before; B reads the rest
  // as A refuses the reads, where A still lists them.
  r = Qx({"files", "//remote/a/..."});
  EXPECT_EQ(r.out, "//remote/a/other/w.txt#1 - add change 5 (text)\n//remote/a/x.txt#2 - edit change 2 (text)\n")
      << r.err;
  r = Qx({"files", "//remote/a/sub/z.txt"});
  EXPECT_EQ(r.err, "//remote/a/sub/z.txt - no permission for operation on file(s).\n") << r.out;
}

TEST_F(RemoteDepotTest, ACopyFromTheRemoteDepotSubmitsItsContentHere) {
  port = StartB();
  ASSERT_FALSE(port.empty());
  QxOptions form;
  form.input = "Client: ws\nOwner: alice\nRoot: " + Path("ws") + "\nView:\n\t//depot/... //ws/...\n";
  ASSERT_EQ(Qx({"client", "-i"}, form).status, 0);
  QxResult r = Qx({"copy", "-v", "//remote/a/...", "//depot/copied/..."});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  r = Qx({"submit", "-d", "from the remote"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const struct {
    const char* file;
    const char* text;
  } copied[] = {{"//depot/copied/x.txt", "second\n"}, {"//depot/copied/sub/y.txt", "y\n"},
                {"//depot/copied/other/w.txt", "w\n"}};
  for (const auto& c : copied) {
    r = Qx({"print", "-q", c.file});
    EXPECT_EQ(r.out, c.text) << c.file << r.err;
  }
}

// A copy naming several targets asks the remote for their sources: each
// argument gets its own source, and one naming nothing says so.
TEST_F(RemoteDepotTest, ACopyNamingSeveralTargetsFindsEachSourceOnTheRemote) {
  port = StartB();
  ASSERT_FALSE(port.empty());
  QxOptions form;
  form.input = "Client: ws\nOwner: alice\nRoot: " + Path("ws") + "\nView:\n\t//depot/... //ws/...\n";
  ASSERT_EQ(Qx({"client", "-i"}, form).status, 0);
  form.input = "Branch:\tin\nOwner:\talice\nView:\n\t//remote/a/... //depot/copied/...\n";
  ASSERT_EQ(Qx({"branch", "-i"}, form).status, 0);
  QxResult r = Qx({"copy", "-n", "-b", "in", "//depot/copied/x.txt", "//depot/copied/nothing",
                   "//depot/copied/sub/z.txt", "//depot/copied/other/...", "//depot/copied/sub/y.txt"});
  EXPECT_EQ(r.out,
            "//depot/copied/x.txt#1 - import/sync from //remote/a/x.txt#1,#2\n"
            "//depot/copied/sub/z.txt#1 - import/sync from //remote/a/sub/z.txt#1\n"
            "//depot/copied/other/w.txt#1 - import/sync from //remote/a/other/w.txt#1\n"
            "//depot/copied/sub/y.txt#1 - import/sync from //remote/a/sub/y.txt#1\n");
  EXPECT_EQ(r.err, "//depot/copied/nothing - no such file(s).\n");
}

// ".." inside a name is an ordinary name; only a ".." component could
// reach an archive outside the depot.
TEST_F(RemoteDepotTest, NamesHoldingTwoDotsArePrintedThroughTheRemoteDepot) {
  Revision("//depot/c/dot..dot.txt", 1, "dots\n");
  Revision("//depot/a..b/x..y.txt", 1, "more dots\n");
  port = StartB();
  ASSERT_FALSE(port.empty());
  const struct {
    const char* file;
    const char* text;
  } cases[] = {{"//remote/c/dot..dot.txt", "dots\n"}, {"//remote/a..b/x..y.txt", "more dots\n"}};
  for (const auto& c : cases) {
    const QxResult r = Qx({"print", "-q", c.file});
    EXPECT_EQ(r.status, 0) << c.file << ": " << r.err;
    EXPECT_EQ(r.out, c.text) << c.file << ": " << r.err;
  }
}

// More revisions than go ahead at once, fetched ahead in the order they
// are copied, by a populate and by the submit of a copy: each new archive
// holds its own revision's content.
TEST_F(RemoteDepotTest, APopulateOrACopyFromTheRemoteDepotCopiesEveryRevisionsContent) {
  const int files = 2 * DmRemoteServer::kWindow + 5;
  auto name = [](int i) { return "//depot/many/f" + std::to_string(100 + i) + ".txt"; };
  auto text = [](int i) {
    std::string t;
    for (int n = 0; n <= i; ++n) t += "line " + std::to_string(n) + " of file " + std::to_string(i) + "\n";
    return t;
  };
  for (int i = 0; i < files; ++i) Revision(name(i), 1, text(i));
  Revision(name(3), 2, "edited\n");
  port = StartB();
  ASSERT_FALSE(port.empty());
  QxOptions form;
  form.input = "Client: ws\nOwner: alice\nRoot: " + Path("ws") + "\nView:\n\t//depot/... //ws/...\n";
  ASSERT_EQ(Qx({"client", "-i"}, form).status, 0);
  const struct {
    const char* target;
    std::vector<std::vector<std::string>> commands;
  } ways[] = {
      {"//depot/populated", {{"populate", "-d", "from the remote", "//remote/many/...", "//depot/populated/..."}}},
      {"//depot/copied",
       {{"copy", "-v", "//remote/many/...", "//depot/copied/..."}, {"submit", "-d", "from the remote"}}},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.target);
    for (const auto& command : way.commands) {
      QxResult r = Qx(command);
      ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
    for (int i = 0; i < files; ++i) {
      const std::string copied = std::string(way.target) + "/f" + std::to_string(100 + i) + ".txt";
      QxResult r = Qx({"print", "-q", copied});
      EXPECT_EQ(r.out, i == 3 ? "edited\n" : text(i)) << copied << r.err;
    }
  }
}

// A revision whose archive the remote lost, asked for alone, with requests
// in flight behind it, or in a later window: the populate fails whole and
// leaves no revision, no change and no archive file here.
TEST_F(RemoteDepotTest, APopulateOfARevisionTheRemoteLostLeavesNothingBehind) {
  const int files = DmRemoteServer::kWindow + 5;
  const int lost[] = {0, 3, DmRemoteServer::kWindow + 2};
  auto name = [](int folder, int i) {
    return "//depot/lost" + std::to_string(folder) + "/f" + std::to_string(100 + i) + ".txt";
  };
  for (int folder = 0; folder < static_cast<int>(std::size(lost)); ++folder)
    for (int i = 0; i < files; ++i) Revision(name(folder, i), 1, "text " + std::to_string(i) + "\n");
  for (int folder = 0; folder < static_cast<int>(std::size(lost)); ++folder) {
    // The archive (a file or a folder of revisions) of the one lost.
    const std::string gone = name(folder, lost[folder]).substr(2);
    int removed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(
             root + "/" + gone.substr(0, gone.rfind('/'))))
      if (entry.path().filename().string().rfind(gone.substr(gone.rfind('/') + 1), 0) == 0)
        removed += static_cast<int>(std::filesystem::remove_all(entry.path()));
    ASSERT_GT(removed, 0) << gone;
  }
  port = StartB();
  ASSERT_FALSE(port.empty());
  const std::string rootB = Path("rootB");
  for (int folder = 0; folder < static_cast<int>(std::size(lost)); ++folder) {
    SCOPED_TRACE(lost[folder]);
    const std::string from = "//remote/lost" + std::to_string(folder) + "/...";
    const std::string into = "//depot/into" + std::to_string(folder);
    QxResult r = Qx({"populate", "-d", "from the remote", from, into + "/..."});
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_NE(r.err.find("Remote depot 'remote' archive access failed."), std::string::npos)
        << r.err;
    r = Qx({"files", into + "/..."});
    EXPECT_EQ(r.err, into + "/... - no such file(s).\n") << r.out;
    EXPECT_EQ(Qx({"changes"}).out, "");
    // Not an archive nor a temporary file of one.
    std::vector<std::string> left;
    if (std::filesystem::exists(rootB + "/depot"))
      for (const auto& entry : std::filesystem::recursive_directory_iterator(rootB + "/depot"))
        if (!entry.is_directory()) left.push_back(entry.path().string());
    EXPECT_EQ(left, std::vector<std::string>{});
  }
}

TEST_F(RemoteDepotTest, TheRemoteMapLimitsWhatIsSeen) {
  port = StartB("//depot/a/sub/...");
  QxResult r = Qx({"files", "//remote/..."});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "//remote/y.txt#1 - add change 3 (text)\n"
            "//remote/z.txt#1 - add change 4 (text)\n");
}

// A remote depot's revisions number their attribute sets on the other
// server: fstat shows no attributes for them, whatever this server holds
// under the same number.
TEST_F(RemoteDepotTest, FstatShowsNoAttributesOfRemoteRevisions) {
  Revision("//depot/t.txt", 1, "t\n", 1);
  port = StartB();
  ASSERT_FALSE(port.empty());
  std::string rootB = Path("rootB");
  InRootOf(rootB, [&](DmContext& dm, Error& e) {
    DmrDepot d;
    d.DPname = "local";
    d.DPmap = "local/...";
    dm.PutDepot(d, &e);
    DbQuery q(dm.Tables());
    DbTable* t = q.GetDb(kDmtTabTraits, 2);
    if (e.Test() || !q.LockAll(&e)) return;
    DmrTraits a;
    a.TTtraitlot = 1;
    a.TTname = "color";
    a.TTtype = 1;
    a.TTvalue = "red";
    t->Put(reinterpret_cast<char*>(&a), &e);
  });
  Revision("//local/t.txt", 1, "t\n", 1, rootB);
  QxResult r = Qx({"fstat", "-Oa", "//local/t.txt", "//remote/t.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "... depotFile //local/t.txt\n... headAction add\n... headType text\n"
            "... headTime 0\n... headRev 1\n... headChange 8\n... headModTime 0\n"
            "... attr-color red\n\n"
            "... depotFile //remote/t.txt\n... headAction add\n... headType text\n"
            "... headTime 0\n... headRev 1\n... headChange 7\n... headModTime 0\n\n");
}

TEST_F(RemoteDepotTest, AnUnreachableRemoteIsTheCommandsError) {
  // A's address with nothing listening on it any more.
  std::string b = StartB();
  KillServer();
  port = b;
  QxResult r = Qx({"files", "//remote/..."});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Remote depot 'remote' database access failed."), std::string::npos)
      << r.err;
}

// The row queries themselves, asked of A as server B's remote depot code
// asks them.
class RemoteRowsTest : public RemoteDepotTest {
 protected:
  std::vector<std::string> Files(DbArray& rows) {
    std::vector<std::string> out;
    for (int i = 0; i < rows.Count(); ++i) {
      const DmrRev* r = reinterpret_cast<const DmrRev*>(rows.Get(i));
      out.push_back(std::string(r->REdfile.Text()) + "#" + std::to_string(r->RErev));
    }
    return out;
  }
};

TEST_F(RemoteRowsTest, ADirectoryQueryGivesTheFolderFilesAndOneRowPerSubfolder) {
  DmRemoteServer server(StrRef("remote"), StrRef(a.c_str()), 0, nullptr);
  MapTable map;
  map.Insert(StrRef("//remote/a/%%1/..."), StrRef("//depot/a/%%1/..."));
  DbArray rows(DmtTableList()[kDmtTabRev].schema);
  Error e;
  server.DbPipe(&DmtTableList()[kDmtTabRev], 0, 1, &map, nullptr, &rows, &e);
  ASSERT_FALSE(e.Test()) << Msgs(e);
  EXPECT_EQ(Files(rows), (std::vector<std::string>{"//depot/a/other/w.txt#1",
                                                   "//depot/a/sub/y.txt#1",
                                                   "//depot/a/x.txt#2", "//depot/a/x.txt#1"}));
}

TEST_F(RemoteRowsTest, UserRowsNeverCarryPasswordsOrTickets) {
  DmRemoteServer server(StrRef("authServer"), StrRef(a.c_str()), 0, nullptr);
  DbArray rows(DmtTableList()[kDmtTabUser].schema);
  Error e;
  ASSERT_EQ(server.DbPipe(StrRef("db.user"), rows, &e), 1) << Msgs(e);
  const DmrUser* u = reinterpret_cast<const DmrUser*>(rows.Get(0));
  EXPECT_STREQ(u->USuser.Text(), "alice");
  EXPECT_EQ(u->USpassword.Length(), 0);
  EXPECT_EQ(u->USticket.Length(), 0);
}

// The review lines too: the review listings of a server naming this one as
// its authentication server read them.
TEST_F(RemoteRowsTest, ReviewLinesAreServed) {
  InRootOf(root, [&](DmContext& dm, Error& e) {
    DbQuery q(dm.Tables());
    DbTable* t = q.GetDb(kDmtTabReview, 2);
    if (!q.LockAll(&e)) return;
    DmrReview r;
    r.RVuser = "alice";
    r.RVdfile = "//depot/a/...";
    t->Put(reinterpret_cast<char*>(&r), &e);
  });
  DmRemoteServer server(StrRef("authServer"), StrRef(a.c_str()), 0, nullptr);
  DbArray rows(DmtTableList()[kDmtTabReview].schema);
  Error e;
  ASSERT_EQ(server.DbPipe(StrRef("db.review"), rows, &e), 1) << Msgs(e);
  EXPECT_STREQ(reinterpret_cast<const DmrReview*>(rows.Get(0))->RVdfile.Text(), "//depot/a/...");
}

TEST_F(RemoteRowsTest, TwoDepotsOfOneAddressShareOneConnection) {
  DmRemoteDepots depots(2, 0, nullptr);
  depots.Add(StrRef("r1"), StrRef(a.c_str()));
  depots.Add(StrRef("r2"), StrRef(a.c_str()));
  ASSERT_EQ(depots.Server(0), depots.Server(1));
  std::unique_ptr<Lbr> one(depots.NewLbr(0, StrRef("1"), StrRef("//depot/b.txt"), StrRef("1.6")));
  std::unique_ptr<Lbr> two(depots.NewLbr(1, StrRef("1"), StrRef("//depot/a/x.txt"), StrRef("1.1")));
  Error e;
  char buf[64];
  one->Open(LbrRead, &e);
  int n = one->Read(buf, sizeof buf, &e);
  EXPECT_EQ(std::string(buf, n > 0 ? n : 0), "b\n") << Msgs(e);
  one->Close(&e);
  two->Open(LbrRead, &e);
  n = two->Read(buf, sizeof buf, &e);
  EXPECT_EQ(std::string(buf, n > 0 ? n : 0), "first\n") << Msgs(e);
  two->Close(&e);
  Rpc* rpc = depots.Server(0)->GetRpc();
  ASSERT_NE(rpc, nullptr);
  // Writing is refused before anything is sent.
  int sent = rpc->GetSendCount();
  Error w;
  two->Open(LbrWrite, &w);
  EXPECT_EQ(Msgs(w), "//depot/a/x.txt - can't checkin remote file!");
  EXPECT_EQ(rpc->GetSendCount(), sent);
  // Rows read through either depot count for the one connection, which
  // tracking reports once.
  for (int index : {0, 1}) {
    std::unique_ptr<DbPipe> pipe(depots.NewPipe(index, 0, 0, nullptr,
                                                DmtTableList()[kDmtTabRev].schema));
    DmrRev row;
    Error pe;
    int n = 0;
    while (pipe->Fetch(reinterpret_cast<char*>(&row), &pe)) ++n;
    EXPECT_EQ(n, 6) << Msgs(pe);
  }
  StrBuf report;
  depots.Stats(-1, report);
  EXPECT_EQ(std::string(report.Text()).find("--- rmt " + a), 0u) << report.Text();
  EXPECT_EQ(std::string(report.Text()).find("--- rmt ", 1), std::string::npos) << report.Text();
}

}  // namespace

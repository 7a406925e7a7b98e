// qxd -m over a tree the RCS tools wrote, as an administrator runs it: the
// records of the good files on standard output, a damaged file named on
// the error log. The records are then loaded as revision rows (the
// loading step itself is not the server's) and every imported revision is
// synced from its RCS archive and compared with the RCS tools' checkout.

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "server/db/dbarray.h"
#include "server/db/dbtableinfo.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmvtype.h"
#include "server/lbr/lbr.h"
#include "support/error.h"
#include "support/md5.h"
#include "tests/e2e/e2etest.h"
#include "tests/server/lbr/rcstest.h"

namespace {

class RcsImportE2e : public QxdTest {
 protected:
  void MakeTree() {
    std::string why = RcsToolsMissing();
    ASSERT_TRUE(why.empty()) << why;
    mkdir(Path("root/src").c_str(), 0755);
    mkdir(Path("root/src/Attic").c_str(), 0755);
    std::string a = root + "/src/a.c";
    RcsToolCheckin(a, "one\n", "1.1", "al", "", 1);
    RcsToolCheckin(a, "one\ntwo\n", "1.2", "bob", "1.1", 2);
    RcsToolCheckin(a, "two\nthree @\n", "1.3", "al", "1.2", 3);
    RcsToolCheckin(a, "one\ntwo\nbranch\n", "1.2.1.1", "cy", "1.2", 4);
    std::string gone = root + "/src/Attic/gone.c";
    RcsToolCheckin(gone, "g1\n", "1.1", "al", "", 5);
    RcsToolCheckin(gone, "g2\n", "1.2", "al", "1.1", 6);
    // A branch no symbol names.
    RcsToolCheckin(gone, "g1 on a branch\n", "1.1.1.1", "al", "1.1", 7);
    ASSERT_EQ(RunRcsTool({"rcs", "-q", "-nB:1.2.1", a + ",v"}, nullptr), 0);
    WriteFile("root/src/bad.c,v", "head 1.1;\naccess;\nsymbols;\nlocks; strict;\ncomment @# @;\n\n1.1\ndate");
  }
};

TEST_F(RcsImportE2e, ImportedRevisionsAreServedFromTheirRcsFiles) {
  MakeTree();
  QxResult r = QxdMode({"-m", "src/a.c,v", "src/bad.c,v", "src/Attic/gone.c,v"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("src/bad.c,v: metadata dump failed"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("RCS parse error"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("src/Attic/gone.c/1.1.1.1 has no branch\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("bad.c"), std::string::npos);

  // Load the records: one change each, the revision rows pointing at the
  // archive files, which move to where the archive paths map.
  DmvInstallTypes();
  struct Imported {
    std::string dfile;
    int rev;
    int action;
    std::string rcsFile;
    std::string rcsRev;
  };
  std::vector<Imported> revs;
  std::map<std::string, int> heads;
  for (const RcsRecord& rec : RcsImportRecords(r.out)) {
    if (rec[0] != "rev") continue;
    ASSERT_EQ(rec.size(), 10u);
    const std::string prefix = "//depot/IMPORT/";
    ASSERT_EQ(rec[6].rfind(prefix, 0), 0u) << rec[6];
    revs.push_back({rec[1], std::stoi(rec[2]), std::stoi(rec[4]), rec[6].substr(prefix.size()), rec[7]});
    heads[rec[1]] = std::stoi(rec[2]);
  }
  EXPECT_EQ(heads, (std::map<std::string, int>{
                       {"//depot/main/src/a.c", 3}, {"//depot/B/src/a.c", 2}, {"//depot/main/src/gone.c", 2}}));
  for (const char* f : {"src/a.c", "src/Attic/gone.c"}) {
    // The server folds case, so it looks for its archives in lower case.
    std::string to = "root/depot/IMPORT/" + std::string(f) + ",v";
    for (char& ch : to) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    for (size_t s = to.find('/'); s != std::string::npos; s = to.find('/', s + 1))
      mkdir(Path(to.substr(0, s)).c_str(), 0755);
    WriteFile(to, ReadFile("root/" + std::string(f) + ",v"));
  }

  std::map<std::string, std::string> texts;  // depot path#rev to content
  InRoot([&](DmContext& dm, Error& e) {
    DmrDepot d;
    d.DPname = "depot";
    d.DPmap = "depot/...";
    dm.PutDepot(d, &e);
    DmrDomain c;
    c.DOname = "ws";
    c.DOtype = 'c';
    c.DOowner = "alice";
    c.DOmount = Path("ws").c_str();
    if (!e.Test()) dm.PutDomain(c, 1, &e);
    DbArray rows(DmtTableList()[kDmtTabView].schema);
    DmrView v;
    v.VIdfile = "//depot/...";
    v.VIvfile = "//ws/...";
    rows.Add(reinterpret_cast<const char*>(&v));
    if (!e.Test()) dm.PutView(StrRef("ws"), rows, &e);
    int change = 0;
    for (const Imported& i : revs) {
      if (e.Test()) return;
      int status = 0;
      std::string text = i.action == DmtActDelete ? "" : PeerCheckout(i.rcsFile + ",v", i.rcsRev, &status);
      ASSERT_EQ(status, 0) << i.rcsFile << " " << i.rcsRev;
      DmrRev row;
      row.REdfile = i.dfile.c_str();
      row.RErev = i.rev;
      row.REaction = static_cast<unsigned char>(i.action);
      row.REchange = ++change;
      row.REafile = ("//depot/IMPORT/" + i.rcsFile).c_str();
      row.REarev = i.rcsRev.c_str();
      row.REatype = LbrKindRcs;
      row.REsize = static_cast<long long>(text.size());
      MD5 md;
      md.Update(text.data(), static_cast<int>(text.size()));
      md.Final(row.REdigest);
      dm.SubmitRev(nullptr, nullptr, row, 0, &e);
      if (i.action != DmtActDelete) texts[i.dfile + "#" + std::to_string(i.rev)] = text;
    }
  });
  ASSERT_EQ(texts.size(), 6u);

  // Every revision of every file, one sync each, read back from the
  // workspace; the attic file's head is its delete.
  for (const Imported& i : revs) {
    std::string spec = i.dfile + "#" + std::to_string(i.rev);
    SCOPED_TRACE(spec);
    QxResult s = Qx({"sync", spec});
    ASSERT_EQ(s.status, 0) << s.err;
    std::string local = Path("ws/" + i.dfile.substr(strlen("//depot/")));
    struct stat st;
    if (i.action == DmtActDelete) {
      EXPECT_NE(stat(local.c_str(), &st), 0);
      continue;
    }
    EXPECT_EQ(ReadFile("ws/" + i.dfile.substr(strlen("//depot/"))), texts[spec]);
  }
}

}  // namespace

// Test helpers of the librarian: a scratch server root that is the current
// directory while a test runs, whole-file reads and writes, and archive
// round trips.

#ifndef QX_TESTS_SERVER_LBR_LBRTEST_H
#define QX_TESTS_SERVER_LBR_LBRTEST_H

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "server/dm/dmvtype.h"
#include "server/lbr/lbr.h"
#include "support/error.h"
#include "support/tunable.h"
#include "tests/support/scratch_dir.h"

class LbrRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    // The data manager's value types, before anything reads the catalogue.
    DmvInstallTypes();
    ASSERT_FALSE(root.path().empty());
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    saved = cwd;
    ASSERT_EQ(chdir(root.path().c_str()), 0);
  }
  void TearDown() override {
    EXPECT_EQ(chdir(saved.c_str()), 0);
    qxtunable.Unset("lbr.bufsize");
  }


 public:
  static void SetBufSize(int n) { qxtunable.Set(("lbr.bufsize=" + std::to_string(n)).c_str()); }

  static bool Exists(const std::string& p) {
    struct stat sb;
    return lstat(p.c_str(), &sb) == 0;
  }
  static std::string Slurp(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void Spit(const std::string& p, const std::string& content) {
    std::ofstream out(p, std::ios::binary);
    out << content;
  }

  // A new archive object; the test fails when the factory refuses.
  static std::unique_ptr<Lbr> Make(int kind, const char* file, const char* rev) {
    Error e;
    std::unique_ptr<Lbr> a(Lbr::Create(kind, StrRef("//depot/x"), StrRef(file), StrRef(rev), &e));
    EXPECT_FALSE(e.Test());
    EXPECT_NE(a, nullptr);
    return a;
  }
  // The same with case folding set, as a server that folds case makes it.
  static std::unique_ptr<Lbr> Folded(int kind, const char* file, const char* rev) {
    std::unique_ptr<Lbr> a = Make(kind, file, rev);
    if (a) a->caseFold = 1;
    return a;
  }
  // Writes content as the revision and checks it in.
  static void Store(Lbr* a, const std::string& content, Error* e) {
    a->Open(LbrWrite, e);
    if (!e->Test()) a->Write(content.data(), static_cast<int>(content.size()), e);
    if (!e->Test()) a->Close(e);
    if (!e->Test()) a->Checkin(e);
  }
  // Reads the whole revision in reads of the given size.
  static std::string Fetch(Lbr* a, Error* e, int chunk = 4096) {
    std::string out;
    a->Open(LbrRead, e);
    if (e->Test()) return out;
    std::unique_ptr<char[]> buf(new char[chunk]);
    int n;
    while ((n = a->Read(buf.get(), chunk, e)) > 0) out.append(buf.get(), n);
    Error ce;
    a->Close(e->Test() ? &ce : e);
    return out;
  }
  static std::string Text(const Error& e) {
    StrBuf b;
    e.Fmt(b);
    return b.Text();
  }


 protected:
  ScratchDir root;
  std::string saved;
};

#endif

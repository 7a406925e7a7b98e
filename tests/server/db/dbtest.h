// Helpers shared by the database engine tests: records of a layout that
// free themselves, the messages of an error as text, and a fresh root
// directory as the current one (table files are named relative to it),
// removed with everything in it afterwards.

#ifndef QX_TESTS_SERVER_DB_DBTEST_H
#define QX_TESTS_SERVER_DB_DBTEST_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "server/db/dbjournalfile.h"
#include "server/db/dbrecord.h"
#include "server/db/dbvtype.h"
#include "support/error.h"

// A live journal at "journal", as a server process opens it.
struct LiveJournal {
  LiveJournal() : file(StrRef("journal"), FileAppend) {
    file.File()->perms = PermReadWrite;
    file.Open(OpenWrite, &e);
  }
  ~LiveJournal() { file.Close(&e); }
  Error e;
  DbJournalFile file;
};

class TestRecord {
 public:
  explicit TestRecord(const DbRecord& l) : layout(l), rec(l.New()) { l.Reset(rec); }
  ~TestRecord() { layout.Free(rec); }
  TestRecord(const TestRecord&) = delete;
  TestRecord& operator=(const TestRecord&) = delete;

  char* get() { return rec; }
  char* at(const char* name) { return rec + layout.Field(name)->offset; }
  StrBuf* str(const char* name) { return reinterpret_cast<StrBuf*>(at(name)); }
  int i(const char* name) { return layout.Field(name)->type->GetInt(at(name)); }
  void set(const char* name, const char* text) {
    layout.Field(name)->type->Parse(StrRef(text), at(name));
  }

 private:
  const DbRecord& layout;
  char* rec;
};

// Every message, oldest first, one per line.
inline std::string Messages(const Error& e) {
  std::string out;
  for (int i = 0; i < e.GetErrorCount(); ++i) {
    StrBuf b;
    e.Fmt(i + 1, b, Error::FmtNoLocal);
    out += b.Text();
    out += "\n";
  }
  return out;
}

class DbRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qx-db-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    ASSERT_NE(getcwd(oldDir, sizeof oldDir), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(oldDir), 0);
    std::string cmd = "rm -rf '" + dir + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  static std::string Contents(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static bool Exists(const std::string& name) { return access(name.c_str(), F_OK) == 0; }

  std::string dir;
  char oldDir[4096];
};

#endif

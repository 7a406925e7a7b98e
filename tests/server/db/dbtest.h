// Helpers shared by the database engine tests: records of a layout that
// free themselves, and the messages of an error as text.

#ifndef QX_TESTS_SERVER_DB_DBTEST_H
#define QX_TESTS_SERVER_DB_DBTEST_H

#include <string>

#include "server/db/dbrecord.h"
#include "server/db/dbvtype.h"
#include "support/error.h"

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

#endif

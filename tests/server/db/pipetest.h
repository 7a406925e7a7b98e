// Helpers of the query pipe stage tests: a small layout of a name (text,
// used as a path too), a number and a text value, array sources of rows
// written as "name:num" words, and a wrapper that counts what its caller
// asks of its input.

#ifndef QX_TESTS_SERVER_DB_PIPETEST_H
#define QX_TESTS_SERVER_DB_PIPETEST_H

#include <sstream>
#include <string>

#include "server/db/dbarray.h"
#include "server/db/dbpipe.h"
#include "server/db/dbvtype.h"
#include "support/error.h"

inline const DbRecord& Rows3() {
  static DbRecord* l = [] {
    DbRecord* r = new DbRecord;
    r->AddField("NAname", DbvType::ForKind(DbvKindText));
    r->AddField("NAnum", DbvType::ForKind(DbvKindInt));
    r->AddField("NAval", DbvType::ForKind(DbvKindText));
    return r;
  }();
  return *l;
}

inline void SetRow(const DbRecord& l, char* rec, const std::string& word) {
  size_t colon = word.find(':');
  l.Reset(rec);
  l.Field("NAname")->type->Parse(StrRef(word.substr(0, colon).c_str()),
                                 rec + l.Field("NAname")->offset);
  if (colon != std::string::npos)
    l.Field("NAnum")->type->Parse(StrRef(word.substr(colon + 1).c_str()),
                                  rec + l.Field("NAnum")->offset);
}

inline std::string RowText(const DbRecord& l, char* rec) {
  const DbField* n = l.Field("NAname");
  const DbField* v = l.Field("NAnum");
  return std::string(n->type->GetStr(rec + n->offset)->Text()) + ":" +
         std::to_string(v->type->GetInt(rec + v->offset));
}

// An array of Rows3 records from "a:1 b:2 ..." (in the given order).
inline DbArray* RowArray(const std::string& words) {
  DbArray* a = new DbArray(&Rows3());
  std::istringstream in(words);
  std::string w;
  while (in >> w) SetRow(Rows3(), a->Add(), w);
  return a;
}

inline DbPipe* RowSource(const std::string& words) { return new DbPipeArray(RowArray(words), 1); }

// Every row of the pipe as "name:num" words; the error is left in e.
inline std::string Drain(DbPipe& p, Error* e) {
  char* r = p.Layout()->New();
  p.Layout()->Reset(r);
  std::string out;
  while (p.Fetch(r, e)) out += (out.empty() ? "" : " ") + RowText(*p.Layout(), r);
  p.Layout()->Free(r);
  return out;
}

inline std::string Drain(DbPipe& p) {
  Error e;
  std::string out = Drain(p, &e);
  return e.Test() ? "error" : out;
}

// Positions the pipe at a key "name:num"; unnamed fields of the key hold
// their starting values under the pipe's own layout.
inline void PositionAt(DbPipe& p, const std::string& word) {
  const DbRecord& l = *p.Layout();
  char* k = l.New();
  SetRow(l, k, word);
  p.Position(k);
  l.Free(k);
}

class Counting : public DbPipeThru {
 public:
  explicit Counting(DbPipe* in) : DbPipeThru(in) {}
  void Position(const char* k) override {
    ++positions;
    input->Position(k);
  }
  void Release() override {
    ++releases;
    input->Release();
  }
  const ErrorId* EmptyReason(int) override { return reason; }
  int positions = 0;
  int releases = 0;
};

#endif

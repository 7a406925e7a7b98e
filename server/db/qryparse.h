// Query expressions: QryParser turns a small boolean expression over field
// words ("a=b & ^c | (d e)") into a tree of QryParse nodes that each caller
// evaluates its own way; the caller owns the tree. WordList splits a text
// into the lowercase words jobs are indexed under. One thread each.

#ifndef QX_SERVER_DB_QRYPARSE_H
#define QX_SERVER_DB_QRYPARSE_H

#include "support/strbuf.h"
#include "support/vararray.h"

class Error;

class QryParse {
 public:
  enum Type { And = 0, Or = 1, Not = 2, Eq = 3, Gt = 4, Ge = 5, Lt = 6, Le = 7, Match = 8, Word = 9 };

  QryParse(int t, QryParse* l = nullptr, QryParse* r = nullptr, StrBuf* w = nullptr)
      : type(t), left(l), right(r), word(w) {}
  ~QryParse();
  QryParse(const QryParse&) = delete;
  QryParse& operator=(const QryParse&) = delete;

  // Appends the tree's text form.
  void Print(StrBuf& out) const;

  int type;
  QryParse* left;
  QryParse* right;
  StrBuf* word;
};

class QryParser {
 public:
  QryParser() : token(0), cursor(nullptr), word(nullptr), start(nullptr) {}
  ~QryParser() { delete word; }
  QryParser(const QryParser&) = delete;
  QryParser& operator=(const QryParser&) = delete;

  // The tree, or null with the error set; lower folds the text first.
  QryParse* Parse(const char* text, Error* e, int lower);

 private:
  enum {
    TokEnd = 0, TokWord = 1, TokEq = 3, TokGt = 4, TokGe = 5, TokLt = 6, TokLe = 7,
    TokMatch = 8, TokOr = 9, TokAnd = 10, TokNot = 11, TokOpen = 12, TokClose = 13, TokError = 14
  };
  void Next();
  QryParse* List(int terminator);
  QryParse* OrExpr();
  QryParse* AndExpr();
  QryParse* Unary();
  QryParse* Term();

  int token;
  const char* cursor;
  StrBuf* word;
  const char* start;
};

class WordList : public VVarArray {
 public:
  void Set(const StrPtr& text);
  const char* Word(int i) const { return static_cast<const char*>(Get(i)); }
  void Dump(const char* title) const;
  int Compare(const void* a, const void* b) const override;
  void Destroy(void*) const override {}

 private:
  StrBuf text;
  StrBuf copy;
};

#endif

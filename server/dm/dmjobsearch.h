// Job search: a parsed query expression ("status=open user=bob", "fix*",
// "Date>2011/12/01") evaluated over the word index of jobs, db.ixtext. Each
// term reads only the positioned range of index words it can match; terms
// combine as sorted, duplicate-free arrays of job names. Neither class
// owns the tree or the spec it is given; arrays returned are the caller's.
// One thread.

#ifndef QX_SERVER_DM_DMJOBSEARCH_H
#define QX_SERVER_DM_DMJOBSEARCH_H

#include <memory>

#include "server/db/dbpipe.h"
#include "server/dm/dmrows.h"
#include "support/strbuf.h"

class DbArray;
class DbQuery;
class DmContext;
class Error;
class QryParse;
class Spec;

// Passes on, as db.job records carrying only JOjob, the job of every index
// row of its input that matches one term.
class DmxSearchPipe : public DbPipeThru {
 public:
  // kind: a comparison of QryParse (Eq ... Match); attr 0 takes any field.
  DmxSearchPipe(DbPipe* in, const DbRecord* jobLayout, const StrPtr& word, int attr, int kind);
  // low and high bound a date range, each with its comparison (Gt/Ge and
  // Lt/Le).
  DmxSearchPipe(DbPipe* in, const DbRecord* jobLayout, int low, int lowOp, int high, int highOp,
                int attr);
  ~DmxSearchPipe() override;

  int Fetch(char* record, Error* e) override;

  // Where the input scan must start: the first index word not below it.
  const StrPtr* StartWord() const { return positioned ? &term : nullptr; }

 private:
  enum { ModeDate = 0, ModeWild = 1, ModeWord = 2 };

  int mode;
  int attr;
  int op;
  int highOp;
  int positioned;
  StrBuf term;
  StrBuf high;
  StrBuf pattern;  // the whole word, for wildcard matches
  DmrIxText row;
};

class JobSearch {
 public:
  // spec: the job spec whose field names comparisons use; null reads them
  // as field codes.
  JobSearch(DmContext* dm, Spec* spec);
  ~JobSearch();

  // The matching job names (db.job records) in ascending order, or null
  // when e was set or the tree is empty.
  DbArray* Run(QryParse* tree, Error* e);

  // Index rows the last Run read.
  long long RowsRead() const { return rowsRead; }

 private:
  DbArray* Eval(QryParse* node, Error* e);
  DbArray* Term(const StrPtr& value, int code, int isDate, int kind, Error* e);
  DbArray* NewArray();
  // Sorted and unique by name.
  void Normalise(DbArray& a);

  DmContext* dm;
  Spec* spec;
  DbQuery* query;
  DbRecord keys;
  long long rowsRead;
};

#endif

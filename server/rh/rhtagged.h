// RhTagged: the tagged output of one reporting command with a field
// selection, a filter expression, or both. The command sets each row's
// fields on it as on any dictionary; the selected ones go on to the
// connection, the ones the filter reads are kept for the row, and
// OutputRow sends the row or drops it. A filter's regular expressions run
// with bounded work: one that runs away fails the filter, which then drops
// every row, and CheckFields reports why. Borrows the request handler;
// owns everything else. One thread.

#ifndef QX_SERVER_RH_RHTAGGED_H
#define QX_SERVER_RH_RHTAGGED_H

#include <memory>
#include <unordered_map>

#include "server/db/qryparse.h"
#include "support/error.h"
#include "support/strdict.h"

class MapHalf;
class RegexMatcher;
class Rh;

class RhTagged : public StrDict {
 public:
  explicit RhTagged(Rh* rh);
  ~RhTagged() override;
  RhTagged(const RhTagged&) = delete;
  RhTagged& operator=(const RhTagged&) = delete;

  // Field names separated by blanks or commas. 0 when the list held a
  // name; 1 when it held none: an empty text selects nothing (every field
  // passes), blanks and commas alone select an empty set.
  int SetFields(const StrPtr& list);
  void SetFilter(const StrPtr& expression, Error* e);

  // Reads see nothing; only SetVar does anything.
  StrPtr* VGetVar(const StrPtr&) override { return nullptr; }
  void VSetVar(const StrPtr& var, const StrPtr& val) override;
  void VRemoveVar(const StrPtr&) override {}
  int VGetVarX(int, StrRef&, StrRef&) override { return 0; }
  void VSetError(const StrPtr&, Error*) override {}
  void VClear() override {}

  // Sends the row as func when it passes the filter, else drops it.
  void OutputRow(const char* func);
  void DiscardRow();
  // Whether the row built so far passes the filter.
  int Matches();
  // After the command's output: a selection none of whose fields any sent
  // row held, or a filter that failed.
  void CheckFields(Error* e);
  // A field the command sends outside its rows, which the selection does
  // not hold back, was sent.
  void Sent(const char* name) { notSeen.RemoveVar(name); }

  int RowsSent() const { return rowsSent; }
  // The filter could not be evaluated; every later row is dropped.
  int Failed() const { return filterError.Test(); }

 private:
  struct Compiled;

  int Match(const QryParse* node);
  int Compare(const QryParse* node);
  void CollectFields(const QryParse* node);
  void Compile(const QryParse* node, Error* e);

  Rh* rh;
  QryParse* filter;
  QryParser parser;
  StrPtrDict filterFields;
  StrBufDict values;
  StrBufDict* selected;
  StrBufDict notSeen;
  int rowNumber;
  int numbering;
  int rowsSent;
  // The pattern of each comparison, made once.
  std::unordered_map<const QryParse*, std::unique_ptr<Compiled>> compiled;
  Error filterError;
};

#endif

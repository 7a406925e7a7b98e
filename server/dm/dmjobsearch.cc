/*
 * Evaluates a parsed job query against the word index and returns an array of job names. Run locks
 * the index table and hands the tree to Eval, which recurses through its and, or and not nodes.
 * Term handles each comparison: it positions a scan and pulls rows through a DmxSearchPipe, which
 * ends the scan as soon as no later word can match. Eval and Term depend on the query pointer that
 * Run sets, so they work only inside Run. Evaluation may also rearrange the caller's tree.
 */
#include "server/dm/dmjobsearch.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "server/db/dbarray.h"
#include "server/db/dbquery.h"
#include "server/db/dbtableinfo.h"
#include "server/db/dbtables.h"
#include "server/db/qryparse.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmtables.h"
#include "support/datetime.h"
#include "support/error.h"
#include "support/maptable.h"
#include "support/msgdm.h"
#include "support/spec.h"
#include "support/strops.h"

namespace {

constexpr long long kSecondsPerDay = 86400;

// Index words of dates: seconds, zero-padded so they compare as text.
void PaddedSeconds(StrBuf& out, long long seconds) {
  // 9 becomes "000000000009" and 10 becomes "000000000010"; without equal widths the text "10"
  // would sort before "9".
  char buf[32];
  std::snprintf(buf, sizeof buf, "%012lld", seconds);
  out.Set(buf);
}

// The literal text before the first wildcard ("*", "..." or "%%n"); its
// length, or -1 when the word has none.
int WildPrefix(const StrPtr& word) {
  const char* w = word.Text();
  for (int i = 0; i < word.Length(); ++i) {
    if (w[i] == '*') return i;
    if (w[i] == '.' && !std::strncmp(w + i, "...", 3)) return i;
    if (w[i] == '%' && w[i + 1] == '%') return i;
  }
  return -1;
}

}  // namespace

// --- DmxSearchPipe ---

DmxSearchPipe::DmxSearchPipe(DbPipe* in, const DbRecord* jobLayout, const StrPtr& word, int a,
                             int kind)
    : DbPipeThru(in), mode(ModeWord), attr(a), op(kind), highOp(0), positioned(0) {
  layout = jobLayout;
  term = word;
  StrOps::Lower(term);
  // For "fix*" the pattern keeps the whole word and term shrinks to "fix", the part a scan can be
  // positioned on. With "*fix" the prefix is empty, so nothing narrows the range and the pattern
  // does all the work.
  const int prefix = WildPrefix(term);
  if (prefix >= 0) {
    mode = ModeWild;
    pattern = term;
    term.Set(pattern.Text(), prefix);
  }
  // Lt and Le are left out because their matches begin at the lowest index word, so the scan must
  // start at the top of the table.
  positioned = kind == QryParse::Eq || kind == QryParse::Gt || kind == QryParse::Ge ||
               kind == QryParse::Match;
}

DmxSearchPipe::DmxSearchPipe(DbPipe* in, const DbRecord* jobLayout, int low, int lowOp,
                             int highBound, int hOp, int a)
    : DbPipeThru(in), mode(ModeDate), attr(a), op(lowOp), highOp(hOp), positioned(1) {
  layout = jobLayout;
  PaddedSeconds(term, low);
  PaddedSeconds(high, highBound);
}

DmxSearchPipe::~DmxSearchPipe() = default;

int DmxSearchPipe::Fetch(char* record, Error* e) {
  while (input->Fetch(Rec(&row), e)) {
    const StrPtr& word = row.ITword;
    // Words sharing a prefix stand together in the index, so the first one without it ends the
    // scan: for "fix*", "fixed" goes on to the pattern match and "flag" stops. A word that has the
    // prefix but fails the pattern is only skipped, as later ones may still match.
    if (mode == ModeWild) {
      if (word.Length() < term.Length() || std::memcmp(word.Text(), term.Text(), term.Length()))
        return 0;
      if (!MapTable::Match(pattern, word)) continue;
    } else if (mode == ModeWord) {
      const int c = word.SCompare(term);
      // Returning 0 ends the scan and is right only where ascending order rules out later matches.
      // Gt must skip instead, because the scan starts on the rows equal to the term, ahead of the
      // greater ones.
      switch (op) {
        case QryParse::Eq:
        case QryParse::Match:
          if (c) return 0;
          break;
        case QryParse::Gt:
          if (c <= 0) continue;
          break;
        case QryParse::Ge:
          if (c < 0) return 0;
          break;
        case QryParse::Lt:
          if (c >= 0) return 0;
          break;
        case QryParse::Le:
          if (c > 0) return 0;
          break;
        default:
          return 0;
      }
    } else {
      // A Ge lower bound needs no test here, since the scan already starts at the first word not
      // below it; Gt has to step over the rows equal to it.
      if (op == QryParse::Gt && word.SCompare(term) <= 0) continue;
      const int c = word.SCompare(high);
      if (highOp == QryParse::Lt && c >= 0) return 0;
      if (highOp == QryParse::Le && c > 0) return 0;
    }
    // The same word can be indexed for several fields, so a row of another field is skipped and
    // the scan goes on.
    if (attr && attr != row.ITattr) continue;
    DmrJob out;
    out.JOjob = row.ITvalue;
    layout->Copy(record, CRec(&out));
    ++rows;
    return 1;
  }
  return 0;
}

// --- JobSearch ---

JobSearch::JobSearch(DmContext* dm, Spec* spec)
    : dm(dm), spec(spec), query(nullptr), rowsRead(0) {
  // Normalise and the set operations in Eval share this one order; they must agree on it for the
  // arrays to combine correctly.
  keys.SetOrder(*dm->Tables()->Info(kDmtTabJob)->schema, "JOjob");
}

JobSearch::~JobSearch() = default;

DbArray* JobSearch::NewArray() { return new DbArray(dm->Tables()->Info(kDmtTabJob)->schema); }

void JobSearch::Normalise(DbArray& a) {
  a.Sort(keys);
  a.Uniq(keys);
}

DbArray* JobSearch::Run(QryParse* tree, Error* e) {
  rowsRead = 0;
  if (!tree || e->Test()) return nullptr;
  DbQuery q(dm->Tables());
  q.GetDb(kDmtTabIxtext, 1);
  if (!q.LockAll(e)) return nullptr;
  // q lives on this stack frame, so the pointer is valid only during Eval and is cleared straight
  // after it.
  query = &q;
  DbArray* result = Eval(tree, e);
  query = nullptr;
  if (e->Test()) {
    delete result;
    return nullptr;
  }
  return result ? result : NewArray();
}

DbArray* JobSearch::Eval(QryParse* node, Error* e) {
  switch (node->type) {
    case QryParse::Word:
      // A bare word searches every field. Wildcards also arrive here as Eq; the pipe's constructor
      // recognises them from the text.
      return Term(*node->word, 0, 0, QryParse::Eq, e);

    case QryParse::Eq:
    case QryParse::Gt:
    case QryParse::Ge:
    case QryParse::Lt:
    case QryParse::Le:
    case QryParse::Match: {
      const StrPtr& name = *node->left->word;
      int code = 0, isDate = 0;
      // Without a spec the name is read as a number and isDate stays 0, so the value is compared
      // as a word even if the field holds dates.
      if (spec) {
        SpecElem* field = spec->Find(name, e);
        if (!field) return NewArray();
        code = field->code;
        isDate = field->type == SDT_DATE;
      } else {
        code = static_cast<int>(StrPtr::Atoi64(name.Text()));
      }
      return Term(*node->right->word, code, isDate, node->type, e);
    }

    case QryParse::And: {
      // Left-leaning, so the right operand is never an and and a not on
      // either side of one can be met here.
      while (node->right->type == QryParse::And) {
        // Rotates a & (b & c) into (a & b) & c by reusing the right node, and repeats until the
        // right operand is no longer an and. Operand order is kept, but the tree itself is
        // changed.
        QryParse* r = node->right;
        node->right = r->right;
        r->right = r->left;
        r->left = node->left;
        node->left = r;
      }
      QryParse* positive = node->right;
      QryParse* negative = nullptr;
      // A not is never evaluated alone, only subtracted from the other operand. If both operands
      // are nots, the one left as positive reaches the default case and sets NoNotOp.
      if (node->left->type == QryParse::Not) {
        negative = node->left->left;
      } else if (node->right->type == QryParse::Not) {
        positive = node->left;
        negative = node->right->left;
      }
      std::unique_ptr<DbArray> result(Eval(negative ? positive : node->left, e));
      // An empty first set decides the result, so the second operand's index range is not read at
      // all.
      if (!result || !result->Count() || e->Test()) return result.release();
      std::unique_ptr<DbArray> other(Eval(negative ? negative : node->right, e));
      if (negative) {
        result->Subtract(other.get(), keys);
      } else {
        result->Intersect(other.get(), keys);
      }
      return result.release();
    }

    case QryParse::Or: {
      std::unique_ptr<DbArray> left(Eval(node->left, e));
      std::unique_ptr<DbArray> right(e->Test() ? nullptr : Eval(node->right, e));
      // With nothing on the left, the right array is already the answer and is handed over without
      // a merge.
      if (left && left->Count()) {
        left->Merge(right.get(), keys, e);
        return left.release();
      }
      return right.release();
    }

    default:
      e->Set(MsgDm::NoNotOp);
      return NewArray();
  }
}

DbArray* JobSearch::Term(const StrPtr& value, int code, int isDate, int kind, Error* e) {
  DbPipeDb* scan = new DbPipeDb(query, kDmtTabIxtext);
  const DbRecord* jobLayout = dm->Tables()->Info(kDmtTabJob)->schema;
  std::unique_ptr<DmxSearchPipe> stage;
  if (isDate) {
    DateTime when;
    when.Set(value.Text(), e);
    // No stage has been given the scan yet, so this path has to delete it itself.
    if (e->Test()) {
      delete scan;
      return nullptr;
    }
    const long long d = when.Value();
    // The defaults are the open ends: Lt and Le keep 0 as their lower bound, Gt and Ge keep
    // INT_MAX as their upper one.
    long long low = 0, high = INT_MAX;
    int lowOp = QryParse::Ge, highOp = QryParse::Le;
    switch (kind) {
      case QryParse::Eq:
      case QryParse::Match:
        low = high = d;
        if (when.IsWholeDay()) high = d + kSecondsPerDay;
        break;
      case QryParse::Gt:
        low = d;
        lowOp = QryParse::Gt;
        // A value naming a whole day stands for all of it, so "greater than" starts at the
        // following midnight, which is itself included.
        if (when.IsWholeDay()) {
          low = d + kSecondsPerDay;
          lowOp = QryParse::Ge;
        }
        break;
      case QryParse::Ge:
        low = d;
        break;
      case QryParse::Lt:
        high = d;
        highOp = QryParse::Lt;
        break;
      case QryParse::Le:
        high = d;
        // Likewise "up to" a whole day runs to just before the next midnight, hence Lt on d +
        // 86400.
        if (when.IsWholeDay()) {
          high = d + kSecondsPerDay;
          highOp = QryParse::Lt;
        }
        break;
    }
    // The day is added in long long, and high is capped at INT_MAX because the pipe takes int
    // bounds.
    stage.reset(new DmxSearchPipe(scan, jobLayout, static_cast<int>(low), lowOp,
                                  static_cast<int>(high > INT_MAX ? INT_MAX : high), highOp,
                                  code));
  } else {
    stage.reset(new DmxSearchPipe(scan, jobLayout, value, code, kind));
  }

  if (const StrPtr* start = stage->StartWord()) {
    DmrIxText key;
    key.ITword = *start;
    scan->Position(CRec(&key));
  }
  // One job can match through several fields or several words of a wildcard range, so names may
  // repeat until Normalise runs. After an error they go back unsorted, which does no harm because
  // Run discards them.
  std::unique_ptr<DbArray> names(NewArray());
  DmrJob row;
  while (stage->Fetch(Rec(&row), e)) names->Add(CRec(&row));
  rowsRead += scan->Rows();
  if (e->Test()) return names.release();
  Normalise(*names);
  return names.release();
}

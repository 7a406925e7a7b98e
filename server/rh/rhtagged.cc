/*
 * Filters and trims the rows of one command's output, then checks the selection against the fields
 * that were set. SetFilter parses the expression, makes its patterns and notes which fields it
 * reads, so it and SetFields must run before the first row is built. VSetVar then splits fields
 * between the connection and values, the per-row store that Match and Compare read. OutputRow
 * walks the tree over that store and either sends the row or clears both sides. CheckFields
 * belongs after the last row.
 */
#include "server/rh/rhtagged.h"

#include <string.h>

#include "server/rh/regexmatcher.h"
#include "server/rh/rh.h"
#include "support/maphalf.h"
#include "support/msgserver.h"

namespace {

const StrRef kRowNumber("rowNumber");

// A range test, so the comparison types must stay together in QryParse, with Eq first and Match
// last.
bool IsComparison(int type) { return type >= QryParse::Eq && type <= QryParse::Match; }

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == ','; }

}  // namespace

struct RhTagged::Compiled {
  std::unique_ptr<RegexMatcher> regex;
  std::unique_ptr<MapHalf> wild;
};

RhTagged::RhTagged(Rh* rh)
    : rh(rh), filter(nullptr), selected(nullptr), rowNumber(0), numbering(0), rowsSent(0) {}

RhTagged::~RhTagged() {
  delete filter;
  delete selected;
}

int RhTagged::SetFields(const StrPtr& list) {
  if (!list.Length()) return 1;
  delete selected;
  selected = new StrBufDict;
  notSeen.Clear();
  const char* p = list.Text();
  const char* end = p + list.Length();
  int names = 0;
  while (p < end) {
    while (p < end && IsSeparator(*p)) ++p;
    const char* start = p;
    while (p < end && !IsSeparator(*p)) ++p;
    if (p == start) continue;
    StrRef name(start, static_cast<int>(p - start));
    selected->SetVar(name, StrRef(""));
    notSeen.SetVar(name, StrRef(""));
    ++names;
  }
  return names ? 0 : 1;
}

void RhTagged::SetFilter(const StrPtr& expression, Error* e) {
  delete filter;
  filter = nullptr;
  compiled.clear();
  filterFields.Clear();
  filterError.Clear();
  numbering = 0;

  QryParse* tree = parser.Parse(expression.Text(), e, 0);
  if (!tree) return;
  // Every pattern is made here, so that a bad one is refused before any
  // row instead of at each row that reaches it.
  Compile(tree, e);
  if (e->Test()) {
    delete tree;
    // The keys are nodes of the tree just deleted.
    compiled.clear();
    return;
  }
  filter = tree;
  CollectFields(filter);
  // Only an expression that reads rowNumber needs the second match in OutputRow.
  numbering = filterFields.GetVar(kRowNumber) != nullptr;
}

void RhTagged::Compile(const QryParse* node, Error* e) {
  if (!node || e->Test()) return;
  if (!IsComparison(node->type)) {
    Compile(node->left, e);
    Compile(node->right, e);
    return;
  }
  if (!node->right || !node->right->word) return;
  const StrBuf& literal = *node->right->word;
  auto c = std::make_unique<Compiled>();
  if (node->type == QryParse::Match) {
    c->regex = std::make_unique<RegexMatcher>(RegexMatcher::kBasic);
    c->regex->compile(literal.Text(), e);
    if (e->Test()) return;
  } else if (node->type == QryParse::Eq) {
    c->wild = std::make_unique<MapHalf>(literal);
  }
  compiled[node] = std::move(c);
}

void RhTagged::CollectFields(const QryParse* node) {
  if (!node) return;
  if (node->type == QryParse::Word) {
    if (node->word) filterFields.SetVar(*node->word, *node->word);
    return;
  }
  if (IsComparison(node->type)) {
    if (node->left && node->left->word) filterFields.SetVar(*node->left->word, *node->left->word);
    return;
  }
  CollectFields(node->left);
  CollectFields(node->right);
}

// A field can go both ways, one way or neither: with depotFile selected and a filter on rev, rev
// is kept in values for the filter but not sent.
void RhTagged::VSetVar(const StrPtr& var, const StrPtr& val) {
  if (!selected || selected->GetVar(var)) {
    rh->SetVar(var, val);
    notSeen.RemoveVar(var);
  }
  if (filter && filterFields.GetVar(var)) values.SetVar(var, val);
}

int RhTagged::Compare(const QryParse* node) {
  const QryParse* field = node->left;
  const QryParse* literal = node->right;
  if (!field || !field->word || !literal || !literal->word) return 0;
  // A missing field fails the comparison, except rowNumber, which passes until OutputRow has set
  // it.
  StrPtr* value = values.GetVar(*field->word);
  // Rows are matched once before they are numbered.
  if (!value) return *field->word == kRowNumber;

  const StrBuf& lit = *literal->word;
  // With numbers on both sides 10 is greater than 9, and Match means equality, so no pattern is
  // run. Otherwise Eq is a wildcard match and the ordering tests fail.
  if (value->IsNumeric() && lit.IsNumeric()) {
    long long v = value->Atoi64();
    long long l = lit.Atoi64();
    switch (node->type) {
      case QryParse::Eq:
      case QryParse::Match: return v == l;
      case QryParse::Gt: return v > l;
      case QryParse::Ge: return v >= l;
      case QryParse::Lt: return v < l;
      case QryParse::Le: return v <= l;
    }
    return 0;
  }

  auto it = compiled.find(node);
  if (it == compiled.end()) return 0;
  if (node->type == QryParse::Match) {
    int hit = it->second->regex->matches(*value, &filterError);
    return filterError.Test() ? 0 : hit;
  }
  if (node->type == QryParse::Eq) {
    MapParams params;
    return it->second->wild->Match(*value, params);
  }
  return 0;
}

int RhTagged::Match(const QryParse* node) {
  if (!node || filterError.Test()) return 0;
  switch (node->type) {
    case QryParse::And: {
      // A negation is the weaker test: the other side goes first.
      const QryParse* first = node->left;
      const QryParse* second = node->right;
      if (first && first->type == QryParse::Not) std::swap(first, second);
      return Match(first) && Match(second);
    }
    case QryParse::Or:
      return Match(node->left) || Match(node->right);
    case QryParse::Not:
      // A negation has its operand on the left; a node with a right side as well fails.
      if (node->right) return 0;
      if (node->left && node->left->type == QryParse::Word)
        return !node->left->word || !values.GetVar(*node->left->word);
      return !Match(node->left);
    case QryParse::Word:
      return node->word && values.GetVar(*node->word) != nullptr;
    default:
      return IsComparison(node->type) ? Compare(node) : 0;
  }
}

int RhTagged::Matches() { return filter ? Match(filter) : 1; }

void RhTagged::DiscardRow() {
  values.Clear();
  // Fields already passed to the connection must go too, or they would turn up in the next row.
  rh->Clear();
}

void RhTagged::OutputRow(const char* func) {
  if (filter) {
    // The first match decides whether the row gets a number, the second tests that number. With
    // rowNumber <= 2 alone, the third row passes the first match because it has no number yet,
    // gets 3 and is dropped.
    int pass = Match(filter);
    if (pass && numbering) {
      StrBuf n;
      n << ++rowNumber;
      values.ReplaceVar(kRowNumber, n);
      pass = Match(filter);
    }
    if (!pass) {
      DiscardRow();
      return;
    }
    values.Clear();
  }
  rh->Invoke(func);
  ++rowsSent;
}

void RhTagged::CheckFields(Error* e) {
  if (filterError.Test()) {
    *e = filterError;
    return;
  }
  // Three fields selected and one of them set leave notSeen at 2, so there is no error. A
  // selection made of separators alone has 0 on both sides and, once a row was sent, gives the
  // error with an empty name.
  if (!selected || !rowsSent || notSeen.Count() != selected->Count()) return;
  StrRef first, ignored;
  if (!selected->GetVar(0, first, ignored)) first = StrRef("");
  e->Set(MsgServer::NoSuchField) << first;
}

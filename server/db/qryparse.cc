/*
 * Turns query text into a tree, and document text into a sorted list of words. The parser reads
 * one token ahead: Next leaves the current token in token, word and start, while List, OrExpr,
 * AndExpr, Unary and Term call downward from the loosest binding to the tightest. A null subtree
 * goes with TokError, which stays set until the next Parse, so a level that gets null frees what
 * it holds and returns null itself.
 */
#include "server/db/qryparse.h"

#include <cctype>
#include <cstring>

#include "server/db/dbdebug.h"
#include "support/error.h"
#include "support/msgdb.h"
#include "support/strops.h"

namespace {

const char kOperators[] = "=^&|()<>~";
// Indexed by QryParse::Type, so the order must follow that enum.
const char* const kTypeText[] = {"&", "|", "^", "=", ">", ">=", "<", "<=", "~=", "?"};

bool IsSpace(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u < 0x80 && std::isspace(u);
}

bool IsWordChar(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  // Bytes from 0x80 up count as word characters whatever the locale, so a UTF-8 letter is not
  // split.
  return u >= 0x80 || std::isalnum(u);
}

}  // namespace

QryParse::~QryParse() {
  delete left;
  delete right;
  delete word;
}

void QryParse::Print(StrBuf& out) const {
  if (type == Word) {
    if (word) out.Append(word);
    return;
  }
  if (type == Not) {
    out.Append("^");
    if (left) left->Print(out);
    return;
  }
  out.Append("(");
  if (left) left->Print(out);
  out.Append(" ");
  out.Append(kTypeText[type]);
  out.Append(" ");
  if (right) right->Print(out);
  out.Append(")");
}

void QryParser::Next() {
  if (token == TokError) return;
  while (*cursor && IsSpace(*cursor)) ++cursor;
  start = cursor;
  char c = *cursor;
  // strchr also finds the closing NUL of kOperators, so the end of the text has to be handled
  // before that lookup.
  if (!c) {
    token = TokEnd;
    return;
  }
  if (std::strchr(kOperators, c)) {
    ++cursor;
    switch (c) {
      case '&': token = TokAnd; break;
      case '(': token = TokOpen; break;
      case ')': token = TokClose; break;
      case '=': token = TokEq; break;
      case '^': token = TokNot; break;
      case '|': token = TokOr; break;
      case '<':
      case '>':
        if (*cursor == '=') {
          ++cursor;
          token = c == '<' ? TokLe : TokGe;
        } else {
          token = c == '<' ? TokLt : TokGt;
        }
        break;
      default:  // '~'
        if (*cursor == '=') {
          ++cursor;
          token = TokMatch;
        } else {
          cursor = start;
          token = TokError;
        }
    }
    return;
  }
  if (!word) word = new StrBuf;
  word->Clear();
  while (*cursor && !std::strchr(kOperators, *cursor) && *cursor != ' ' && *cursor != '\t' &&
         *cursor != '\n') {
    if (*cursor == '\\') {
      // The character after a backslash joins the word whatever it is: a\=b is the single word
      // a=b.
      if (!*++cursor) break;
    }
    word->Append(cursor, 1);
    ++cursor;
  }
  token = TokWord;
}

// Operands side by side are joined by And, but looser than |: "a | b c" becomes (a | b) & c. With
// nothing before the terminator, as in "()", Term fails, so an empty expression is an error.
QryParse* QryParser::List(int terminator) {
  QryParse* e = OrExpr();
  if (token == terminator || token == TokError) {
    if (token == terminator) Next();
    return e;
  }
  if (!e) return nullptr;
  QryParse* rest = List(terminator);
  if (!rest) {
    delete e;
    return nullptr;
  }
  return new QryParse(QryParse::And, e, rest);
}

QryParse* QryParser::OrExpr() {
  QryParse* e = AndExpr();
  if (!e || token != TokOr) return e;
  Next();
  QryParse* r = OrExpr();
  if (!r) {
    delete e;
    return nullptr;
  }
  return new QryParse(QryParse::Or, e, r);
}

QryParse* QryParser::AndExpr() {
  QryParse* e = Unary();
  if (!e || token != TokAnd) return e;
  Next();
  QryParse* r = AndExpr();
  if (!r) {
    delete e;
    return nullptr;
  }
  return new QryParse(QryParse::And, e, r);
}

QryParse* QryParser::Unary() {
  if (token == TokOpen) {
    Next();
    return List(TokClose);
  }
  if (token == TokNot) {
    Next();
    QryParse* e = Unary();
    return e ? new QryParse(QryParse::Not, e) : nullptr;
  }
  return Term();
}

QryParse* QryParser::Term() {
  if (token != TokWord) {
    token = TokError;
    return nullptr;
  }
  QryParse* w = new QryParse(QryParse::Word, nullptr, nullptr, word);
  // The node now owns the buffer; clearing word makes Next allocate a new one instead of
  // overwriting it.
  word = nullptr;
  Next();
  // Comparison tokens and node types share the values 3 to 8, so op passes straight through as the
  // node's type.
  if (token < TokEq || token > TokMatch) return w;
  int op = token;
  Next();
  if (token != TokWord) {
    token = TokError;
    delete w;
    return nullptr;
  }
  QryParse* v = new QryParse(QryParse::Word, nullptr, nullptr, word);
  word = nullptr;
  Next();
  return new QryParse(op, w, v);
}

QryParse* QryParser::Parse(const char* text, Error* e, int lower) {
  StrBuf buf(text);
  if (lower) StrOps::Lower(buf);
  // Clears a TokError left by an earlier Parse, which would make Next return at once.
  token = TokEnd;
  cursor = buf.Text();
  start = cursor;
  Next();
  QryParse* tree = List(TokEnd);
  if (tree && token == TokEnd) return tree;
  delete tree;
  e->Set(MsgDb::ParseErr) << start;
  return nullptr;
}

int WordList::Compare(const void* a, const void* b) const {
  return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
}

// "Foo-bar baz" gives foo, bar, baz in the first pass and foo-bar, baz in the second; sorted, that
// is bar, baz, foo, foo-bar. The entries point into text and copy, so another Set invalidates
// them. The copy is taken before the first pass cuts text up with NULs.
void WordList::Set(const StrPtr& t) {
  text.Set(&t);
  StrOps::Lower(text);
  copy.Set(&text);
  VarArray::Clear();
  char* p = text.Text();
  char* end = p + text.Length();
  while (p < end) {
    if (!IsWordChar(*p)) {
      ++p;
      continue;
    }
    char* w = p;
    while (p < end && IsWordChar(*p)) ++p;
    *p++ = '\0';
    Put(w);
  }
  p = copy.Text();
  end = p + copy.Length();
  while (p < end) {
    if (IsSpace(*p) || !*p) {
      ++p;
      continue;
    }
    char* w = p;
    while (p < end && !IsSpace(*p) && *p) ++p;
    *p++ = '\0';
    Put(w);
  }
  Sort();
  Uniq();
}

void WordList::Dump(const char* title) const {
  DbDebugPrintf("List %s\n", title);
  for (int i = 0; i < Count(); ++i) DbDebugPrintf("\t%d = '%s'\n", i, Word(i));
}

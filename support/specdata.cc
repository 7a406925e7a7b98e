/*
 * Moves a field's value between one line of text and an array of words. For word fields, reading
 * joins the words that Get supplies, and writing splits the line and checks the count before Set.
 * Both go through the shared buffer tVal, so such a line lasts until the next call. The
 * dictionary-backed subclass stores lines whole instead.
 */
#include "support/specdata.h"

#include <cstring>

#include "support/error.h"
#include "support/errorlog.h"
#include "support/msgdb.h"
#include "support/spec.h"
#include "support/strdict.h"

namespace {

// Programming errors: a subclass that supplies neither GetLine/SetLine nor
// the Get/Set pair it is called through.
const ErrorId kGetCalled = {ErrorCode(E_FATAL, 0, GenericFault, 0, 0), "SpecData::Get called!"};
const ErrorId kSetCalled = {ErrorCode(E_FATAL, 0, GenericFault, 0, 0), "SpecData::Set called!"};

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

int SpecWords::Split() {
  char* p = Text();
  char* end = p + Length();
  int n = 0;
  while (n < kSpecMaxWords) {
    while (p < end && IsWhite(*p)) ++p;
    if (p >= end) break;
    if (*p == '"') {
      // The word starts after the quote and runs to the closing one, blanks included; without a
      // closing quote it takes the rest of the buffer.
      wv[n++] = ++p;
      char* q = static_cast<char*>(std::memchr(p, '"', end - p));
      if (q) {
        *q = 0;
        p = q + 1;
      } else {
        p = end;
      }
    } else {
      wv[n++] = p;
      while (p < end && !IsWhite(*p)) ++p;
      if (p < end) *p++ = 0;
    }
  }
  wv[n] = nullptr;
  return n;
}

void SpecWords::Join(int n) {
  if (n > kSpecMaxWords) n = kSpecMaxWords;
  // Built aside: the words may point into this buffer.
  StrBuf out;
  for (int i = 0; i < n && wv[i]; ++i) {
    if (i) out.Append(" ");
    const char* w = wv[i];
    // The three words a b, an empty one and c come out as "a b" "" c, which Split cuts back into
    // the same three.
    if (!*w || std::strpbrk(w, " \t#")) {
      out << "\"" << w << "\"";
    } else {
      out.Append(w);
    }
  }
  Set(&out);
}

StrPtr* SpecData::GetLine(SpecElem* sd, int x, const char** cmt) {
  const char* wv[kSpecMaxWords + 1] = {};
  const char* c = nullptr;
  if (!Get(sd, x, wv, &c)) return nullptr;
  if (cmt) *cmt = c;

  if (!sd->IsWords()) {
    tVal.Set(wv[0] ? wv[0] : "");
    return &tVal;
  }
  int supplied = 0;
  while (supplied < kSpecMaxWords && wv[supplied]) ++supplied;
  const int n = sd->maxwords > 0 && supplied >= sd->maxwords ? sd->maxwords : sd->words;
  // Slots past the supplied words are cleared, so Join stops there instead of reading pointers
  // left by an earlier call.
  for (int i = 0; i <= kSpecMaxWords; ++i) tVal.wv[i] = i < supplied ? wv[i] : nullptr;
  tVal.Join(n);
  return &tVal;
}

void SpecData::SetLine(SpecElem* sd, int x, const StrPtr* val, Error* e) {
  if (!sd->IsWords()) {
    const char* wv[2] = {val->Text(), nullptr};
    Set(sd, x, wv, e);
    return;
  }
  tVal.Set(val);
  const int n = tVal.Split();
  // A maxwords of 0 means exactly sd->words: with words 2, "a b" passes, while "a b c" sets the
  // error and stores nothing.
  const int most = sd->maxwords ? sd->maxwords : sd->words;
  if (n < sd->words || n > most) {
    e->Set(MsgDb::FieldWords) << sd->tag;
    return;
  }
  Set(sd, x, tVal.wv, e);
}

// The const forms call the plain ones, so a subclass may override either pair.
int SpecData::Get(SpecElem* sd, int x, const char** wv, const char** cmt) {
  return Get(sd, x, const_cast<char**>(wv), const_cast<char**>(cmt));
}

void SpecData::Set(SpecElem* sd, int x, const char** wv, Error* e) {
  Set(sd, x, const_cast<char**>(wv), e);
}

int SpecData::Get(SpecElem*, int, char**, char**) {
  Error e;
  e.Set(kGetCalled);
  AssertLog.Abort(&e);
  return 0;
}

void SpecData::Set(SpecElem*, int, char**, Error* e) { e->Set(kSetCalled); }

SpecDataTable::SpecDataTable(StrDict* dict)
    : privateTable(dict == nullptr), table(dict ? dict : new StrBufDict) {}

SpecDataTable::~SpecDataTable() {
  if (privateTable) delete table;
}

StrPtr* SpecDataTable::GetLine(SpecElem* sd, int x, const char** cmt) {
  // The dictionary supplies no comments, so the caller's pointer is reset.
  if (cmt) *cmt = nullptr;
  return sd->IsList() ? table->GetVar(sd->tag, x) : table->GetVar(sd->tag.Text());
}

void SpecDataTable::SetLine(SpecElem* sd, int x, const StrPtr* val, Error*) {
  if (sd->IsList())
    table->SetVar(sd->tag, x, *val);
  else
    table->SetVar(sd->tag.Text(), *val);
}

// SpecParse: the tokenizer of form text, a state machine over the character
// classes of SpecChar. It reads the caller's NUL-terminated text, which must
// outlive it, and returns tags, values and whole text blocks. One thread at
// a time.

#ifndef QX_SUPPORT_SPECPARSE_H
#define QX_SUPPORT_SPECPARSE_H

#include "support/strbuf.h"

class Error;

class SpecChar {
 public:
  enum Class { cSPACE = 0, cNL, cCOLON, cPOUND, cQUOTE, cMISC, cEOS };

  void Set(const char* buf);
  // Moves to the next byte (never past the terminating NUL).
  void Advance();
  const char* CharName() const;

  const char* p;
  Class cc;
  int line;

 private:
  void Classify();
};

class SpecParse {
 public:
  enum State { START, TAG, tTAGV, tVAL, tLOOK, tIND, QUOTE, QUOTE2, bTAGV, bVAL, bLOOK, bIND };

  explicit SpecParse(const char* buf);

  // 1: a tag; 2: a value (in text mode a whole block); 3: no more values
  // for this field; 0: end of text or an error (then set on e).
  int GetToken(int isText, StrBuf* value, Error* e);
  // Whether the value just returned ended where a comment began on its line.
  bool CommentCut() const { return c.cc == SpecChar::cPOUND; }
  // Adds the "Error detected at line N." message.
  void ErrorLine(Error* e);

 private:
  SpecChar c;
  State state;
  int addNls;
  const char* tokStart;
  const char* tokEnd;
  const char* eolSave;
};

#endif

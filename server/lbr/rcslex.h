// RcsLex: the tokenizer of RCS ",v" files over a buffered reader it does
// not own. Strings are not copied: a token of kind RcsTokString leaves a
// chunk that locates its bytes in the file. One thread per object.

#ifndef QX_SERVER_LBR_RCSLEX_H
#define QX_SERVER_LBR_RCSLEX_H

#include "server/lbr/rcsarchive.h"

class ReadFile;

// Token kinds; the order is the one of the names in messages.
enum RcsToken : int {
  RcsTokEof = 0,
  RcsTokSemi = 1,
  RcsTokColon = 2,
  RcsTokString = 3,
  RcsTokComma = 4,
  RcsTokHead = 5,
  RcsTokAccess = 6,
  RcsTokSymbols = 7,
  RcsTokLocks = 8,
  RcsTokStrict = 9,
  RcsTokComment = 10,
  RcsTokDate = 11,
  RcsTokBranches = 12,
  RcsTokAuthor = 13,
  RcsTokState = 14,
  RcsTokNext = 15,
  RcsTokDesc = 16,
  RcsTokLog = 17,
  RcsTokText = 18,
  RcsTokName = 19,
  RcsTokWord = 20,
  RcsTokRev = 21,
  RcsTokBranch = 22,
  RcsTokExpand = 23,
  RcsTokFormat = 24,
  RcsTokExt = 25,
  RcsTokCount = 26,
};

class RcsLex {
 public:
  // The longest word a file may hold.
  static const int MaxWord = 127;

  explicit RcsLex(ReadFile* r) : reader(r), line(1), wordLength(0) { word[0] = 0; }

  // The next token; with keywords 0 a word stays RcsTokWord even when it
  // is a keyword. RcsTokEof on failure too, with e set.
  int Next(int keywords, Error* e);

  static const char* Name(int token);

  const char* Word() const { return word; }
  StrRef WordRef() const { return StrRef(word, wordLength); }
  const RcsChunk& String() const { return chunk; }
  int Line() const { return line; }

 private:
  void ScanString(Error* e);
  void ScanCounted(Error* e);

  ReadFile* reader;
  int line;  // counts line feeds outside strings (inside too when tracing)
  int wordLength;
  char word[MaxWord + 1];
  RcsChunk chunk;
};

#endif

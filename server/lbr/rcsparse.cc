/*
 * Reads an RCS file into an RcsArchive in one forward pass. RcsLex cuts the reader's bytes into
 * tokens and RcsParser asks for them one by one: Admin takes the header fields and revision
 * entries up to desc, then Texts attaches each log and text to a revision entered before. Strings
 * are kept as places in the file, so the reader must last as long as their text is needed. The
 * steps share one Error; once it is set they return, and RcsParse or RcsParseHeaders adds the line
 * number.
 */
#include <atomic>
#include <cstring>

#include "server/lbr/rcsarchive.h"
#include "server/lbr/rcslex.h"
#include "server/lbr/rcsrev.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/msglbr.h"
#include "support/readfile.h"

namespace {

bool IsSpace(int c) {
  return c == '\b' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ';
}

// Longest first, so no keyword is mistaken for the start of a longer one.
const struct {
  const char* word;
  int token;
} kKeywords[] = {
    {"branches", RcsTokBranches}, {"symbols", RcsTokSymbols}, {"comment", RcsTokComment},
    {"strict", RcsTokStrict},     {"branch", RcsTokBranch},   {"author", RcsTokAuthor},
    {"access", RcsTokAccess},     {"expand", RcsTokExpand},   {"format", RcsTokFormat},
    {"state", RcsTokState},       {"locks", RcsTokLocks},     {"text", RcsTokText},
    {"next", RcsTokNext},         {"head", RcsTokHead},       {"desc", RcsTokDesc},
    {"date", RcsTokDate},         {"ext", RcsTokExt},         {"log", RcsTokLog},
};

// The longest keyword.
const int kMaxKeyword = 8;
// The longest count line of a length-prefixed block, line feed included.
const int kMaxCountLine = 31;

}  // namespace

// The table is indexed by token value, so its order must follow RcsToken; other numbers give "?".
const char* RcsLex::Name(int token) {
  static const char* const names[RcsTokCount] = {
      "EOF",    ";",      ":",     "@",     ",",        "head",   "access", "symbols", "locks",
      "strict", "comment", "date",  "branches", "author", "state",  "next",   "desc",    "log",
      "text",   "name",    "<string>", "<rev>", "branch", "expand", "format", "ext"};
  return token >= 0 && token < RcsTokCount ? names[token] : "?";
}

int RcsLex::Next(int keywords, Error* e) {
  int c;
  for (;;) {
    c = reader->Getc();
    if (c < 0) {
      if (reader->error.Test()) *e = reader->error;
      return RcsTokEof;
    }
    if (!IsSpace(c)) break;
    if (c == '\n') ++line;
  }

  switch (c) {
    case ';':
      return RcsTokSemi;
    case ':':
      return RcsTokColon;
    case ',':
      return RcsTokComma;
    case '@':
      ScanString(e);
      return e->Test() ? RcsTokEof : RcsTokString;
    case '%':
      ScanCounted(e);
      return e->Test() ? RcsTokEof : RcsTokString;
    default:
      break;
  }

  wordLength = 0;
  word[wordLength++] = static_cast<char>(c);
  // The byte that ends a word is only peeked at, so it is left for the next call. A comma does not
  // end a word: "a,b" is one word, while ",b" is a comma and then "b".
  while ((c = reader->Peekc()) >= 0 && !IsSpace(c) && c != ':' && c != ';' && c != '@') {
    if (wordLength == MaxWord) {
      e->Set(MsgLbr::RcsTokenTooBig);
      return RcsTokEof;
    }
    word[wordLength++] = static_cast<char>(c);
    reader->Getc();
  }
  word[wordLength] = 0;

  // Dates are digits and dots as well, which is why Delta reads them as RcsTokRev.
  if (std::strspn(word, "0123456789.") == static_cast<size_t>(wordLength)) return RcsTokRev;
  if (keywords && wordLength <= kMaxKeyword) {
    for (const auto& k : kKeywords) {
      // The first byte rules out nearly all of them without a call.
      if (k.word[0] != word[0] || std::strcmp(k.word, word)) continue;
      if (qxdebug.Level(DT_RCS) >= 4) qxdebug.printf("%d: %s\n", line, word);
      return k.token;
    }
  }
  return RcsTokWord;
}

// The inside of an @-string, which ends at an "@" not followed by another.
void RcsLex::ScanString(Error* e) {
  // The opening "@" is already read, so start is the first byte inside. For "@a@@b@" at offset 10,
  // start is 11 and the closing "@" is at 15, which gives length 4 and the stored bytes "a@@b",
  // marked quoted.
  long long start = reader->Tell();
  int kind = RcsChunkRaw;
  bool trace = qxdebug.Level(DT_RCS) >= 2;
  for (;;) {
    int c;
    if (trace) {
      // Byte by byte, so the line count holds inside strings too.
      c = reader->Getc();
      if (c == '\n') ++line;
    } else {
      reader->Memchr('@', -1);
      c = reader->Getc();
    }
    if (c < 0) {
      if (reader->error.Test()) *e = reader->error;
      e->Set(MsgLbr::RcsEofInString);
      return;
    }
    if (c != '@') continue;
    if (reader->Peekc() != '@') break;
    reader->Getc();
    kind = RcsChunkQuoted;
  }
  chunk.Set(reader, start, reader->Tell() - 1 - start, kind);
}

// "%" count line feed, then that many bytes verbatim. They are plain text:
// written back they become an @-string with each "@" doubled.
void RcsLex::ScanCounted(Error* e) {
  long long count = 0;
  int n = 0;
  int c;
  while ((c = reader->Getc()) != '\n') {
    if (c < 0) {
      if (reader->error.Test()) *e = reader->error;
      e->Set(MsgLbr::RcsEofInString);
      return;
    }
    // At most 30 digits fit before the line feed. count stops growing once it is above the file
    // size, which keeps these digits from overflowing it.
    if (++n >= kMaxCountLine || c < '0' || c > '9') {
      e->Set(MsgLbr::RcsTokenTooBig);
      return;
    }
    // More than the file holds is an end inside the block, however long.
    if (count <= reader->size) count = count * 10 + (c - '0');
  }
  ++line;
  long long start = reader->Tell();
  if (count > reader->size - start) {
    e->Set(MsgLbr::RcsEofInString);
    return;
  }
  chunk.Set(reader, start, count, RcsChunkText);
  // The block is jumped over unread, so an "@" inside ends nothing and its line feeds are not
  // counted in line.
  reader->Seek(start + count);
}

namespace {

// Takes one token at a time and puts none back, so a mismatch sets e and ends the parse. Apart
// from Expect, the parsing methods return no result, so callers test e before going on.
class RcsParser {
 public:
  RcsParser(RcsArchive* a, ReadFile* r, Error* e) : a(a), lex(r), e(e) {}

  void Parse(const StrPtr* stop) {
    Headers();
    if (e->Test()) return;
    if (qxdebug.Level(DT_RCS) >= 2) qxdebug.printf("*** - revision logs - ***\n");
    Texts(stop);
  }

  void Headers() {
    if (qxdebug.Level(DT_RCS) >= 2) qxdebug.printf("*** - archive header - ***\n");
    Admin();
  }

  int Line() const { return lex.Line(); }

 private:
  // Reads a token of the kind; a word is read as a keyword only when one
  // is expected.
  bool Expect(int kind) {
    int keywords = kind != RcsTokWord;
    int t = lex.Next(keywords, e);
    if (e->Test()) return false;
    if (t == kind) return true;
    e->Set(MsgLbr::RcsExpected) << RcsLex::Name(kind) << RcsLex::Name(t);
    return false;
  }

  void Store(const char* label, StrBuf* field) {
    // The word must be taken before the next token, which overwrites the lexer's buffer.
    field->Set(lex.WordRef());
    if (qxdebug.Level(DT_RCS) >= 4) qxdebug.printf(": %s: %s\n", label, field->Text());
  }
  void Store(const char* label, RcsChunk* field) {
    *field = lex.String();
    if (qxdebug.Level(DT_RCS) >= 4) qxdebug.printf(": %s: %lld bytes\n", label, field->length);
  }

  // A word of the kind, stored, then ";".
  void Phrase(int kind, const char* label, StrBuf* field) {
    if (Expect(kind)) Store(label, field);
    if (!e->Test()) Expect(RcsTokSemi);
  }
  void Phrase(const char* label, RcsChunk* field) {
    if (Expect(RcsTokString)) Store(label, field);
    if (!e->Test()) Expect(RcsTokSemi);
  }

  // ";" at once leaves the field empty, else a revision and ";". The
  // peer's tools write "head ;" for an archive without revisions.
  void OptionalRev(const char* label, StrBuf* field, bool optional) {
    // optional changes only the message for a wrong token; an immediate ";" is accepted either
    // way.
    int t = lex.Next(1, e);
    if (e->Test() || t == RcsTokSemi) return;
    if (t != RcsTokRev) {
      if (optional)
        e->Set(MsgLbr::RcsExpectedOptRev);
      else
        e->Set(MsgLbr::RcsExpected) << RcsLex::Name(RcsTokRev) << RcsLex::Name(t);
      return;
    }
    Store(label, field);
    Expect(RcsTokSemi);
  }

  // One loop takes names with revisions ("A:1.3 B:1.4;"), bare names and bare revisions. For
  // "A:1.3" the word appends an item and named points to it; the colon then puts 1.3 into that
  // item and clears named, so a further revision gets an item of its own. Keywords are off, so a
  // symbol may be called "head".
  void List(const char* label, RcsList* l) {
    RcsListItem* named = nullptr;  // added by a name, waiting for its revision
    for (;;) {
      int t = lex.Next(0, e);
      if (e->Test()) return;
      switch (t) {
        case RcsTokSemi:
          return;
        case RcsTokComma:
          if (!Expect(RcsTokWord)) return;
          // fall through
        case RcsTokWord:
          named = l->Append();
          Store(label, &named->name);
          break;
        case RcsTokColon:
          if (!Expect(RcsTokRev)) return;
          // fall through
        case RcsTokRev: {
          RcsListItem* item = named ? named : l->Append();
          Store(label, &item->revision);
          named = nullptr;
          break;
        }
        default:
          e->Set(MsgLbr::RcsExpectedSemi);
          return;
      }
    }
  }

  // The number is the word Admin has just read, so it is used before the next token. The fields
  // must come in this fixed order, whereas Admin takes its own in any order.
  void Delta() {
    RcsRev* r = a->Insert(a->lastParsed, lex.WordRef());
    if (qxdebug.Level(DT_RCS) >= 4) qxdebug.printf(": %s: %s\n", "revision", r->number.Text());
    if (Expect(RcsTokDate)) Phrase(RcsTokRev, "date", &r->date);
    if (!e->Test() && Expect(RcsTokAuthor)) Phrase(RcsTokWord, "author", &r->author);
    if (!e->Test() && Expect(RcsTokState)) Phrase(RcsTokWord, "state", &r->state);
    if (!e->Test() && Expect(RcsTokBranches)) List("branches", &r->branches);
    if (!e->Test() && Expect(RcsTokNext)) OptionalRev("next", &r->nextRev, true);
  }

  // Header fields and revision entries share this loop and may come mixed or repeated. Only desc
  // ends it without an error: the end of the file falls to the default case.
  void Admin() {
    while (!e->Test()) {
      int t = lex.Next(1, e);
      if (e->Test()) return;
      switch (t) {
        case RcsTokHead:
          OptionalRev("head", &a->head, false);
          break;
        case RcsTokBranch:
          OptionalRev("branch", &a->branch, true);
          break;
        case RcsTokAccess:
          List("access", &a->access);
          break;
        case RcsTokSymbols:
          List("symbols", &a->symbols);
          break;
        case RcsTokLocks:
          List("locks", &a->locks);
          break;
        case RcsTokStrict:
          if (Expect(RcsTokSemi)) a->strict = 1;
          break;
        case RcsTokComment:
          Phrase("comment", &a->comment);
          break;
        case RcsTokExpand:
          Phrase("expand", &a->expand);
          a->hasExpand = 1;
          break;
        case RcsTokFormat: {
          StrBuf ignored;
          Phrase(RcsTokWord, "format", &ignored);
          break;
        }
        case RcsTokExt:
          Expect(RcsTokString);
          break;
        case RcsTokRev:
          Delta();
          break;
        case RcsTokDesc:
          if (Expect(RcsTokString)) Store("desc", &a->desc);
          return;
        default:
          e->Set(MsgLbr::RcsExpectedDesc);
          return;
      }
    }
  }

  void Texts(const StrPtr* stop) {
    // Only a trunk revision at or below the head lets the rest be skipped:
    // its texts and those it derives from come first.
    if (stop && a->head.Length()) {
      int c = RcsRevCmp(a->head, *stop);
      if (c != RcsEqual && c != RcsUp) stop = nullptr;
    } else {
      stop = nullptr;
    }
    for (;;) {
      int t = lex.Next(1, e);
      if (e->Test() || t == RcsTokEof) return;
      if (t != RcsTokRev) {
        e->Set(MsgLbr::RcsExpectedEof);
        return;
      }
      RcsRev* r = RcsRevFind(a, lex.WordRef(), e);
      if (!r) {
        e->Set(MsgLbr::RcsLogWithoutRev);
        return;
      }
      // Held in locals, so an entry that breaks off halfway leaves its revision unchanged.
      RcsChunk log, text;
      if (Expect(RcsTokLog) && Expect(RcsTokString)) log = lex.String();
      if (!e->Test() && Expect(RcsTokText) && Expect(RcsTokString)) text = lex.String();
      if (e->Test()) return;
      // The reader, not the length, shows that a text was stored, since a text may be empty. The
      // first entry for a revision wins.
      if (r->text.reader) {
        if (qxdebug.Level(DT_RCS) >= 2) qxdebug.printf("rev %s duplicate log! ignoring duplicate\n", r->number.Text());
      } else {
        r->log = log;
        r->text = text;
        if (qxdebug.Level(DT_RCS) >= 4) {
          qxdebug.printf(": %s: %lld bytes\n", "log", log.length);
          qxdebug.printf(": %s: %lld bytes\n", "text", text.length);
        }
      }
      // Revisions after stop are left without a text reader, and ApplyEdit reports such a revision
      // as missing, so an archive read this way serves checkouts only down to stop.
      if (stop && r->number == *stop) return;
    }
  }

  RcsArchive* a;
  RcsLex lex;
  Error* e;
};

}  // namespace

namespace {
// Atomic, so parses on several threads are counted correctly. RcsParseHeaders does not add to it.
std::atomic<long long> parses(0);
}  // namespace

long long RcsParseCount() { return parses.load(); }

void RcsParse(RcsArchive* a, ReadFile* reader, const StrPtr* stop, Error* e) {
  ++parses;
  RcsParser p(a, reader, e);
  p.Parse(stop);
  // Line feeds inside strings are left out of the count unless tracing is on, so this number can
  // be below the real line in the file.
  if (e->Test()) e->Set(MsgLbr::RcsParseError) << p.Line();
}

// Stops after desc, so the revisions get no log or text: enough for numbers, symbols and locks,
// but not for a checkout.
void RcsParseHeaders(RcsArchive* a, ReadFile* reader, Error* e) {
  RcsParser p(a, reader, e);
  p.Headers();
  if (e->Test()) e->Set(MsgLbr::RcsParseError) << p.Line();
}

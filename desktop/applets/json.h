// A small, lenient JSON reader for the central settings file: text into Qt
// variants (objects as QVariantHash, arrays as QVariantList, int when the
// number fits 32 bits, else double; null as an invalid variant), the first
// error reported with a fixed message at a 0-based line and column. It also
// pulls the JSON out of a script that assigns it ("var NAME = ..."), past
// leading comments. Re-entrant: the only shared data are constants built
// once.

#ifndef QX_DESKTOP_APPLETS_JSON_H
#define QX_DESKTOP_APPLETS_JSON_H

#include <QString>
#include <QVariant>

namespace Json {

// Deeper nesting fails with "maximum nesting depth exceeded": the reader
// recurses, and a hostile file must not overflow the stack.
const int kMaxDepth = 512;

struct ParseResult {
  QVariant value;  // invalid on failure and for null
  bool ok = false;
  int line = -1;  // of the error, from 0; -1 on success
  int column = -1;
  QString errorString;  // null on success
};

// The text and the index of the next UTF-16 unit to read; a copy reads on
// without moving the original.
class Stream {
 public:
  explicit Stream(const QString& text) : text(text) {}

  void currentLineAndColumn(int* line, int* column) const;

  bool atEnd() const { return pos >= text.size(); }
  QChar current() const { return atEnd() ? QChar() : text.at(pos); }

  QString text;  // implicitly shared
  int pos = 0;
  int depth = 0;  // arrays and objects open around the cursor
};

class Parser {
 public:
  enum Token {
    End = 0,
    ObjectBegin = 1,
    ObjectEnd = 2,
    ArrayBegin = 3,
    ArrayEnd = 4,
    String = 5,
    Number = 6,
    True = 7,
    False = 8,
    Null = 9,
    Comma = 10,
    Colon = 11
  };

  // One value from the start of the text; what follows it is not examined.
  static ParseResult parse(const QString& text);
  // The text after "var NAME =" (comments skipped), or null without one.
  static QString findJson(const QString& text, const QString& name);
  // The text trimmed, with the comments at its front removed.
  static QString skipComments(const QString& text);

  static void skipWhitespace(Stream* s);
  static Token getToken(Stream* s);
  static Token peekToken(const Stream* s);
  static ParseResult parseValue(Stream* s);
  static ParseResult parseObject(Stream* s);
  static ParseResult parseArray(Stream* s);
  static ParseResult parseString(Stream* s);
  static ParseResult parseNumber(Stream* s);
  static QString parseEscapeSequence(Stream* s, bool* ok);
};

bool isLegalVarName(const QString& name);
ParseResult parseError(const Stream* s, const QString& message);

}  // namespace Json

#endif

#include "desktop/applets/json.h"

#include <QRegularExpression>
#include <QVariantHash>
#include <QVariantList>

namespace Json {

namespace {

const QString& UnexpectedEnd() {
  static const QString s = QStringLiteral("unexpected end of input");
  return s;
}
const QString& GenericError() {
  static const QString s = QStringLiteral("parse error");
  return s;
}
const QString& NumberError() {
  static const QString s = QStringLiteral("error parsing number");
  return s;
}

const QRegularExpression& NumberEndExpr() {
  static const QRegularExpression re(QStringLiteral("[^0123456789+\\-\\.eE]"));
  return re;
}
const QRegularExpression& HexExpr() {
  static const QRegularExpression re(QStringLiteral("\\A[0-9a-fA-F]{4,4}\\z"));
  return re;
}
const QRegularExpression& VarExpr() {
  static const QRegularExpression re(QStringLiteral("var\\s+"));
  return re;
}
const QRegularExpression& VarNameExpr() {
  static const QRegularExpression re(QStringLiteral("\\A[a-zA-Z_][a-zA-Z0-9_]*\\z"));
  return re;
}

bool IsWhitespace(QChar c) {
  const ushort u = c.unicode();
  return u == ' ' || u == '\t' || u == '\n' || u == '\r';
}

bool IsHexDigit(QChar c) {
  const ushort u = c.unicode();
  return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

bool KeywordAt(const Stream* s, const QLatin1String& word) { return s->text.midRef(s->pos, word.size()) == word; }

ParseResult Success(const QVariant& value) {
  ParseResult r;
  r.value = value;
  r.ok = true;
  return r;
}

// One step of skipComments.
QString SkipOneComment(const QString& text) {
  const QString t = text.trimmed();
  if (t.startsWith(QLatin1String("//"))) {
    const QString rest = t.mid(2);
    int i = 0;
    while (i < rest.size() && rest.at(i) != QLatin1Char('\n') && rest.at(i) != QLatin1Char('\r')) ++i;
    if (i == rest.size()) return QString();
    while (i < rest.size() && (rest.at(i) == QLatin1Char('\n') || rest.at(i) == QLatin1Char('\r'))) ++i;
    if (i == rest.size()) return QString();
    return rest.mid(i);
  }
  if (t.startsWith(QLatin1String("/*"))) {
    const int close = t.indexOf(QLatin1String("*/"), 2);
    if (close < 0) return QString();
    return t.mid(close + 2);
  }
  return t;
}

// Opening an array or object one level deeper than allowed fails at the
// bracket, before any recursion.
bool TooDeep(const Stream* s) { return s->depth >= kMaxDepth; }

}  // namespace

void Stream::currentLineAndColumn(int* line, int* column) const {
  int l = 0;
  int lineStart = 0;
  const int end = qMin(pos, text.size());
  for (int i = 0; i < end; ++i) {
    const ushort u = text.at(i).unicode();
    if (u == '\r') {
      if (i + 1 < end && text.at(i + 1).unicode() == '\n') ++i;
      ++l;
      lineStart = i + 1;
    } else if (u == '\n') {
      ++l;
      lineStart = i + 1;
    }
  }
  if (line) *line = l;
  if (column) *column = end - lineStart;
}

ParseResult parseError(const Stream* s, const QString& message) {
  ParseResult r;
  r.ok = false;
  s->currentLineAndColumn(&r.line, &r.column);
  r.errorString = message;
  return r;
}

bool isLegalVarName(const QString& name) { return VarNameExpr().match(name).hasMatch(); }

void Parser::skipWhitespace(Stream* s) {
  while (!s->atEnd() && IsWhitespace(s->current())) ++s->pos;
}

Parser::Token Parser::getToken(Stream* s) {
  skipWhitespace(s);
  if (s->atEnd()) return End;
  const char c = s->current().toLatin1();
  Token t = End;
  switch (c) {
    case '{':
      t = ObjectBegin;
      break;
    case '}':
      t = ObjectEnd;
      break;
    case '[':
      t = ArrayBegin;
      break;
    case ']':
      t = ArrayEnd;
      break;
    case ':':
      t = Colon;
      break;
    case ',':
      t = Comma;
      break;
    case '"':
      t = String;
      break;
    case '-':
      t = Number;
      break;
    default:
      if (c >= '0' && c <= '9') t = Number;
      break;
  }
  if (t != End) {
    ++s->pos;
    return t;
  }
  if (KeywordAt(s, QLatin1String("true"))) {
    s->pos += 4;
    return True;
  }
  if (KeywordAt(s, QLatin1String("false"))) {
    s->pos += 5;
    return False;
  }
  if (KeywordAt(s, QLatin1String("null"))) {
    s->pos += 4;
    return Null;
  }
  return End;
}

Parser::Token Parser::peekToken(const Stream* s) {
  Stream copy(*s);
  return getToken(&copy);
}

ParseResult Parser::parse(const QString& text) {
  Stream s(text);
  return parseValue(&s);
}

ParseResult Parser::parseValue(Stream* s) {
  switch (peekToken(s)) {
    case ObjectBegin:
      return parseObject(s);
    case ArrayBegin:
      return parseArray(s);
    case String:
      return parseString(s);
    case Number:
      return parseNumber(s);
    case True:
      getToken(s);
      return Success(true);
    case False:
      getToken(s);
      return Success(false);
    case Null:
      getToken(s);
      return Success(QVariant());
    case End:
      return parseError(s, UnexpectedEnd());
    default:
      return parseError(s, GenericError());
  }
}

ParseResult Parser::parseObject(Stream* s) {
  skipWhitespace(s);
  if (TooDeep(s)) return parseError(s, QStringLiteral("maximum nesting depth exceeded"));
  getToken(s);
  ++s->depth;
  QVariantHash hash;
  bool afterMember = false;
  skipWhitespace(s);
  for (;;) {
    const Token t = peekToken(s);
    if (t == ObjectEnd) {
      getToken(s);
      --s->depth;
      return Success(hash);
    }
    if (t == Comma) {
      if (!afterMember) return parseError(s, QStringLiteral("expected '}' or member name"));
      getToken(s);
      afterMember = false;
      skipWhitespace(s);
      continue;
    }
    if (t == End) return parseError(s, UnexpectedEnd());
    if (t != String)
      return parseError(
          s, afterMember ? QStringLiteral("expected '}' or ','") : QStringLiteral("expected '}' or member name"));

    const ParseResult key = parseString(s);
    if (!key.ok) return key;
    skipWhitespace(s);
    const Token colon = peekToken(s);
    if (colon == End) return parseError(s, UnexpectedEnd());
    if (colon != Colon) return parseError(s, QStringLiteral("missing ':'"));
    getToken(s);
    skipWhitespace(s);
    const ParseResult value = parseValue(s);
    if (!value.ok) return value;
    hash.insert(key.value.toString(), value.value);
    skipWhitespace(s);
    afterMember = true;
  }
}

ParseResult Parser::parseArray(Stream* s) {
  skipWhitespace(s);
  if (TooDeep(s)) return parseError(s, QStringLiteral("maximum nesting depth exceeded"));
  getToken(s);
  ++s->depth;
  QVariantList list;
  bool afterValue = false;
  skipWhitespace(s);
  for (;;) {
    const Token t = peekToken(s);
    if (t == Comma) {
      if (!afterValue) return parseError(s, QStringLiteral("expected ']' or value"));
      getToken(s);
      afterValue = false;
      skipWhitespace(s);
      continue;
    }
    if (t == ArrayEnd) {
      if (!afterValue && !list.isEmpty()) return parseError(s, QStringLiteral("expected value"));
      getToken(s);
      --s->depth;
      return Success(list);
    }
    if (t == End) return parseError(s, UnexpectedEnd());
    if (afterValue) return parseError(s, QStringLiteral("expected ']' or ','"));
    const ParseResult value = parseValue(s);
    if (!value.ok) return value;
    list.append(value.value);
    skipWhitespace(s);
    afterValue = true;
  }
}

ParseResult Parser::parseString(Stream* s) {
  skipWhitespace(s);
  ++s->pos;  // the opening quote
  QString out;
  while (!s->atEnd()) {
    const QChar c = s->current();
    ++s->pos;
    if (c == QLatin1Char('"')) return Success(out);
    if (c == QLatin1Char('\\')) {
      bool ok = false;
      const QString decoded = parseEscapeSequence(s, &ok);
      if (!ok) return parseError(s, QStringLiteral("invalid escape sequence"));
      out += decoded;
      continue;
    }
    out += c;
  }
  return parseError(s, UnexpectedEnd());
}

QString Parser::parseEscapeSequence(Stream* s, bool* ok) {
  *ok = false;
  if (s->atEnd()) return QString();
  const QChar c = s->current();
  ++s->pos;
  switch (c.unicode()) {
    case '"':
      *ok = true;
      return QStringLiteral("\"");
    case '\\':
      *ok = true;
      return QStringLiteral("\\");
    case '/':
      *ok = true;
      return QStringLiteral("/");
    case 'b':
      *ok = true;
      return QString(QChar(8));
    case 'f':
      *ok = true;
      return QString(QChar(12));
    case 'n':
      *ok = true;
      return QStringLiteral("\n");
    case 'r':
      *ok = true;
      return QStringLiteral("\r");
    case 't':
      *ok = true;
      return QStringLiteral("\t");
    case 'u': {
      if (s->text.size() - s->pos < 4) return QString();
      const QString hex = s->text.mid(s->pos, 4);
      if (!HexExpr().match(hex).hasMatch()) {
        int matched = 0;
        while (matched < 4 && IsHexDigit(hex.at(matched))) ++matched;
        s->pos += matched;
        return QString();
      }
      s->pos += 4;
      *ok = true;
      return QString(QChar(static_cast<ushort>(hex.toUInt(nullptr, 16))));
    }
    default:
      --s->pos;
      return QString();
  }
}

ParseResult Parser::parseNumber(Stream* s) {
  skipWhitespace(s);
  const QRegularExpressionMatch m = NumberEndExpr().match(s->text, s->pos);
  const int end = m.hasMatch() ? m.capturedStart() : s->text.size();
  const QString number = s->text.mid(s->pos, end - s->pos);
  s->pos = end;
  bool ok = false;
  const int i = number.toInt(&ok, 10);
  if (ok) return Success(i);
  const double d = number.toDouble(&ok);
  if (ok) return Success(d);
  return parseError(s, NumberError());
}

QString Parser::skipComments(const QString& text) {
  QString current = text;
  for (;;) {
    const QString next = SkipOneComment(current);
    if (next == current) return next;
    current = next;
  }
}

QString Parser::findJson(const QString& text, const QString& name) {
  const QString t = skipComments(text);
  const QRegularExpressionMatch m = VarExpr().match(t);
  if (!m.hasMatch()) return QString();
  QString rest = skipComments(t.mid(m.capturedStart() + 3));
  if (!rest.startsWith(name)) return QString();
  rest = skipComments(rest.mid(name.size()));
  if (!rest.startsWith(QLatin1Char('='))) return QString();
  return skipComments(rest.mid(1));
}

}  // namespace Json

#include "desktop/core/util/escapedpath.h"

#include <QByteArray>
#include <QStringList>
#include <QtGlobal>

#include "desktop/core/util/path.h"
#include "support/strbuf.h"
#include "support/strops.h"

namespace Core {

namespace {

// The literal asterisk of the desktop-escaped form.
const QString& LiteralStar() {
  static const QString star = QStringLiteral("**%");
  return star;
}

bool IsHexDigit(QChar c) {
  const ushort u = c.unicode();
  return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'F') || (u >= 'a' && u <= 'f');
}

// The length up to the first U+0000, where the character scans stop.
int ScanLength(const QString& s) {
  const int nul = s.indexOf(QChar(0));
  return nul < 0 ? s.length() : nul;
}

template <typename Convert>
QString ThroughSupport(const QString& s, Convert convert) {
  QByteArray bytes = s.toUtf8();
  const int nul = bytes.indexOf('\0');
  if (nul >= 0) bytes.truncate(nul);
  StrRef in(bytes.constData(), bytes.size());
  StrBuf out;
  convert(in, out);
  return QString::fromUtf8(out.Text(), out.Length());
}

void Warn(const char* what, const QString& path, const char* file, int line) {
  const QByteArray message = QByteArray(what) + path.toLocal8Bit();
  qWarning("ASSERT: \"%s\" in file %s, line %d", message.constData(), file, line);
}

}  // namespace

EscapedPath EscapedPath::FromQXEscaped(const QString& path) {
  EscapedPath p;
  p.qxEsc = path;
  return p;
}

EscapedPath EscapedPath::FromQXvEscaped(const QString& path) {
  EscapedPath p;
  p.qxvEsc = path;
  return p;
}

EscapedPath EscapedPath::FromUnescaped(const QString& path) {
  EscapedPath p;
  p.unesc = path;
  return p;
}

const QString& EscapedPath::qxEscaped() const {
  if (qxEsc.isEmpty()) {
    if (!unesc.isEmpty()) qxEsc = UnescapedToQXEscaped(unesc);
    else if (!qxvEsc.isEmpty()) qxEsc = QXvEscapedToQXEscaped(qxvEsc);
  }
  return qxEsc;
}

const QString& EscapedPath::unescaped() const {
  if (unesc.isEmpty()) {
    if (!qxEsc.isEmpty()) unesc = QXEscapedToUnescaped(qxEsc);
    else if (!qxvEsc.isEmpty()) unesc = QXvEscapedToUnescaped(qxvEsc);
  }
  return unesc;
}

const QString& EscapedPath::qxvEscaped() const {
  if (qxvEsc.isEmpty()) {
    if (!unesc.isEmpty()) qxvEsc = UnescapedToQXvEscaped(unesc);
    else if (!qxEsc.isEmpty()) qxvEsc = QXEscapedToQXvEscaped(qxEsc);
  }
  return qxvEsc;
}

const QString& EscapedPath::better() const { return isDepot() ? qxEscaped() : unescaped(); }

bool EscapedPath::isEmpty() const { return qxEsc.isEmpty() && qxvEsc.isEmpty() && unesc.isEmpty(); }

bool EscapedPath::isDepot() const {
  const QString& given = !qxEsc.isEmpty() ? qxEsc : !unesc.isEmpty() ? unesc : qxvEsc;
  return given.startsWith(Path::DepotRootPath());
}

QString EscapedPath::toString() const {
  return QStringLiteral("unesc=%1 qxEsc=%2 qxvEsc=%3").arg(unesc, qxEsc, qxvEsc);
}

bool EscapedPath::operator==(const EscapedPath& other) const {
  return qxEscaped() == other.qxEscaped();
}

QString EscapedPath::UnescapedToQXEscaped(const QString& s) {
  return ThroughSupport(s, [](const StrPtr& in, StrBuf& out) { StrOps::WildToStr(in, out); });
}

QString EscapedPath::QXEscapedToUnescaped(const QString& s) {
  return ThroughSupport(s, [](const StrPtr& in, StrBuf& out) { StrOps::StrToWild(in, out); });
}

QString EscapedPath::UnescapedToQXvEscaped(const QString& s) {
  QString r = s;
  return r.replace(QChar('*'), LiteralStar());
}

QString EscapedPath::QXvEscapedToUnescaped(const QString& s) {
  QString r = s;
  return r.replace(LiteralStar(), QLatin1String("*"));
}

QString EscapedPath::QXvEscapedToQXEscaped(const QString& s) {
  // Parts between literal asterisks; inside each, bare "*" are wildcards.
  QStringList parts = s.split(LiteralStar());
  for (QString& part : parts) {
    QStringList pieces = part.split(QChar('*'));
    for (QString& piece : pieces) piece = UnescapedToQXEscaped(piece);
    part = pieces.join(QChar('*'));
  }
  return parts.join(QLatin1String("%2A"));
}

QString EscapedPath::QXEscapedToQXvEscaped(const QString& s) {
  QStringList pieces = s.split(QChar('*'));
  for (QString& piece : pieces) piece = UnescapedToQXvEscaped(QXEscapedToUnescaped(piece));
  return pieces.join(QChar('*'));
}

bool EscapedPath::ContainsQXEscaped(const QString& s) {
  const int n = ScanLength(s);
  for (int i = 0; i + 2 < n; ++i) {
    if (s[i] == QChar('%') && IsHexDigit(s[i + 1]) && IsHexDigit(s[i + 2])) return true;
  }
  return false;
}

bool EscapedPath::ContainsUnescaped(const QString& s) {
  const int n = ScanLength(s);
  for (int i = 0; i < n; ++i) {
    const QChar c = s[i];
    if (c == QChar('#') || c == QChar('*') || c == QChar('@')) return true;
    if (c == QChar('%') && !(i + 2 < n && IsHexDigit(s[i + 1]) && IsHexDigit(s[i + 2])))
      return true;
  }
  return false;
}

bool EscapedPath::IsUnescapedDepot(const QString& s) {
  return Path::IsDepotPath(s) && ContainsUnescaped(s);
}

bool EscapedPath::IsDoubleQXEscaped(const QString& s) {
  static const QString escapedPercent = UnescapedToQXEscaped(QStringLiteral("%"));
  const int n = s.length();
  for (int p = 0; p < n;) {
    const int at = s.indexOf(escapedPercent, p);
    if (at < 0) return false;
    p = at + escapedPercent.length();
    if (p + 1 < n && IsHexDigit(s[p]) && IsHexDigit(s[p + 1])) return true;
  }
  return false;
}

void EscapedPath::CheckQXEscaped(const QString& path, const char* file, int line) {
  // Test files whose names really hold an escaped escape.
  static const QStringList exempt = {
      QStringLiteral("/depot/zolm/Random File Mix 2/%252A.txt"),
      QStringLiteral("/depot/zolm/Random File Mix/%252A.txt")};
  if (ContainsUnescaped(path)) Warn("ContainsUnescaped: ", path, file, line);
  if (IsDoubleQXEscaped(path)) {
    for (const QString& e : exempt) {
      if (path.contains(e)) return;
    }
    Warn("IsDoubleQXEscaped: ", path, file, line);
  }
}

void EscapedPath::CheckUnescaped(const QString& path, const char* file, int line) {
  static const QStringList exempt = {
      QStringLiteral("//depot/dir_dorvix%23"), QStringLiteral("//depot/zolm/Random File Mix/%2A.txt"),
      QStringLiteral("//depot/zolm/Random File Mix 2/%2A.txt"),
      QStringLiteral("//depot/folder$%2524_a%2524%40")};
  if (!ContainsQXEscaped(path)) return;
  for (const QString& e : exempt) {
    if (path.startsWith(e)) return;
  }
  Warn("ContainsQXEscaped: ", path, file, line);
}

}  // namespace Core

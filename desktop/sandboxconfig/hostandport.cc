/*
 * Splits addresses with one regular expression and compares them by port first, then by host.
 * Hosts spelled differently still match when both name this machine.
 */
#include "desktop/sandboxconfig/hostandport.h"

#include <QHostInfo>
#include <QRegularExpression>

namespace {

const QRegularExpression& Transport() {
  static const QRegularExpression transport(QStringLiteral("^(tcp|ssl)[0-9]*:"));
  return transport;
}

}  // namespace

QStringList toHostAndPort(const QString& address) {
  // \z: a trailing line feed is not part of a port.
  static const QRegularExpression hostPort(QStringLiteral("(\\S+):(\\d+)\\z"));
  bool ok = false;
  const QRegularExpressionMatch m = hostPort.match(address);
  if (m.hasMatch()) {
    // The conversion drops leading zeros, "01666" becoming "1666", and fails on a number too large
    // for a uint, which gives the empty list.
    const uint port = m.captured(2).toUInt(&ok, 10);
    return ok ? QStringList{m.captured(1), QString::number(port)} : QStringList();
  }
  const uint port = address.toUInt(&ok, 10);
  return ok ? QStringList{QStringLiteral("localhost"), QString::number(port)} : QStringList();
}

bool NamesThisMachine(QString host) {
  host = host.toLower().remove(Transport());
  // Brackets go so that "[::1]" compares equal to "::1".
  host.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
  return host == QLatin1String("localhost") || host.startsWith(QLatin1String("127.")) ||
         host == QLatin1String("::1") || host == QHostInfo::localHostName().toLower();
}

bool SameServerAddress(const QString& one, const QString& other) {
  // The prefix goes before the split: "ssl:1666" becomes "1666" and so port 1666 on localhost,
  // where splitting first would take "ssl" for the host.
  const QStringList a = toHostAndPort(QString(one).remove(Transport()));
  const QStringList b = toHostAndPort(QString(other).remove(Transport()));
  if (a.isEmpty() || b.isEmpty() || a.at(1) != b.at(1)) return false;
  return a.at(0).compare(b.at(0), Qt::CaseInsensitive) == 0 ||
         (NamesThisMachine(a.at(0)) && NamesThisMachine(b.at(0)));
}

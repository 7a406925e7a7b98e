#include "desktop/sandboxconfig/hostandport.h"

#include <QRegularExpression>

QStringList toHostAndPort(const QString& address) {
  // \z: a trailing line feed is not part of a port.
  static const QRegularExpression hostPort(QStringLiteral("(\\S+):(\\d+)\\z"));
  bool ok = false;
  const QRegularExpressionMatch m = hostPort.match(address);
  if (m.hasMatch()) {
    const uint port = m.captured(2).toUInt(&ok, 10);
    return ok ? QStringList{m.captured(1), QString::number(port)} : QStringList();
  }
  const uint port = address.toUInt(&ok, 10);
  return ok ? QStringList{QStringLiteral("localhost"), QString::number(port)} : QStringList();
}

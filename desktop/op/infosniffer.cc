#include "desktop/op/infosniffer.h"

#include <QDateTime>
#include <QRegExp>

#include "desktop/op/context.h"
#include "desktop/op/operation.h"

namespace Op {

namespace {

// Port as configured to the server address an "info" reported for it.
QHash<QString, QString>& addressesByPort() {
  static QHash<QString, QString> addresses;
  return addresses;
}

}  // namespace

InfoSniffer::InfoSniffer(Context* context) : Sniffer(context) {}

void InfoSniffer::clear() {
  record.clear();
  offset = 0;
}

QString InfoSniffer::PortStringToServerAddress(const QString& port) {
  return addressesByPort().value(port);
}

int InfoSniffer::CalculateTimeZoneOffset(const QString& serverDate) {
  QRegExp pattern(QStringLiteral("\\d\\d\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d ([-+])(\\d\\d\\d\\d) .*"));
  if (!pattern.exactMatch(serverDate)) return 0;
  const int sign = pattern.cap(1) == QLatin1String("-") ? -1 : 1;
  const int n = pattern.cap(2).toInt() * sign;
  const int serverOffset = (n / 100) * 3600 + (n % 100) * 60;
  const QDateTime local = QDateTime::currentDateTime();
  const QDateTime utc = local.toUTC();
  const int localOffset = static_cast<int>(utc.date().daysTo(local.date())) * 86400 +
                          utc.time().secsTo(local.time());
  return serverOffset - localOffset;
}

void InfoSniffer::configurationChanging(const Configuration& newConfiguration,
                                        const Configuration& oldConfiguration) {
  if (!oldConfiguration.isEqual(newConfiguration, true)) clear();
}

void InfoSniffer::connectOperation(const Operation& op) {
  if (op.type() != OP_INFO) return;
  connect(&op, &Operation::taggedData, this, &InfoSniffer::infoTaggedData);
  connect(&op, &Operation::message, this, &InfoSniffer::infoMessage);
}

void InfoSniffer::infoTaggedData(const Operation&, const TagDict& data) {
  record = data;
  clientHost = data.value(QStringLiteral("clientHost"));
  const auto address = data.find(QStringLiteral("serverAddress"));
  if (address != data.end()) addressesByPort().insert(context()->configuration().port(), *address);
  offset = CalculateTimeZoneOffset(data.value(QStringLiteral("serverDate")));
  sandbox = data.value(QStringLiteral("qxsandboxBrokerVersion"));
  master = data.value(QStringLiteral("replica"));
  caseHandling = CaseUnknown;
  const auto handling = data.find(QStringLiteral("caseHandling"));
  if (handling != data.end())
    caseHandling = *handling == QLatin1String("sensitive") ? CaseSensitive : CaseInsensitive;
}

void InfoSniffer::infoMessage(const Operation&, const Op::Message&) { clear(); }

}  // namespace Op

// Keeps what the last "info" command of a context reported: the client
// host as the server saw it, the server's address (also kept per port for
// the whole program), the server's time-zone offset from this machine,
// whether a sandbox broker or a replica answered, and the server's case
// handling. A child of its context. GUI thread only.

#ifndef QX_DESKTOP_OP_INFOSNIFFER_H
#define QX_DESKTOP_OP_INFOSNIFFER_H

#include <QHash>
#include <QString>

#include "desktop/op/message.h"
#include "desktop/op/sniffer.h"
#include "desktop/op/tagdict.h"

namespace Op {

class InfoSniffer : public Sniffer {
  Q_OBJECT
 public:
  // What the server's "caseHandling" said.
  enum CaseHandling { CaseUnknown = 0, CaseInsensitive = 1, CaseSensitive = 2 };

  explicit InfoSniffer(Context* context);

  QHash<QString, QString> info() const { return record; }
  QString host() const { return clientHost; }
  int serverTimeZoneOffset() const { return offset; }
  void setServerTimeZoneOffset(int seconds) { offset = seconds; }
  bool isServerTimeZone() const { return showServerTime; }
  void setServerTimeZone(bool on) { showServerTime = on; }
  int caseSensitive() const { return caseHandling; }
  QString sandboxVersion() const { return sandbox; }
  QString masterServer() const { return master; }
  // Empties the record and the offset; the other facts stay.
  void clear();

  // The address an "info" last reported for a configured port; empty when
  // none did.
  static QString PortStringToServerAddress(const QString& port);
  // Seconds to add to a local time to get the server's, from a server date
  // such as "2012/06/30 14:05:00 -0700 PDT"; 0 for any other text.
  static int CalculateTimeZoneOffset(const QString& serverDate);

 public slots:
  void configurationChanging(const Op::Configuration& newConfiguration,
                             const Op::Configuration& oldConfiguration) override;
  void connectOperation(const Op::Operation& op) override;

 private slots:
  void infoTaggedData(const Op::Operation& op, const Op::TagDict& data);
  void infoMessage(const Op::Operation& op, const Op::Message& message);

 private:
  QHash<QString, QString> record;
  QString clientHost;
  bool showServerTime = false;
  int offset = 0;
  QString sandbox;
  QString master;
  int caseHandling = CaseUnknown;
};

}  // namespace Op

#endif

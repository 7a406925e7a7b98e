// Watches the integrates of one connection and, when one has finished,
// announces as updated every stream of the connection's stream list whose
// files it touched, once each, in the order first seen. Previews are not
// watched; a change of port forgets what running integrates gathered, and
// an integrate that goes away without finishing leaves nothing behind.
// GUI thread only.

#ifndef QX_DESKTOP_OBJ_STREAMSNIFFER_H
#define QX_DESKTOP_OBJ_STREAMSNIFFER_H

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include "desktop/op/configuration.h"
#include "desktop/op/message.h"
#include "desktop/op/operation.h"
#include "desktop/op/sniffer.h"
#include "desktop/op/tagdict.h"

namespace Obj {

class Stash;

// The code without its argument count.
int StripArgCount(int code);

class StreamSniffer : public Op::Sniffer {
  Q_OBJECT
 public:
  explicit StreamSniffer(Stash* stash);

  void addPathForOp(const Op::Operation& op, const QString& depotPath);
  // The operations with gathered streams.
  int pendingOperations() const { return pending.size(); }

 public slots:
  void configurationChanging(const Op::Configuration& newConfiguration,
                             const Op::Configuration& oldConfiguration) override;
  void connectOperation(const Op::Operation& op) override;
  void onMessage(const Op::Operation& op, const Op::Message& msg);
  void onTaggedData(const Op::Operation& op, const Op::TagDict& data);
  void onDone(const Op::Operation& op);

 private slots:
  void operationGone(QObject* op);

 private:
  Stash* const stash;
  QHash<const QObject*, QStringList> pending;
};

}  // namespace Obj

#endif

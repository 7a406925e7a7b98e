// The base of the objects that watch the operations of one context and
// keep what the server said in them without having started them: each
// operation the context schedules is offered to connectOperation before it
// runs, and configurationChanging hears of a switch before it happens. A
// child of its context, destroyed with it. GUI thread only.

#ifndef QX_DESKTOP_OP_SNIFFER_H
#define QX_DESKTOP_OP_SNIFFER_H

#include <QObject>

#include "desktop/op/configuration.h"

namespace Op {

class Context;
class Operation;

class Sniffer : public QObject {
  Q_OBJECT
 public:
  explicit Sniffer(Context* context);

  Context* context() const { return ctx; }

 public slots:
  virtual void configurationChanging(const Op::Configuration& newConfiguration,
                                     const Op::Configuration& oldConfiguration);
  // A subclass connects the signals it wants here; they arrive before the
  // operation is destroyed.
  virtual void connectOperation(const Op::Operation& operation);

 private:
  Context* const ctx;
};

}  // namespace Op

#endif

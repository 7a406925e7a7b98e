// Listeners of operations that count the calls of their named slots.

#ifndef QX_TESTS_DESKTOP_OP_LISTENER_H
#define QX_TESTS_DESKTOP_OP_LISTENER_H

#include <QObject>
#include <QStringList>

#include "desktop/op/message.h"
#include "desktop/op/operation.h"
#include "desktop/op/tagdict.h"

// The slots are found by name: the prefix "verifyPort", then the signal's name with a capital
// first letter. Renaming one silently ends its connection, and Q_OBJECT is needed for the lookup.
class PrefixedListener : public QObject {
  Q_OBJECT
 public:
  QStringList calls;

 public slots:
  void verifyPortStart(const Op::Operation&) { calls << "start"; }
  void verifyPortMessage(const Op::Operation&, const Op::Message& m) {
    // Trimmed because the formatted text of an error ends with a line end.
    calls << "message:" + m.formatted().trimmed();
  }
  void verifyPortTaggedData(const Op::Operation&, const Op::TagDict& r) {
    calls << "tagged:" + r.value("k");
  }
  void verifyPortProgress(const Op::Operation&, int current, int total) {
    calls << QString("progress:%1/%2").arg(current).arg(total);
  }
  void verifyPortDone(const Op::Operation&) { calls << "done"; }
  // Never connected: the wrong case, and the scheduler's own signal.
  void verifyPortdone(const Op::Operation&) { calls << "wrong case"; }
  void verifyPortFinished(const Op::Operation&) { calls << "finished"; }
};

// Its slots carry the bare signal names, as a listener without a prefix needs them.
class PlainListener : public QObject {
  Q_OBJECT
 public:
  QStringList calls;

 public slots:
  void text(const Op::Operation&, const QString& t) { calls << "text:" + t; }
  void done(const Op::Operation&) { calls << "done"; }
};

// Has no slot that matches a signal, so adding it must connect nothing and still succeed.
class DeafListener : public QObject {
  Q_OBJECT
 public slots:
  void somethingElse() {}
};

#endif

// Prepares the spec form of a new workspace under a name no workspace on
// the server has yet: the user, the local host (up to its first dot), the
// stream's folder when a stream is given, and a random number. A name the
// server already knows is retried with another number, at most
// MaxAttempts times in all. The caller owns the creator and deletes it
// after formCreated. GUI thread only.

#ifndef QX_DESKTOP_GUI_NEWCLIENTCREATOR_H
#define QX_DESKTOP_GUI_NEWCLIENTCREATOR_H

#include <QObject>
#include <QRandomGenerator>
#include <QString>

#include "desktop/core/util/ptr.h"
#include "desktop/obj/form.h"
#include "desktop/op/message.h"

namespace Obj {
class Agent;
class Stash;
class Stream;
}  // namespace Obj
namespace Op {
class Operation;
}

namespace Gui {

class NewClientCreator : public QObject {
  Q_OBJECT
 public:
  enum { MaxAttempts = 20 };

  NewClientCreator(Obj::Stash* stash, Ptr<Obj::Form> templateForm, bool suppressErrorDialog);
  ~NewClientCreator() override;

  void generateClientName(const QString& user, Ptr<Obj::Stream> stream, bool tildePrefix = false);
  // One attempt; a taken name is retried only after generateClientName.
  void run(const QString& name);

  // Appends "_" and a number from 0 to 9999, or with replace puts the
  // number after the last "_" (a name without one comes back unchanged).
  // A null generator draws from the global one.
  static QString RandomizeClientName(const QString& name, bool replace, QRandomGenerator* generator = nullptr);

  Ptr<Obj::Form> newForm() const { return mNewForm; }
  Op::Message errorMessage() const { return mErrorMessage; }
  int attempts() const { return attemptCount; }

  // For tests: a fixed seed, and a host name in place of the machine's.
  void seed(quint32 value) { random.seed(value); }
  void setHostName(const QString& name) { hostName = name; }

 signals:
  void formCreated(bool success);

 public slots:
  void agentDone(bool success);
  void message(const Op::Message& message, const Op::Operation* operation);

 private:
  Obj::Stash* stash;
  Ptr<Obj::Form> mTemplate;
  Ptr<Obj::Form> mNewForm;
  Op::Message mErrorMessage;
  bool retry = false;
  bool suppressErrorDialog;
  int attemptCount = 0;
  QString hostName;
  QRandomGenerator random;
};

}  // namespace Gui

#endif

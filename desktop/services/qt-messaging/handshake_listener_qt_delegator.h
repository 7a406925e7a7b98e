// HandshakeListenerQtDelegator: the handshake listener that carries each
// companion request from the transport's thread to the thread it lives in
// (the GUI thread) as a Qt event, offers it there to its own listeners and
// hands their outcome back to the waiting caller. Called on its own thread
// it handles the request at once. A waiting call ends only with its own
// outcome, or with disconnected once close() ran.

#ifndef QX_DESKTOP_SERVICES_QT_MESSAGING_HANDSHAKE_LISTENER_QT_DELEGATOR_H
#define QX_DESKTOP_SERVICES_QT_MESSAGING_HANDSHAKE_LISTENER_QT_DELEGATOR_H

#include <QEvent>
#include <QObject>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>

#include "desktop/core/notifier/notifier.h"
#include "desktop/services/messaging/i_messaging.h"

// The outcome of one request, shared by the waiting call and its event.
// Written and read under the delegator's handoffMutex once posted.
struct MessageResponse {
  PBMessagePtr answerMessage;
  qx::ErrorPtr errorRecord;
  bool done = false;
};
using MessageResponsePtr = std::shared_ptr<MessageResponse>;

class MessagingEvent : public QEvent {
 public:
  static const QEvent::Type kType = static_cast<QEvent::Type>(7999);
  MessagingEvent(const PBMessagePtr& request, const qxv::services::IMessageChannelPtr& channel,
                 const MessageResponsePtr& outcome);
  ~MessagingEvent() override;

  PBMessagePtr requestMessage;
  qxv::services::IMessageChannelPtr requestChannel;
  MessageResponsePtr outcome;
};

class HandshakeListenerQtDelegator : public QObject,
                                     public qxv::services::IHandshakeListener,
                                     public Notifier<qxv::services::IHandshakeListener> {
  Q_OBJECT
 public:
  // To be made on the thread that is to run the listeners.
  HandshakeListenerQtDelegator();
  ~HandshakeListenerQtDelegator() override;

  // Any thread. The outcome is the code of the record the deciding
  // listener left (ok without one), installed as this thread's record.
  qx::ECode received(const PBMessagePtr& request, const qxv::services::IMessageChannelPtr& channel,
                     PBMessagePtr& answer) override;
  bool event(QEvent* event) override;

  // Completes every waiting call with disconnected and answers later calls
  // so at once: for when this thread stops handling events.
  void close();
  // Serves again after close, for a transport started anew.
  void reopen();

 private:
  // Stores the outcome under handoffMutex and wakes the waiters.
  void complete(const MessageResponsePtr& outcome, const PBMessagePtr& answer, const qx::ErrorPtr& record);

  std::mutex handoffMutex;
  std::condition_variable_any handoffCondition;
  std::set<MessageResponsePtr> waiting;
  bool closed = false;
};

#endif

#include "desktop/services/qt-messaging/handshake_listener_qt_delegator.h"

#include <QCoreApplication>
#include <QThread>

#include "desktop/core/error/qxassert.h"

namespace {

qx::ErrorPtr recordAt(qx::ECode code, const char* function, const char* file, const char* line,
                      const char* message) {
  auto record = std::make_shared<qx::Error>();
  record->set_code(code);
  record->set_location_stack(qx::formatLocationStackLine(function, file, line));
  if (message) record->set_message_stack(message);
  return record;
}

}  // namespace

MessagingEvent::MessagingEvent(const PBMessagePtr& request, const qxv::services::IMessageChannelPtr& channel,
                               const MessageResponsePtr& outcome)
    : QEvent(kType), requestMessage(request), requestChannel(channel), outcome(outcome) {}

MessagingEvent::~MessagingEvent() = default;

HandshakeListenerQtDelegator::HandshakeListenerQtDelegator() = default;

HandshakeListenerQtDelegator::~HandshakeListenerQtDelegator() { close(); }

qx::ECode HandshakeListenerQtDelegator::received(const PBMessagePtr& request,
                                                 const qxv::services::IMessageChannelPtr& channel,
                                                 PBMessagePtr& answer) {
  auto outcome = std::make_shared<MessageResponse>();
  auto* event = new MessagingEvent(request, channel, outcome);
  PBMessagePtr answered;
  qx::ErrorPtr record;
  if (thread() == QThread::currentThread()) {
    if (QCoreApplication::instance()) QCoreApplication::sendEvent(this, event);
    delete event;
    answered = outcome->answerMessage;
    record = outcome->errorRecord;
  } else {
    std::unique_lock<std::mutex> guard(handoffMutex);
    if (closed) {
      delete event;
      qx::clearError();
      QX_SET_ERROR(qx::disconnected, "the program no longer handles companion requests");
      return qx::disconnected;
    }
    waiting.insert(outcome);
    QCoreApplication::postEvent(this, event);
    // Other events wake this condition too; only our own outcome ends the wait.
    while (!outcome->done) handoffCondition.wait(guard);
    waiting.erase(outcome);
    answered = outcome->answerMessage;
    record = outcome->errorRecord;
  }
  answer = answered;
  if (record && record->code() != qx::ok) {
    qx::clearError();
    qx::setError(*record);
    QX_ADD_ERROR_CONTEXT(nullptr);
    return record->code();
  }
  return qx::ok;
}

bool HandshakeListenerQtDelegator::event(QEvent* event) {
  if (event->type() != MessagingEvent::kType) return QObject::event(event);
  auto* messaging = static_cast<MessagingEvent*>(event);
  {
    // Already released (the program is closing): nobody waits for this one.
    std::lock_guard<std::mutex> guard(handoffMutex);
    if (messaging->outcome->done) return true;
  }
  PBMessagePtr answer;
  qx::ECode code;
  qx::clearError();
  try {
    code = findFirstInterested(
        0,
        [&](qxv::services::IHandshakeListener* listener) {
          answer.reset();
          const qx::ECode c = listener->received(messaging->requestMessage, messaging->requestChannel, answer);
          // A failure must reach the peer as a failure, record or not.
          if (c != qx::ok && c != qx::notInterested && c != qx::discontinue && !qx::currentError())
            QX_SET_ERROR(c, nullptr);
          return c;
        },
        qx::notInterested);
    if (code == qx::notInterested) {
      answer.reset();
      qx::clearError();
      QX_SET_ERROR(qx::notInterested, nullptr);
    }
  } catch (const qx::AssertionFailure& failure) {
    answer.reset();
    qx::clearError();
    QX_SET_ERROR(qx::unexpected, failure.what());
  }
  qx::ErrorPtr record;
  if (qx::currentError()) record = qx::handleError(qx::currentError()->code());
  complete(messaging->outcome, answer, record);
  return true;
}

void HandshakeListenerQtDelegator::complete(const MessageResponsePtr& outcome, const PBMessagePtr& answer,
                                            const qx::ErrorPtr& record) {
  std::lock_guard<std::mutex> guard(handoffMutex);
  if (outcome->done) return;
  outcome->answerMessage = answer;
  outcome->errorRecord = record;
  outcome->done = true;
  handoffCondition.notify_all();
}

void HandshakeListenerQtDelegator::close() {
  std::lock_guard<std::mutex> guard(handoffMutex);
  closed = true;
  for (const MessageResponsePtr& outcome : waiting) {
    if (outcome->done) continue;
    outcome->answerMessage.reset();
    outcome->errorRecord = recordAt(qx::disconnected, __PRETTY_FUNCTION__, __FILE__, QX_ERROR_STR(__LINE__),
                                    "the program no longer handles companion requests");
    outcome->done = true;
  }
  handoffCondition.notify_all();
}

void HandshakeListenerQtDelegator::reopen() {
  std::lock_guard<std::mutex> guard(handoffMutex);
  closed = false;
}

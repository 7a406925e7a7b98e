// Notifier<IListener>: the listener list of an event source of the
// companion services, which derives from it. Listeners are held weakly and
// asked in subscription order until one decides; notInterested passes this
// time, discontinue passes for good on that event. There is no unsubscribe:
// a subscription lapses when its listener is destroyed.
// Thread-safe: any thread may subscribe or dispatch; no lock of the list is
// held while a listener runs, so a listener may subscribe others.

#ifndef QX_DESKTOP_CORE_NOTIFIER_NOTIFIER_H
#define QX_DESKTOP_CORE_NOTIFIER_NOTIFIER_H

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "desktop/core/error/qxerror.h"

namespace notifier {

// Size of the per-listener "discontinued" bits once event must fit.
std::size_t discontinuedSizeFor(int event);

}  // namespace notifier

template <typename IListener>
class Notifier {
 public:
  using Call = std::function<qx::ECode(IListener*)>;

  // ok, or alreadyExists with a current error when this object already has
  // a live subscription.
  template <typename X>
  qx::ECode subscribe(const std::shared_ptr<X>& listener);

  // Offers event to each live listener in turn through call; the first
  // answer other than notInterested and discontinue is the result (with this
  // location added to the current error unless ok). With no such answer the
  // current error is set to defaultCode, also when that is ok.
  qx::ECode findFirstInterested(int event, const Call& call, qx::ECode defaultCode);

 protected:
  Notifier() : controllers(std::make_shared<Controllers>()) {}
  ~Notifier() = default;

 private:
  struct Controller {
    explicit Controller(std::weak_ptr<IListener> l) : listener(std::move(l)) {}
    std::weak_ptr<IListener> listener;
    // Shared while the listener is called, exclusive to write the bits.
    std::shared_mutex lock;
    bool enabled = true;
    std::vector<bool> discontinued;  // by event
  };
  using Controllers = std::vector<std::shared_ptr<Controller>>;

  // Subscribe exclusive; a dispatch shared, only to copy controllers.
  std::shared_mutex lock;
  // Copy on write: never changed while a dispatch holds it.
  std::shared_ptr<Controllers> controllers;
};

template <typename IListener>
template <typename X>
qx::ECode Notifier<IListener>::subscribe(const std::shared_ptr<X>& listener) {
  std::shared_ptr<IListener> added = listener;
  std::unique_lock<std::shared_mutex> guard(lock);
  for (const auto& controller : *controllers) {
    std::shared_ptr<IListener> live = controller->listener.lock();
    if (live && live.get() == added.get()) {
      QX_SET_ERROR(qx::alreadyExists, "the listener is already subscribed");
      return qx::alreadyExists;
    }
  }
  if (controllers.use_count() > 1) controllers = std::make_shared<Controllers>(*controllers);
  controllers->push_back(std::make_shared<Controller>(added));
  return qx::ok;
}

template <typename IListener>
qx::ECode Notifier<IListener>::findFirstInterested(int event, const Call& call,
                                                   qx::ECode defaultCode) {
  std::shared_ptr<Controllers> snapshot;
  {
    std::shared_lock<std::shared_mutex> guard(lock);
    snapshot = controllers;
  }
  const std::size_t bit = static_cast<std::size_t>(event);
  for (const auto& controller : *snapshot) {
    std::shared_ptr<IListener> listener = controller->listener.lock();
    if (!listener) continue;
    qx::ECode answer;
    {
      std::shared_lock<std::shared_mutex> guard(controller->lock);
      if (!controller->enabled) continue;
      if (bit < controller->discontinued.size() && controller->discontinued[bit]) continue;
      answer = call(listener.get());
    }
    if (answer == qx::discontinue) {
      // Bits of one controller are written by one dispatch at a time.
      std::unique_lock<std::shared_mutex> guard(controller->lock);
      if (bit >= controller->discontinued.size())
        controller->discontinued.resize(notifier::discontinuedSizeFor(event));
      controller->discontinued[bit] = true;
    }
    if (answer == qx::discontinue || answer == qx::notInterested) {
      qx::clearError();
      continue;
    }
    if (answer != qx::ok) QX_ADD_ERROR_CONTEXT(nullptr);
    return answer;
  }
  QX_SET_ERROR(defaultCode, nullptr);
  return defaultCode;
}

#endif

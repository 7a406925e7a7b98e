// One cycle of a sandbox's scheduler in the test's own process (the
// broker's held off), its pull due and its settle left out, logged to a
// file: the scheduler has no one to tell but its log.

#ifndef QX_TESTS_SANDBOX_HARNESS_SCHEDULERCYCLE_H
#define QX_TESTS_SANDBOX_HARNESS_SCHEDULERCYCLE_H

#include <functional>
#include <memory>
#include <string>

#include "sandbox/app/scheduler.h"
#include "sandbox/auditlog.h"
#include "sandbox/const.h"

// before runs once the scheduler has adopted its session, just before the
// cycle; after just after it.
inline void RunPullingSchedulerCycle(const std::string& localAddress, const std::string& root,
                                     const std::string& logPath, const std::function<void()>& before = nullptr,
                                     const std::function<void()>& after = nullptr) {
  Log::PAuditLog log = std::make_shared<Log::AuditLog>();
  log->Open(logPath);
  Sand::Broker broker(nullptr, localAddress, root, "", log);
  broker.SetNoClient(true);
  Sand::Scheduler::Hooks hooks;
  hooks.settle = [] {};
  hooks.readCounter = [](const std::string& name) {
    return name == Const::Counter::ScheduleCopy || name == Const::Counter::ScheduleCopyLast ? std::string("1")
                                                                                            : std::string();
  };
  hooks.writeCounter = [](const std::string&, const std::string&) {};
  Sand::Scheduler scheduler(broker, hooks);
  scheduler.AdoptSession();
  if (before) before();
  scheduler.Cycle();
  if (after) after();
}

#endif

// The fault log of support/iofault.h as the tests read it: the calls of
// one process, numbered as QX_IO_FAULT counts them.

#ifndef QX_TESTS_E2E_E2EFAULTS_H
#define QX_TESTS_E2E_E2EFAULTS_H

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/faultshared.h"

struct FaultCall {
  long n;
  std::string op, file;
};

// The calls of the process that made the most of them in the log's text
// (lines "pid call op name fault").
inline std::vector<FaultCall> FaultCalls(const std::string& logText) {
  std::istringstream log(logText);
  std::map<std::string, std::vector<FaultCall>> byPid;
  std::string pid, op, file, fault;
  long n;
  while (log >> pid >> n >> op >> file >> fault) byPid[pid].push_back(FaultCall{n, op, file});
  std::vector<FaultCall> most;
  for (auto& p : byPid)
    if (p.second.size() > most.size()) most = p.second;
  return most;
}

// A fault the log says fired: its process, the call and the fault's kind
// ("SHORT", "KILL", ...).
struct FiredFault {
  std::string pid, op, file, fault;
};

// The faults of the log's text, in the order they fired (the lines of
// calls only counted left out).
inline std::vector<FiredFault> FaultsFired(const std::string& logText) {
  std::istringstream log(logText);
  std::vector<FiredFault> fired;
  FiredFault f;
  long n;
  while (log >> f.pid >> n >> f.op >> f.file >> f.fault)
    if (f.fault != "-") fired.push_back(f);
  return fired;
}

// A call of a traced run named so that another run, whose numbers differ,
// meets the same one: its kind ("op file", support/iofault.h) and which
// call of that kind it is.
struct KindCut {
  std::string kind;
  long nth = 0;
};

// The traced call numbered n (nth 0 when there is none).
inline KindCut KindCutOf(const std::vector<FaultCall>& traced, long n) {
  KindCut cut;
  for (const FaultCall& c : traced)
    if (c.n == n) cut.kind = FaultCallKind(c.op, c.file);
  for (const FaultCall& c : traced)
    if (c.n <= n && !cut.kind.empty() && FaultCallKind(c.op, c.file) == cut.kind) ++cut.nth;
  return cut;
}

// The number of the first call after the call after that pick takes, or 0.
template <class Pick>
long FirstCall(const std::vector<FaultCall>& calls, Pick pick, long after = 0) {
  for (const FaultCall& c : calls)
    if (c.n > after && pick(c)) return c.n;
  return 0;
}

#endif

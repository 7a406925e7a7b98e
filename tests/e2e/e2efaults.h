// The fault log of support/iofault.h as the tests read it: the calls of
// one process, numbered as QX_IO_FAULT counts them.

#ifndef QX_TESTS_E2E_E2EFAULTS_H
#define QX_TESTS_E2E_E2EFAULTS_H

#include <map>
#include <sstream>
#include <string>
#include <vector>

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

// The number of the first call after the call after that pick takes, or 0.
template <class Pick>
long FirstCall(const std::vector<FaultCall>& calls, Pick pick, long after = 0) {
  for (const FaultCall& c : calls)
    if (c.n > after && pick(c)) return c.n;
  return 0;
}

#endif

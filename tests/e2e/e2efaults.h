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

// The traced call numbered n (nth 0 when there is none), counted as the
// fault layer counts the calls of its kind.
inline KindCut KindCutOf(const std::vector<FaultCall>& traced, long n) {
  KindCut cut;
  for (const FaultCall& c : traced)
    if (c.n == n) cut.kind = FaultCallKind(c.op, c.file);
  for (const FaultCall& c : traced)
    if (c.n <= n && !cut.kind.empty() && IoFaultKindMatches(cut.kind.c_str(), c.op.c_str(), c.file.c_str())) ++cut.nth;
  return cut;
}

// "" when a run met its cut: the shared file counted the cut's nth call of
// its kind and, unless the fault is a full disk (which fails only the
// writes that take new space, from there on), the first fault the log's
// text names fired at that kind of call; else what the run did instead,
// naming the cut.
inline std::string CutNotLanded(const KindCut& cut, const std::string& shared, const std::string& logText,
                                bool full) {
  const std::string named = "the cut at " + cut.kind + " #" + std::to_string(cut.nth);
  const long long met = SharedFaultWord(shared, kIoSharedKindSeen);
  if (cut.nth <= 0 || met < cut.nth)
    return named + " did not land: the run made " + std::to_string(met) + " calls of that kind";
  if (full) return "";
  const std::vector<FiredFault> fired = FaultsFired(logText);
  if (fired.empty()) return named + " did not land: no fault fired";
  if (!IoFaultKindMatches(cut.kind.c_str(), fired[0].op.c_str(), fired[0].file.c_str()))
    return named + " did not land: the first fault fired at " + fired[0].op + " " + fired[0].file;
  return "";
}

// The number of the first call after the call after that pick takes, or 0.
template <class Pick>
long FirstCall(const std::vector<FaultCall>& calls, Pick pick, long after = 0) {
  for (const FaultCall& c : calls)
    if (c.n > after && pick(c)) return c.n;
  return 0;
}

#endif

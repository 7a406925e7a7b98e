// What the sandbox's local server logged: connections (distinct server
// pids), commands and, when asked, "info" commands of the log's text (the
// broker's own work among them).

#ifndef QX_BENCH_DESKTOP_SANDBOXCONFIG_BENCHLOG_H
#define QX_BENCH_DESKTOP_SANDBOXCONFIG_BENCHLOG_H

#include <set>
#include <string>

inline void CountLocalLog(const std::string& log, int* connections, int* commands, int* infos = nullptr) {
  std::set<std::string> pids;
  for (size_t at = log.find(" pid "); at != std::string::npos; at = log.find(" pid ", at + 1)) {
    const std::string line = log.substr(at + 5, log.find('\n', at) - at - 5);
    if (line.find(" '") == std::string::npos) continue;
    pids.insert(line.substr(0, line.find(' ')));
    ++*commands;
    if (infos && line.find(" 'user-info") != std::string::npos) ++*infos;
  }
  *connections += static_cast<int>(pids.size());
}

#endif

// The file QX_IO_FAULT_SHARED names (support/iofault.h) as the tests set
// it: the count the processes share, the call named by its number, and the
// call named by its kind ("op file", the k-th of it after a mark), which
// runs whose call numbers differ meet alike.

#ifndef QX_TESTS_SUPPORT_FAULTSHARED_H
#define QX_TESTS_SUPPORT_FAULTSHARED_H

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "support/iofault.h"

// Where the kind's text starts in the file (its words: support/iofault.h).
constexpr size_t kSharedFaultText = kIoSharedKindText * sizeof(long long);

// Writes the words from the first one given on; false when it cannot.
inline bool PutSharedFaultWords(const std::string& path, IoFaultSharedWord first, const long long* words,
                                size_t count) {
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t want = static_cast<ssize_t>(count * sizeof(long long));
  const bool put = pwrite(fd, words, static_cast<size_t>(want), first * sizeof(long long)) == want;
  close(fd);
  return put;
}

// Makes the file (anew) long enough to name a call by its kind: the count
// at 0 and no call named, by number or by kind.
inline bool MakeSharedFaultFile(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::string zeros(kIoSharedKindSize, '\0');
  const bool made = write(fd, zeros.data(), zeros.size()) == static_cast<ssize_t>(zeros.size());
  close(fd);
  const long long words[] = {0, -1, -1, 0, 0};
  return made && PutSharedFaultWords(path, kIoSharedCount, words, 5);
}

// A word of the file, or -1 when it cannot be read.
inline long long SharedFaultWord(const std::string& path, IoFaultSharedWord word) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  long long value = -1;
  if (fd < 0) return -1;
  if (pread(fd, &value, sizeof value, word * sizeof(long long)) != static_cast<ssize_t>(sizeof value)) value = -1;
  close(fd);
  return value;
}

// The count the processes have reached, or -1 when it cannot be read.
inline long long SharedFaultCount(const std::string& path) { return SharedFaultWord(path, kIoSharedCount); }

// The kind ("op file") of a call the fault log names: a run of four digits
// or more in the file's name, or one between dots (a process's number, a
// temporary's count), differs from run to run and becomes '*', which the
// fault layer takes for any.
inline std::string FaultCallKind(const std::string& op, const std::string& file) {
  std::string kind;
  for (size_t i = 0; i < file.size();) {
    size_t j = i;
    while (j < file.size() && isdigit(static_cast<unsigned char>(file[j]))) ++j;
    const bool between = i > 0 && file[i - 1] == '.' && (j == file.size() || file[j] == '.');
    if (j - i >= 4 || (j > i && between)) {
      kind += '*';
      i = j;
    } else if (j > i) {
      kind += file.substr(i, j - i);
      i = j;
    } else {
      kind += file[i++];
    }
  }
  return op + " " + kind;
}

// Names the nth call of kind ("op file") counted after the count from
// (-1: not before something marks it), its own count from 0. The text goes
// first, so no call meets a kind half written.
inline bool NameSharedFaultKind(const std::string& path, const std::string& kind, long long nth, long long from) {
  std::string text(kIoSharedKindSize - kSharedFaultText, '\0');
  text.replace(0, std::min(kind.size(), text.size() - 1), kind.substr(0, text.size() - 1));
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool put = pwrite(fd, text.data(), text.size(), kSharedFaultText) == static_cast<ssize_t>(text.size());
  close(fd);
  const long long words[] = {from, nth, 0};
  return put && PutSharedFaultWords(path, kIoSharedKindFrom, words, 3);
}

#endif

// Test helpers of the RCS archives: archives parsed from text in memory,
// checkouts read back whole, and the standard RCS tools run as child
// programs from an argument vector, their standard output captured.

#ifndef QX_TESTS_SERVER_LBR_RCSTEST_H
#define QX_TESTS_SERVER_LBR_RCSTEST_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "server/lbr/rcsarchive.h"
#include "server/lbr/rcsckout.h"
#include "support/error.h"
#include "support/readfile.h"
#include "support/runcommand.h"
#include "tests/support/memfile.h"

// A file in memory that counts the bytes read from it and may hand out
// at most maxRead bytes a read, like a slow device, so that a reader's
// buffer holds little more than what was asked for.
class CountingFile : public MemFile {
 public:
  using MemFile::MemFile;
  int Read(char* buf, int len, Error* e) override {
    int n = MemFile::Read(buf, maxRead && len > maxRead ? maxRead : len, e);
    if (n > 0) bytesRead += n;
    return n;
  }
  long long bytesRead = 0;
  int maxRead = 0;
};

// An archive parsed from text; e holds the parse's outcome.
struct ParsedRcs {
  explicit ParsedRcs(const std::string& text, const StrPtr* stop = nullptr) : file(text) {
    reader.Open(&file, &e);
    if (!e.Test()) RcsParse(&archive, &reader, stop, &e);
  }

  CountingFile file;
  ReadFile reader;
  RcsArchive archive;  // last: its chunks point at the reader
  Error e;
};

inline std::string RcsErrorText(const Error& e) {
  StrBuf b;
  e.Fmt(b);
  return b.Text();
}

// Revision rev (the head when null) read whole in reads of chunk bytes.
inline std::string RcsCheckout(RcsArchive* a, const char* rev, Error* e, int chunk = 4096) {
  RcsCkout co(a);
  StrRef r(rev ? rev : "");
  co.Init(rev ? &r : nullptr, e);
  std::string out;
  if (e->Test()) return out;
  std::unique_ptr<char[]> buf(new char[chunk]);
  int n;
  while ((n = co.Read(buf.get(), chunk, e)) > 0) out.append(buf.get(), n);
  return out;
}

// Why the RCS tools cannot be run, or empty when ci and co are there.
inline std::string RcsToolsMissing() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (const char* tool : {"ci", "co"}) {
    bool found = false;
    size_t start = 0;
    while (!found && start <= dirs.size()) {
      size_t colon = dirs.find(':', start);
      std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
      found = !dir.empty() && access((dir + "/" + tool).c_str(), X_OK) == 0;
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
    if (!found)
      return std::string("the RCS tools are not installed (no \"") + tool +
             "\" on PATH): run scripts/install-deps, which installs the Debian package rcs";
  }
  return "";
}

// Runs the program with its arguments; its exit status, -1 when it could
// not be started. Standard output goes to out, standard error stays ours.
inline int RunRcsTool(const std::vector<std::string>& args, std::string* out) {
  RunArgv argv;
  for (const std::string& a : args) argv.AddArg(a.c_str());
  RunCommand rc;
  int fds[2];
  Error e;
  rc.RunChild(argv, RUN_STDOUT_ONLY, fds, &e);
  if (e.Test()) return -1;
  close(fds[1]);
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0)
    if (out) out->append(buf, static_cast<size_t>(n));
  close(fds[0]);
  return rc.WaitChild();
}

// Revision rev of the RCS file as the peer's checkout prints it.
inline std::string PeerCheckout(const std::string& rcsFile, const std::string& rev, int* status) {
  std::string out;
  *status = RunRcsTool({"co", "-q", "-p", "-r" + rev, rcsFile}, &out);
  return out;
}

// Their checkin of text as revision rev of the working file work, by
// author, dated "2030/06/01 00:00:<second>", the log "log of <rev> @";
// the revision it follows is locked first when the archive exists.
inline void RcsToolCheckin(const std::string& work, const std::string& text, const std::string& rev,
                           const std::string& author, const std::string& lock, int second) {
  std::string rcs = work + ",v";
  if (access(rcs.c_str(), F_OK) == 0) {
    ASSERT_EQ(RunRcsTool({"co", "-q", "-f", "-l" + lock, work, rcs}, nullptr), 0) << "co -l" << lock;
  }
  FILE* f = std::fopen(work.c_str(), "wb");
  ASSERT_NE(f, nullptr) << work;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  char date[40];
  std::snprintf(date, sizeof date, "-d2030/06/01 00:%02d:%02d", second / 60, second % 60);
  ASSERT_EQ(RunRcsTool({"ci", "-q", "-f", date, "-w" + author, "-r" + rev, "-mlog of " + rev + " @", "-t-desc",
                        work, rcs},
                       nullptr),
            0)
      << "ci of " << rev;
}

// One record of an RCS import: its unquoted fields, the kind first.
using RcsRecord = std::vector<std::string>;

// Splits an RCS import's output into records of unquoted fields. Every field is
// followed by a blank except the last of a change record; a line feed
// after a field ends its record.
inline std::vector<RcsRecord> RcsImportRecords(const std::string& s) {
  std::vector<RcsRecord> out;
  RcsRecord cur;
  size_t i = 0;
  while (i < s.size()) {
    std::string f;
    if (s[i] == '@') {
      for (++i; i < s.size(); ++i) {
        if (s[i] == '@' && i + 1 < s.size() && s[i + 1] == '@') {
          f += '@';
          ++i;
        } else if (s[i] == '@') {
          break;
        } else {
          f += s[i];
        }
      }
      ++i;
    } else {
      while (i < s.size() && s[i] != ' ' && s[i] != '\n') f += s[i++];
    }
    cur.push_back(f);
    if (i < s.size() && s[i] == ' ') ++i;
    if (i < s.size() && s[i] == '\n') {
      ++i;
      out.push_back(cur);
      cur.clear();
    }
  }
  EXPECT_TRUE(cur.empty()) << "unterminated record";
  return out;
}

#endif

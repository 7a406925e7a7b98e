// Helpers of the journal and replication cases: a digest as the journal
// transfer writes it, and the first line of a small file.

#ifndef QX_TESTS_E2E_E2EJOURNAL_H
#define QX_TESTS_E2E_E2EJOURNAL_H

#include <stdio.h>

#include <string>

#include "support/md5.h"
#include "support/strbuf.h"

// Upper-case hexadecimal MD5.
inline std::string Md5Hex(const std::string& s) {
  MD5 md;
  md.Update(s.data(), static_cast<int>(s.size()));
  StrBuf d;
  md.Final(d);
  return d.Text();
}

// Without its newline; empty when the file is missing.
inline std::string FirstLine(const std::string& path) {
  FILE* f = fopen(path.c_str(), "r");
  char buf[256] = {0};
  if (f) {
    if (!fgets(buf, sizeof buf, f)) buf[0] = 0;
    fclose(f);
  }
  std::string s(buf);
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

#endif

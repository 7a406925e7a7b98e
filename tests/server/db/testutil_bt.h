// Helpers of the B-tree tests: a scratch directory removed afterwards, a
// handle opener, captured debug output, and byte-string conversions.

#ifndef QX_TESTS_SERVER_DB_TESTUTIL_BT_H
#define QX_TESTS_SERVER_DB_TESTUTIL_BT_H

#include <memory>
#include <string>
#include <vector>

#include "server/db/btkey.h"
#include "server/db/btree.h"
#include "support/debug.h"

class BTTestDir {
 public:
  BTTestDir();
  ~BTTestDir();
  std::string Path(const std::string& name) const { return dir + "/" + name; }

 private:
  std::string dir;
};

// Opens a table file as the table layer does (read-write, create).
std::unique_ptr<BTree> OpenTree(const std::string& path, Error* e, unsigned pageSize = 8192,
                                bool writable = true, int options = 1, unsigned cachePages = 96);

// Collects the debug output at a "db" level while it exists.
class DebugCapture {
 public:
  explicit DebugCapture(int level);
  ~DebugCapture();
  bool Has(const std::string& text) const;
  int Count(const std::string& text) const;
  std::string All() const;
  std::vector<std::string> lines;

 private:
  static void Hook(void* self, const StrPtr& line);
  QXDebugConfig config;
};

inline std::string Str(const BTData& d) {
  return std::string(reinterpret_cast<const char*>(d.data()), static_cast<size_t>(d.length()));
}

// Reads and writes whole pages of a file directly.
std::vector<unsigned char> ReadPage(const std::string& path, unsigned n, unsigned pageSize = 8192);
void WritePage(const std::string& path, unsigned n, const std::vector<unsigned char>& page,
               unsigned pageSize = 8192);

#endif

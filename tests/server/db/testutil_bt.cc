/*
 * Implements the B-tree test helpers: a scratch directory, a tree opener, captured debug lines,
 * and pages read or written directly in the file. DebugCapture changes a process-wide level, which
 * its destructor unsets.
 */
#include "tests/server/db/testutil_bt.h"

#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

#include "support/error.h"
#include "support/tunable.h"

BTTestDir::BTTestDir() {
  // mkdtemp writes the final name over the X's, so this must be a writable array.
  char tmpl[] = "/tmp/qxbtXXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
  dir = tmpl;
}

BTTestDir::~BTTestDir() {
  std::string cmd = "rm -rf '" + dir + "'";
  // A failed removal is let pass, since an exception leaving a destructor would end the test
  // program.
  if (std::system(cmd.c_str()) != 0) {
  }
}

std::unique_ptr<BTree> OpenTree(const std::string& path, Error* e, unsigned pageSize, bool writable,
                                int options, unsigned cachePages) {
  int flags = writable ? O_RDWR | O_CREAT : O_RDONLY;
  // The size is passed in bytes: 96 pages of 8192 make 786432.
  return std::unique_ptr<BTree>(
      new BTree(path.c_str(), flags, 0666, pageSize * cachePages, 0, pageSize, options, 0, e));
}

DebugCapture::DebugCapture(int level) {
  // The hook goes in before the level is raised, so it catches output from the start.
  config.SetHook(Hook, this);
  config.Install();
  std::string s = "db=" + std::to_string(level);
  qxtunable.Set(s.c_str());
}

DebugCapture::~DebugCapture() { qxtunable.Unset("db"); }

void DebugCapture::Hook(void* self, const StrPtr& line) {
  std::string s(line.Text(), static_cast<size_t>(line.Length()));
  while (!s.empty() && s.back() == '\n') s.pop_back();
  static_cast<DebugCapture*>(self)->lines.push_back(s);
}

bool DebugCapture::Has(const std::string& text) const { return Count(text) > 0; }

int DebugCapture::Count(const std::string& text) const {
  int n = 0;
  for (const auto& l : lines)
    if (l.find(text) != std::string::npos) ++n;
  return n;
}

std::string DebugCapture::All() const {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

std::vector<unsigned char> ReadPage(const std::string& path, unsigned n, unsigned pageSize) {
  // Zeros stay wherever a short read or a failed open supplies nothing; a failed read returns an
  // empty vector.
  std::vector<unsigned char> page(pageSize, 0);
  int fd = open(path.c_str(), O_RDONLY);
  if (fd >= 0) {
    if (pread(fd, page.data(), pageSize, static_cast<off_t>(n) * pageSize) < 0) page.clear();
    close(fd);
  }
  return page;
}

// The vector must hold at least pageSize bytes, as pwrite takes that many.
void WritePage(const std::string& path, unsigned n, const std::vector<unsigned char>& page,
               unsigned pageSize) {
  int fd = open(path.c_str(), O_RDWR);
  if (fd < 0) return;
  if (pwrite(fd, page.data(), pageSize, static_cast<off_t>(n) * pageSize) < 0) {
  }
  close(fd);
}

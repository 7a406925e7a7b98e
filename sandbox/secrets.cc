/*
 * Makes two random secrets as hex text, keeps them in one small file under a root directory, reads
 * them back and compares such values. WriteSecrets and ReadSecrets share the file name, the two
 * line keys and the PlainValue check, so a value refused on reading is refused on writing too.
 * Failures are thrown, and the code after each Err::Throw relies on it not returning.
 */
#include "sandbox/secrets.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "sandbox/err.h"
#include "sandbox/file.h"
#include "sandbox/msgbroker.h"
#include "support/iofault.h"
#include "support/random.h"
#include "support/strbuf.h"
#include "support/strops.h"

namespace Sand {

namespace {

const char kFileName[] = "qxsandbox.secrets";
// The blank after the colon is part of the key, as ValueOf returns everything behind it. Changing
// a key makes files already written read as malformed.
const char kPasswordKey[] = "service-password: ";
const char kTriggerKey[] = "trigger-secret: ";
// Two hex digits a byte make each secret 64 characters long.
const int kSecretBytes = 32;
// A credentials file is two short lines; anything far larger is not one.
const size_t kMaxFileSize = 4096;


bool WriteAll(int fd, const std::string& text, const std::string& name) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = IoWrite(fd, text.data() + done, text.size() - done, name.c_str());
    if (n < 0 && errno == EINTR) continue;
    // Counting 0 as failure keeps the loop from spinning when no bytes are accepted; a short write
    // simply continues at done.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The value after key on its own line, or "" when the line is missing.
std::string ValueOf(const std::string& text, const std::string& key) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    // For "service-password: ab" the key takes 18 bytes and the line ends at 20, leaving 2. Keys
    // hold no newline, so a match lies within its line and the count cannot go below zero.
    if (text.compare(at, key.size(), key) == 0) return text.substr(at + key.size(), end - at - key.size());
    at = end + 1;
  }
  return "";
}

// A newline inside a value would break the line format. The cast lets bytes from 0x80 up pass
// where char is signed; they would otherwise be negative and refused.
bool PlainValue(const std::string& v) {
  if (v.empty()) return false;
  for (char c : v)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
  return true;
}

}  // namespace

std::string SecretsPath(const std::string& root) { return API::File::ConcatPaths(root, kFileName); }

std::string RandomHex(int bytes, const char* what) {
  std::vector<unsigned char> buf(static_cast<size_t>(bytes));
  // A failing random source ends in a throw, so a partly filled buffer is never turned into a
  // secret.
  if (!Random::Bytes(buf.data(), buf.size())) {
    PError e = std::make_shared<Error>();
    e->Sys("getrandom", what);
    throw e;
  }
  StrBuf hex;
  StrOps::OtoX(buf.data(), bytes, hex);
  return std::string(hex.Text(), hex.Length());
}

Secrets MakeSecrets() {
  return Secrets{RandomHex(kSecretBytes, "sandbox credentials"), RandomHex(kSecretBytes, "sandbox credentials")};
}

void WriteSecrets(const std::string& root, const Secrets& secrets) {
  const std::string path = SecretsPath(root);
  if (!PlainValue(secrets.servicePassword) || !PlainValue(secrets.triggerSecret))
    Err::Throw(MsgBroker::SecretsUnwritable, path);
  const std::string temp = path + ".new";
  // A leftover temporary file would make O_EXCL fail below. The result is ignored because the open
  // reports anything still in the way.
  IoUnlink(temp.c_str());
  int fd = IoOpen(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) Err::Throw(MsgBroker::SecretsUnwritable, path);
  std::string text = kPasswordKey + secrets.servicePassword + "\n" + kTriggerKey + secrets.triggerSecret + "\n";
  // The data is synced before the rename, so the final name does not come to stand for content
  // that is not yet written out.
  bool ok = WriteAll(fd, text, temp) && IoSync(fd, true, temp.c_str()) == 0;
  // close stands on the left so that it runs even after a failed write.
  ok = close(fd) == 0 && ok;
  // rename replaces a link at path itself, never what it points to.
  if (!ok || IoRename(temp.c_str(), path.c_str()) != 0) {
    IoUnlink(temp.c_str());
    Err::Throw(MsgBroker::SecretsUnwritable, path);
  }
}

Secrets ReadSecrets(const std::string& root) {
  const std::string path = SecretsPath(root);
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) Err::Throw(MsgBroker::SecretsUnreadable, path);
  struct stat st;
  // fstat asks about the open descriptor, so the checks and the reads concern the same file even
  // if the path is replaced meanwhile.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) > kMaxFileSize) {
    close(fd);
    Err::Throw(MsgBroker::SecretsUnreadable, path);
  }
  std::string text;
  char buf[1024];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      Err::Throw(MsgBroker::SecretsUnreadable, path);
    }
    // The file can grow after fstat, so the limit is tested again; a block that would pass it is
    // not appended.
    if (n == 0 || text.size() + static_cast<size_t>(n) > kMaxFileSize) break;
    text.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  Secrets s{ValueOf(text, kPasswordKey), ValueOf(text, kTriggerKey)};
  // A missing line arrives here as "" and is refused, and so is a value with a carriage return at
  // its end.
  if (!PlainValue(s.servicePassword) || !PlainValue(s.triggerSecret))
    Err::Throw(MsgBroker::SecretsMalformed, path);
  return s;
}

bool SecretEquals(const std::string& a, const std::string& b) {
  // Length is not secret: every value here has the same length.
  if (a.size() != b.size()) return false;
  // Gathers the differing bits of all bytes without an early exit, so the time does not show where
  // the first difference lies.
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace Sand

#include "sandbox/auditlog.h"

#include "sandbox/debuglog.h"
#include "sandbox/err.h"
#include "sandbox/file.h"
#include "sandbox/filelock.h"
#include "sandbox/textref.h"
#include "support/datetime.h"
#include "support/filesys.h"
#include "support/lockfile.h"

namespace Log {

namespace {

const API::File::Mods kPrivate = FileModPrivate;

// Collects what the stream writes and appends it to the file in one piece
// at each flush (and when it grows large), so an entry flushed under the
// lock is one write. A failed append fails the flush; the stream then drops
// the rest of its output until the next Open replaces it.
class AuditSink : public std::streambuf {
 public:
  explicit AuditSink(std::string path) : path(std::move(path)) {}
  ~AuditSink() override { sync(); }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    pending.push_back(traits_type::to_char_type(c));
    return pending.size() >= kMaxPending && sync() < 0 ? traits_type::eof() : c;
  }

  std::streamsize xsputn(const char* s, std::streamsize n) override {
    pending.append(s, static_cast<size_t>(n));
    if (pending.size() >= kMaxPending && sync() < 0) return 0;
    return n;
  }

  int sync() override {
    if (pending.empty()) return 0;
    try {
      API::File::AppendFile(path.c_str(), pending.data(), pending.size(), kPrivate);
    } catch (...) {
      pending.clear();
      return -1;
    }
    pending.clear();
    return 0;
  }

 private:
  static const size_t kMaxPending = 1 << 20;
  std::string path;
  std::string pending;
};

// Every byte to the file sink and to the debug stream.
class TeeSink : public std::streambuf {
 public:
  TeeSink(std::unique_ptr<std::streambuf> file, std::streambuf* debug)
      : file(std::move(file)), debug(debug) {}

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    debug->sputc(traits_type::to_char_type(c));
    return file->sputc(traits_type::to_char_type(c));
  }

  std::streamsize xsputn(const char* s, std::streamsize n) override {
    debug->sputn(s, n);
    return file->sputn(s, n);
  }

  int sync() override {
    debug->pubsync();
    return file->pubsync();
  }

 private:
  std::unique_ptr<std::streambuf> file;
  std::streambuf* debug;
};

std::ostream& DiscardStream() {
  static std::ostream discard(nullptr);
  return discard;
}

}  // namespace

AuditLog::AuditLog() : stream(new std::ostream(nullptr)) {}

AuditLog::~AuditLog() {
  stream->flush();
  stream.reset();
}

void AuditLog::Open(const std::string& newPath) {
  std::unique_ptr<std::streambuf> newSink;
  std::unique_ptr<std::ostream> newStream;
  bool debug = IsDebug(4);
  if (!newPath.empty()) {
    newSink.reset(new AuditSink(newPath));
    if (debug) newSink.reset(new TeeSink(std::move(newSink), Debug().rdbuf()));
    newStream.reset(new std::ostream(newSink.get()));
  } else {
    newStream.reset(new std::ostream(debug ? Debug().rdbuf() : nullptr));
  }
  stream->flush();
  stream = std::move(newStream);
  sink = std::move(newSink);
  path = newPath;
}

std::string AuditLog::LockPath() const { return path.empty() ? path : path + ".lock"; }

void AuditLog::TrimIfLarge() {
  if (path.empty()) return;
  std::string kept = path;
  Open(std::string());
  try {
    API::File::TrimFile(kept.c_str(), TrimLimit, kPrivate);
  } catch (...) {
    // A failed trim must not leave the log closed for the rest of the process.
    Open(kept);
    throw;
  }
  Open(kept);
}

void AppendEscapedForLog(std::string& out, const char* text, size_t length) {
  for (const char* p = text; p < text + length; ++p) {
    switch (*p) {
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\\': out += "\\\\"; break;
      default: out += *p;
    }
  }
}

std::string EscapeForLog(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  AppendEscapedForLog(out, text.data(), text.size());
  return out;
}

void AuditLog::LogCommand(const PAuditLog& log, const std::string& command,
                          const std::vector<std::string>& args, const std::string& who) {
  AuditLogGuard guard(log);
  guard.TrimIfLarge();

  char when[32];
  DateTime now;
  now.SetNow();
  now.Fmt(when);
  std::string entry = "\n";
  entry += when;
  entry += " ----\n";
  entry += EscapeForLog(who) + " qx " + EscapeForLog(command) + " ";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) entry += ' ';
    entry += EscapeForLog(args[i]);
  }
  entry += '\n';
  guard.Stream() << entry << std::flush;
}

void AuditLog::LogUserCommand(const PAuditLog& log, const std::string& command,
                              const std::vector<std::string>& args) {
  LogCommand(log, command, args, "user");
}

void AuditLog::Append(const PAuditLog& log, const std::string& lines) {
  if (log && log->holds > 0) {
    log->held += lines;
    if (log->held.size() < HeldLimit) return;
  }
  AuditLogGuard guard(log);
  if (!log || log->holds == 0) guard.Stream() << lines << std::flush;
}

void AuditLog::WriteHeld() {
  if (held.empty()) return;
  std::string text;
  text.swap(held);
  Stream() << text << std::flush;
}

AuditLogGuard::AuditLogGuard(const PAuditLog& held) {
  std::string lockPath = held ? held->LockPath() : std::string();
  if (lockPath.empty()) {
    // Without a file nothing is written, held or not.
    if (held) held->held.clear();
    return;
  }
  if (!API::File::Exists(lockPath)) API::File::WriteText(lockPath.c_str(), ".", kPrivate);
  log = held;
  lock.reset(new FileLock(lockPath.c_str(), LockExclusive));
  // Lines held back come before any later entry of this process; without
  // the lock they are lost, as each would be.
  if (Locked())
    log->WriteHeld();
  else
    log->held.clear();
}

AuditLogHold::AuditLogHold(const PAuditLog& held) : log(held) {
  if (log) ++log->holds;
}

AuditLogHold::~AuditLogHold() {
  if (!log || --log->holds > 0) return;
  try {
    AuditLogGuard guard(log);
  } catch (...) {
    // A lock file that cannot be made loses these lines, as it would each.
  }
}

AuditLogGuard::~AuditLogGuard() {
  lock.reset();
  log.reset();
}

bool AuditLogGuard::Locked() const { return log && lock && lock->IsAcquired(); }

std::ostream& AuditLogGuard::Stream() { return Locked() ? log->Stream() : DiscardStream(); }

void AuditLogGuard::TrimIfLarge() {
  if (Locked()) log->TrimIfLarge();
}

std::string AuditLogGuard::WhyNotLocked() const {
  if (!lock) return "default constructed or no log file yet.";
  if (!log) return "null PAuditLog";
  if (lock->IsAcquired()) return std::string();
  StrBuf text;
  if (lock->Error() && lock->Error()->GetSeverity() > E_EMPTY) {
    lock->Error()->Fmt(text);
    return API::TextOf(text);
  }
  return "no lock, no further error why";
}

AuditLogSuspend::AuditLogSuspend(const PAuditLog& suspended) : log(suspended) {
  if (!log) return;
  path = log->Path();
  log->Stream().flush();
  log->Open(std::string());
}

AuditLogSuspend::~AuditLogSuspend() {
  if (!log) return;
  try {
    log->Stream().flush();
    log->Open(path);
  } catch (...) {
  }
}

}  // namespace Log

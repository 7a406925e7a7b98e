#include "support/debug.h"

#include <unistd.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/datetime.h"
#include "support/errorlog.h"

namespace {

// Space reserved in the line buffer before a write is tried.
constexpr int kFirstTry = 80;

QXDebugConfig* current = nullptr;

void Deliver(ErrorLog* log, const StrPtr& text) {
  if (log)
    log->LogWrite(text);
  else
    std::fwrite(text.Text(), 1, text.Length(), stdout);
}

}  // namespace

QXDebug qxdebug;

void QXDebug::SetLevel(int level) {
  int n = QXTunable::DebugAreaCount();
  for (int i = 0; i < n; ++i) QXTunable::list[i].value = level;
  QXTunable::Unbuffer();
}

void QXDebug::SetLevel(const char* text) {
  if (!text) return;
  if (std::strchr(text, '=')) {
    qxtunable.Set(text);
    return;
  }
  long v = std::strtol(text, nullptr, 10);
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  SetLevel(static_cast<int>(v));
}

void QXDebug::ShowLevels(int all, StrBuf& buf) {
  for (QXTunable::Row* r = QXTunable::list; r->name; ++r) {
    if (!all && !r->isSet) continue;
    buf << r->name << ": " << r->value << "\n";
  }
}

void QXDebug::printf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  QXDebugConfig* c = current;
  if (!c) {
    std::vprintf(fmt, ap);
    va_end(ap);
    return;
  }

  StrBuf* b = c->Buffer();
  int start = b->Length();
  va_list again;
  va_copy(again, ap);
  int room = c->Alloc(kFirstTry);
  char* p = b->Alloc(room);
  int n = std::vsnprintf(p, static_cast<size_t>(room) + 1, fmt, ap);
  if (n > room) {
    b->SetLength(start);
    room = c->Alloc(n);
    p = b->Alloc(n);
    n = std::vsnprintf(p, static_cast<size_t>(n) + 1, fmt, again);
  }
  va_end(again);
  va_end(ap);
  b->SetLength(start + (n > 0 ? n : 0));
  b->Terminate();

  if (b->Length() > 0 && b->Text()[b->Length() - 1] == '\n') {
    c->Output();
    c->Buffer()->Clear();
  }
}

void QXDebug::Event() {
  StrBuf prefix;
  QXDebugConfig::TsPid2StrBuf(prefix);
  printf("%s", prefix.Text());
}

QXDebugConfig::QXDebugConfig()
    : buf(nullptr), reserved(0), log(nullptr), hook(nullptr), hookContext(nullptr) {}

QXDebugConfig::~QXDebugConfig() {
  if (current == this) current = nullptr;
  delete buf;
}

void QXDebugConfig::Install() { current = this; }
QXDebugConfig* QXDebugConfig::Current() { return current; }

StrBuf* QXDebugConfig::Buffer() {
  if (!buf) buf = new StrBuf;
  return buf;
}

int QXDebugConfig::Alloc(int n) {
  int len = Buffer()->Length();
  if (len + n > reserved) reserved = len + n;
  return reserved - len;
}

void QXDebugConfig::Output() {
  StrBuf* line = Buffer();
  if (hook) {
    hook(hookContext, *line);
    return;
  }
  if (qxtunable.Get(DT_TIME) > 0) {
    StrBuf stamped;
    TsPid2StrBuf(stamped);
    stamped.Append(line);
    Deliver(log, stamped);
    return;
  }
  Deliver(log, *line);
}

void QXDebugConfig::TsPid2StrBuf(StrBuf& out) {
  DateTimeHighPrecision now;
  now.Now();
  char stamp[DateTimeBufSize];
  now.Fmt(stamp);
  const char* lead = QXTunable::CurrentVariant() == QXTunable::VariantServer ? "Debug " : "";
  out.Clear();
  out << lead << stamp << " pid " << static_cast<int>(getpid()) << ": ";
}

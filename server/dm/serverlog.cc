#include "server/dm/serverlog.h"

#include <string.h>

#include "server/dm/dmloggable.h"
#include "support/error.h"
#include "support/filesys.h"
#include "support/strarray.h"

namespace {

struct NameEvents {
  const char* name;
  unsigned bits;
};
// Default event sets by the log file's base name.
const NameEvents kNameEvents[] = {
    {"commands", 0x7u},
    {"errors", (1u << 4) | (1u << 5)},
    {"audit", (1u << 6) | (1u << 13)},
    {"events", 1u << 12},
    {"track", (1u << 7) | (1u << 8) | (1u << 9)},
    {"user", 1u << 10},
    {"all", (1u << 14) - 1},
};

bool AllDigits(const char* p, const char* end) {
  if (p >= end) return false;
  for (; p < end; ++p)
    if (*p < '0' || *p > '9') return false;
  return true;
}

}  // namespace

ServerLog::ServerLog()
    : enabled(false), format(0), events(0), writer(nullptr), sizeLimit(0), retain(0) {}

ServerLog::~ServerLog() { delete writer; }

void ServerLog::SetFile(const StrPtr& path) {
  delete writer;
  writer = new ErrorLog;
  writer->SetLog(path.Text());
  file = path;

  const char* p = file.Text();
  const char* slash = strrchr(p, '/');
  const char* leaf = slash ? slash + 1 : p;
  const char* dot = strrchr(leaf, '.');
  if (dot) {
    extension.Set(dot + 1);
    baseName.Set(leaf, static_cast<int>(dot - leaf));
  } else {
    extension.Set("");
    baseName.Set(leaf);
  }
  if (!slash) directory.Set(".");
  else if (slash == p) directory.Set("/");
  else directory.Set(p, static_cast<int>(slash - p));
}

void ServerLog::SetEvents(const StrPtr& list) { events |= DmLogEventBits(list); }

void ServerLog::SetFormat(const StrPtr& word) {
  if (int code = DmLogFormatCode(word)) format = code;
}

void ServerLog::Open() {
  if (!file.Length()) return;
  if (!format) {
    format = DmLogFormatCode(extension);
    if (!format) format = kLogFmtCsv;
  }
  if (!events)
    for (const NameEvents& n : kNameEvents)
      if (baseName == n.name) events = n.bits;
  enabled = true;
}

void ServerLog::Write(DmLoggable& event) {
  if (!enabled || event.Type() < 0 || event.Type() >= kLogTypeCount) return;
  if (!(events & (1u << event.Type()))) return;
  StrBuf line;
  event.Fmt(line, format);
  writer->LogWrite(line);
  if (sizeLimit > 0 && writer->Size() >= sizeLimit) {
    Error e;
    Rotate(&e);
  }
}

void ServerLog::GenerationName(int n, StrBuf& out) const {
  out.Clear();
  out << directory << "/" << baseName << "-" << n;
  if (extension.Length()) out << "." << extension;
}

void ServerLog::Rotate(Error* e) {
  if (!enabled || !writer || writer->Size() <= 0) return;
  StrBuf target;
  GenerationName(NextGeneration(), target);
  writer->Rename(target.Text(), e);
}

int ServerLog::NextGeneration() {
  FileSys* dir = FileSys::Create(FileText);
  dir->Set(directory);
  Error e;
  StrArray* names = dir->ScanDir(&e);
  long long max = 0, min = 0;
  StrBuf prefix;
  prefix << baseName << "-";
  StrBuf suffix;
  if (extension.Length()) suffix << "." << extension;
  for (int i = 0; names && i < names->Count(); ++i) {
    const StrBuf* n = names->Get(i);
    if (n->Length() < prefix.Length() + suffix.Length()) continue;
    if (strncmp(n->Text(), prefix.Text(), prefix.Length())) continue;
    const char* num = n->Text() + prefix.Length();
    const char* end = n->End() - suffix.Length();
    if (suffix.Length() && strcmp(end, suffix.Text())) continue;
    // Nine digits at most keep the number within an int.
    if (!AllDigits(num, end) || end - num > 9) continue;
    long long v = StrPtr::Atoi64(num);
    if (v > max) max = v;
    if (!min || v < min) min = v;
  }
  delete names;
  if (min && retain) {
    for (long long k = min; k + retain <= max + 1; ++k) {
      StrBuf old;
      GenerationName(static_cast<int>(k), old);
      FileSys* f = FileSys::Create(FileText);
      f->Set(old);
      f->Unlink(nullptr);
      delete f;
    }
  }
  delete dir;
  return static_cast<int>(max + 1);
}

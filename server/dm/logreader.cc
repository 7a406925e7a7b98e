/*
 * Reads a log line by line, using the leading event number to choose the names for the
 * comma-separated values that follow. A running byte offset, begun at the caller's start position,
 * is reported with each row, so a later reader can resume from it.
 */
#include "server/dm/logreader.h"

#include <string.h>

#include "server/dm/dmloggable.h"
#include "support/error.h"
#include "support/filesys.h"
#include "support/msgdm.h"
#include "support/strarray.h"
#include "support/strdict.h"
#include "support/strops.h"
#include "support/tunable.h"

namespace {

constexpr int kMinBuffer = 131072;
constexpr int kDefaultBuffer = 1048576;

}  // namespace

LogReader::LogReader(const StrPtr& name, int raw, const StrPtr* start, Error* e)
    : file(FileSys::Create(FileBinary)), raw(raw), maxLine(kDefaultBuffer), offset(0) {
  int set = qxtunable.Get(TUN_FILESYS_BUFSIZE);
  // The tunable counts only when set and at least 131072; a setting of 65536 leaves 1048576. The
  // result is both the file buffer size and the longest line accepted.
  if (qxtunable.IsSet(TUN_FILESYS_BUFSIZE) && set >= kMinBuffer) maxLine = set;
  file->SetBufferSize(maxLine);
  file->Set(name);
  file->Open(OpenRead, e);
  if (e->Test()) return;
  if (start && start->Atoi64() > 0) {
    offset = start->Atoi64();
    file->Seek(offset, e);
  }
  DmLogFieldNamesOf(0);
}

LogReader::~LogReader() {
  Error ignored;
  file->Close(&ignored);
  delete file;
}

bool LogReader::ReadRow(StrDict* out, Error* e) {
  StrBuf line;
  char c = 0;
  long long used = 0;
  for (;;) {
    int n = file->Read(&c, 1, e);
    if (n != 1) break;
    ++used;
    if (c == '\n') break;
    if (line.Length() >= maxLine) {
      e->Set(MsgDm::LineTooLong) << maxLine;
      return false;
    }
    line.Extend(c);
  }
  line.Terminate();
  // The newline is counted in used, so zero means nothing was left to read, while a final line
  // without a newline still goes on to be parsed.
  if (e->Test() || !used) return false;
  // Advanced before the event check, so rejected lines still count towards later offsets.
  offset += used;

  const char* p = line.Text();
  const char* end = line.End();
  const char* comma = static_cast<const char*>(memchr(p, ',', end - p));
  StrBuf first;
  first.Set(p, static_cast<int>((comma ? comma : end) - p));
  if (!first.IsNumeric() || first.Atoi64() < 0 || first.Atoi64() >= kLogTypeCount) return false;
  const StrArray* names = DmLogFieldNamesOf(first.Atoi());

  out->SetVar("f_eventtype", first.Text());
  int i = 1;
  // Values beyond the known names are dropped, and names without a value are not set.
  while (comma && i < names->Count()) {
    p = comma + 1;
    comma = static_cast<const char*>(memchr(p, ',', end - p));
    StrBuf value, decoded;
    value.Set(p, static_cast<int>((comma ? comma : end) - p));
    if (!raw) StrOps::DecodeNonPrintable(value, decoded);
    StrBuf var;
    var << "f_" << *names->Get(i);
    out->SetVar(var.Text(), raw ? value.Text() : decoded.Text());
    ++i;
  }
  StrBuf pos;
  // This is the position after the line: 20 bytes read from offset 100 give 120.
  pos << offset;
  out->SetVar("f_offset", pos.Text());
  return true;
}

/*
 * Computes one keyword's text per lookup, for a single revision. VGetVar clears the shared value
 * buffer, decides whether the name is a keyword, then has Escape, AppendRevision or AppendDate
 * append to that buffer, so a returned pointer refers to the same storage each time.
 */
#include "server/lbr/pxkeywords.h"

#include <cstring>

#include "server/dm/dmcontext.h"
#include "server/dm/dmrows.h"
#include "support/datetime.h"
#include "support/error.h"

namespace {

// The keywords of full mode beyond "Id" and "Header".
const char* const kFullNames[] = {"Date", "DateTime", "Change", "File", "Revision", "Author"};

}  // namespace

PxKeywords::PxKeywords(int f, const DmrRev* r, DmContext* d, const StrPtr* a, const StrPtr* tz)
    : full(f != 0), rev(r ? new DmrRev(*r) : nullptr), dm(d), tzOffset(0), tzGiven(0) {
  if (a) author.Set(*a);
  if (tz) {
    StrBuf digits(*tz);
    tzOffset = digits.Atoi();
    // Recorded apart from the offset: a given 0 means UTC, while no offset leaves dates in the
    // server's zone.
    tzGiven = 1;
  }
}

// Defined here, where DmrRev is complete, because unique_ptr needs the full type to delete it.
PxKeywords::~PxKeywords() {}

// Copies whole runs between dollars, and appends without clearing out first.
void PxKeywords::Escape(const StrPtr& s, StrBuf& out) {
  const char* p = s.Text();
  const char* end = p + s.Length();
  while (p < end) {
    const char* dollar = static_cast<const char*>(std::memchr(p, '$', end - p));
    const char* stop = dollar ? dollar : end;
    out.Append(p, stop - p);
    if (!dollar) break;
    out << "&#36;";
    p = dollar + 1;
  }
}

void PxKeywords::AppendRevision() {
  if (rev->RErev)
    value << "#" << rev->RErev;
  else
    value << "#none";
}

void PxKeywords::AppendDate(int withTime) {
  // With a caller offset of 3600 and a server at 7200, t drops by 3600, so server-local formatting
  // shows the caller's hour.
  long long t = rev->REdate;
  // The date in the caller's zone: shift by its offset less the server's
  // own at that date, then show as server-local time.
  if (tzGiven) t += tzOffset - DateTime(t).TzOffset();
  char buf[DateTimeBufSize];
  if (withTime)
    DateTime(t).Fmt(buf);
  else
    DateTime(t).FmtDay(buf);
  value << buf;
}

StrPtr* PxKeywords::VGetVar(const StrPtr& var) {
  value.Clear();
  bool known = var.Same("Id") || var.Same("Header");
  for (const char* n : kFullNames) known = known || (full && var.Same(n));
  if (!known) return nullptr;
  if (!rev) return &value;

  if (var.Same("Id") || var.Same("Header")) {
    Escape(rev->REdfile, value);
    AppendRevision();
  } else if (var.Same("Date")) {
    AppendDate(0);
  } else if (var.Same("DateTime")) {
    AppendDate(1);
  } else if (var.Same("Change")) {
    if (rev->REchange)
      value << rev->REchange;
    else
      value << "default";
  } else if (var.Same("File")) {
    Escape(rev->REdfile, value);
  } else if (var.Same("Revision")) {
    AppendRevision();
  } else if (author.Length()) {
    Escape(author, value);
  } else if (dm) {
    DmrChange change;
    // Local, so a failed lookup leaves Author empty and the caller sees no error.
    Error e;
    if (dm->GetChange(rev->REchange, change, &e)) Escape(change.CHuser, value);
  }
  return &value;
}

/*
 * Collects messages on a small stack, with a dictionary of the arguments their formats name. Set
 * pushes a message, each following << binds a value to the next %name% of the newest format, and
 * Fmt expands the stack from newest to oldest. Three marshalling forms carry an error to a peer:
 * variables, binary, and decimal numbers with texts already expanded. UnMarshall1 and UnMarshall2
 * leave format pointers in the caller's input, so Snap must run before that input goes away if the
 * error is to outlive it. Malformed input is replaced by a single BadMarshalInput message.
 */
#include "support/error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "support/msgclient.h"
#include "support/msgos.h"
#include "support/strdict.h"
#include "support/strops.h"

// Allocated on first need, so an Error that never held a message costs no dictionary or stack.
// formatOwner tells copies whether the fmt pointers can be shared or their texts must be
// duplicated.
class ErrorPrivate {
 public:
  // Where the fmt pointers of the stack point.
  enum { FormatsStatic = 0, FormatsOwned = 1, FormatsBorrowed = 2 };

  ErrorPrivate() : argDict(&ownArgs), count(0), formatOwner(FormatsStatic), argCursor(nullptr) {}
  ErrorPrivate(const ErrorPrivate&) = delete;
  ErrorPrivate& operator=(const ErrorPrivate&) = delete;

  StrDict* argDict;  // ownArgs, or the caller's dictionary after UnMarshall1
  BufferDict ownArgs;
  int count;
  ErrorId stack[Error::MaxMessages];
  // Holds the owned formats back to back, each ended by a zero byte. The stack points into it, so
  // it must not change while those messages are in use.
  StrBuf textCopies;
  int formatOwner;
  const char* argCursor;  // where the next positional argument looks
};

// Indexed by severity; the two highest levels share one word.
const char* const Error::severityText[] = {"empty", "info", "warning", "error", "error"};

bool Error::marshallAllArgs = false;

// Carries the cursor across marshalling form 2.
static const char kWalkOffsetVar[] = "errorMarshall2WalkOffset";

// Bits 24 to 27 of a code: the declared argument count.
static const int kArgCountBits = 0x0f000000;

Error::Error(const Error& other) : severity(E_EMPTY), generic(GenericNone), ep(nullptr) {
  CopyFrom(other);
}

Error::~Error() { delete ep; }

// Self-assignment goes through a temporary because CopyFrom clears textCopies and ownArgs, which
// would then be the very data it is reading.
Error& Error::operator=(const Error& other) {
  if (this == &other) {
    Error copy(other);
    CopyFrom(copy);
  } else {
    CopyFrom(other);
  }
  return *this;
}

void Error::CopyFrom(const Error& other) {
  severity = other.severity;
  // An empty source passes on just its severity. Old messages may remain in ep, but GetErrorCount
  // reports 0 and the next Set clears them.
  if (other.severity == E_EMPTY || !other.ep) return;
  generic = other.generic;
  if (!ep) ep = new ErrorPrivate;
  const ErrorPrivate* op = other.ep;

  // A borrowed dictionary is copied variable by variable, so the copy never refers to the
  // caller's.
  if (op->argDict == &op->ownArgs) {
    ep->ownArgs = op->ownArgs;
  } else {
    ep->ownArgs.Clear();
    StrRef var, val;
    for (int i = 0; op->argDict->GetVar(i, var, val); ++i) ep->ownArgs.SetVar(var, val);
  }
  ep->argDict = &ep->ownArgs;

  ep->count = op->count;
  // Kept as a distance from the start of the newest format, because that text may get a new
  // address below.
  int cursorOffset = -1;
  if (op->argCursor && op->count > 0)
    cursorOffset = static_cast<int>(op->argCursor - op->stack[op->count - 1].fmt);

  if (op->formatOwner == ErrorPrivate::FormatsStatic) {
    for (int i = 0; i < op->count; ++i) ep->stack[i] = op->stack[i];
    ep->formatOwner = ErrorPrivate::FormatsStatic;
  } else {
    // All texts go in first: the buffer may move while it grows.
    int offsets[MaxMessages];
    ep->textCopies.Clear();
    for (int i = 0; i < op->count; ++i) {
      offsets[i] = ep->textCopies.Length();
      ep->textCopies.Append(op->stack[i].fmt);
      // Appends the literal's own zero byte, which makes each copy a C string.
      ep->textCopies.Append("", 1);
    }
    for (int i = 0; i < op->count; ++i) {
      ep->stack[i].code = op->stack[i].code;
      ep->stack[i].fmt = ep->textCopies.Text() + offsets[i];
    }
    ep->formatOwner = ErrorPrivate::FormatsOwned;
  }
  ep->argCursor = cursorOffset >= 0 ? ep->stack[ep->count - 1].fmt + cursorOffset : nullptr;
}

const char* Error::FmtSeverity() const {
  return severity >= E_EMPTY && severity <= E_FATAL ? severityText[severity] : "unknown";
}

// A borrowed dictionary is let go without being cleared. textCopies keeps its bytes, but with
// count at 0 no message refers to them.
void Error::Reset() {
  severity = E_EMPTY;
  generic = GenericNone;
  if (!ep) ep = new ErrorPrivate;
  ep->count = 0;
  ep->ownArgs.Clear();
  ep->argDict = &ep->ownArgs;
  ep->formatOwner = ErrorPrivate::FormatsStatic;
  ep->argCursor = nullptr;
}

void Error::Push(const ErrorId& id) {
  // Severity never drops, and on a tie the newer message gives the generic code: an info pushed
  // after an error leaves both values alone, a second error replaces the generic.
  if (severity <= id.Severity()) {
    severity = id.Severity();
    generic = id.Generic();
  }
  // A full stack keeps its first seven; the last slot holds the newest.
  if (ep->count == MaxMessages) ep->count = MaxMessages - 1;
  ep->stack[ep->count++] = id;
  // Arguments now go to this format; places left unfilled in the message before can no longer be
  // reached.
  ep->argCursor = id.fmt;
}

Error& Error::Set(const ErrorId& id) {
  ErrorId copy = id;
  if (!ep) ep = new ErrorPrivate;
  // Drops the messages and arguments of an earlier use. When the error is not empty, the new
  // message stacks on top instead.
  if (severity == E_EMPTY) Reset();
  Push(copy);
  return *this;
}

// Given "%op%: 100%% of %arg%", the first value is stored as op; the second skips the "%%" and is
// stored as arg. Values beyond the last place are ignored.
Error& Error::operator<<(const StrPtr& arg) {
  if (!ep || !ep->argCursor) return *this;
  const char* p = ep->argCursor;
  for (;;) {
    p = std::strchr(p, '%');
    if (!p) break;
    if (p[1] == '%') {
      p += 2;
      continue;
    }
    const char* name = p + 1;
    const char* end = std::strchr(name, '%');
    if (!end) break;
    ep->argCursor = end + 1;
    // A name that starts with "!" uses up its value without storing it, so the values after it
    // keep their places.
    if (*name != '!') ep->argDict->SetVar(StrRef(name, static_cast<int>(end - name)), arg);
    return *this;
  }
  // No complete %name% is left, so further values return at once.
  ep->argCursor = nullptr;
  return *this;
}

// A null argument still takes its place, as a default StrRef, so later values do not shift
// forward.
Error& Error::operator<<(const StrPtr* arg) { return *this << (arg ? StrRef(*arg) : StrRef()); }

Error& Error::operator<<(const char* arg) { return *this << (arg ? StrRef(arg) : StrRef()); }

Error& Error::operator<<(int arg) {
  StrBuf b;
  b << arg;
  return *this << b;
}

// Tests severity too, because a copy from an empty error can leave an old count behind.
int Error::GetErrorCount() const { return ep && severity != E_EMPTY ? ep->count : 0; }

const ErrorId* Error::GetId(int i) const {
  if (i < 0 || i >= GetErrorCount()) return nullptr;
  return &ep->stack[i];
}

StrDict* Error::GetDict() const { return ep ? ep->argDict : nullptr; }

namespace {

// Messages made in place, outside the catalogue, share the unique code 0:
// theirs is their text.
bool SameId(const ErrorId& a, const ErrorId& b) {
  if (a.UniqueCode() != b.UniqueCode()) return false;
  if (a.UniqueCode() != 0 || a.fmt == b.fmt) return true;
  return a.fmt && b.fmt && !std::strcmp(a.fmt, b.fmt);
}

}  // namespace

// Looks at the oldest message alone; HasId searches the whole stack.
bool Error::CheckId(const ErrorId& id) const {
  return GetErrorCount() > 0 && SameId(ep->stack[0], id);
}

bool Error::HasId(const ErrorId& id) const {
  for (int i = 0; i < GetErrorCount(); ++i)
    if (SameId(ep->stack[i], id)) return true;
  return false;
}

// Expands message i into buf: the localized "lfmtI" text when allowed and
// present, else the message's own text.
static void ExpandMessage(const ErrorPrivate* ep, int i, StrBuf& buf, int opts) {
  StrBuf local;
  bool haveLocal = false;
  if (!(opts & Error::FmtNoLocal)) {
    // Copied: a dictionary's lookup result may not outlive the next lookup.
    StrPtr* l = ep->argDict->GetVar(StrVarName("lfmt", i));
    if (l) {
      local.Set(l);
      haveLocal = true;
    }
  }
  if (haveLocal)
    StrOps::Expand2(buf, local, *ep->argDict);
  else
    StrOps::Expand2(buf, StrRef(ep->stack[i].fmt), *ep->argDict);
}

void Error::Fmt(StrBuf& buf, int opts) const { Fmt(-1, buf, opts); }

// Messages are numbered from 1 here, and -1 takes them all, newest first. For an info error the
// text is appended to buf; for other severities buf is cleared first. A number out of range adds
// nothing.
void Error::Fmt(int i, StrBuf& buf, int opts) const {
  if (severity == E_EMPTY || !ep) return;
  if (severity != E_INFO) buf.Clear();
  int count = ep->count;
  int first, last;
  if (i == -1) {
    first = count - 1;
    last = 0;
  } else {
    if (i < 1 || i > count) {
      buf.Terminate();
      return;
    }
    first = last = i - 1;
  }
  for (int m = first; m >= last; --m) {
    if (opts & FmtCode) buf << ep->stack[m].UniqueCode() << ":";
    if (opts & FmtIndent) buf << "\t";
    ExpandMessage(ep, m, buf, opts);
    // Line ends go between messages: three messages get two, and a third follows the last with
    // FmtNewline.
    if (m > last || (i == -1 && (opts & FmtNewline))) buf << "\n";
  }
  buf.Terminate();
}

// Makes the error independent of the input it was unmarshalled from. The temporary takes its own
// copies of texts and arguments, which are then copied back.
void Error::Snap() {
  if (!ep || severity == E_EMPTY) return;
  // Either loan is enough to need the copy: UnMarshall1 borrows both texts and dictionary,
  // UnMarshall2 the texts.
  if (ep->formatOwner != ErrorPrivate::FormatsBorrowed && ep->argDict == &ep->ownArgs) return;
  Error copy(*this);
  CopyFrom(copy);
}

// strerror_r comes in two shapes; both end up as a text.
[[maybe_unused]] static const char* ErrorText(int rc, const char* buf) { return rc == 0 ? buf : nullptr; }
[[maybe_unused]] static const char* ErrorText(const char* rc, const char*) { return rc; }

void Error::StrError(StrBuf& buf, int errnum) {
  char tmp[256];
  tmp[0] = 0;
  // The overload is picked by the return type. The pointer-returning form may give a fixed string
  // and leave tmp untouched, so the result is used, not tmp.
  const char* t = ErrorText(strerror_r(errnum, tmp, sizeof tmp), tmp);
  if (t) {
    buf.Set(t);
  } else {
    buf.Clear();
    buf << "Unknown error " << errnum;
  }
}

void Error::StrError(StrBuf& buf) { StrError(buf, errno); }
// Network and system errors share errno on this platform, so the functions below answer alike for
// both.
void Error::StrNetError(StrBuf& buf) { StrError(buf, errno); }
void Error::SetNetError(int errnum) { errno = errnum; }
int Error::GetNetError() { return errno; }
bool Error::IsNetError() { return errno != 0; }
bool Error::IsSysError() { return errno != 0; }
bool Error::IsSysNetError() { return errno != 0; }

// The text is taken before Set, which may allocate and so change errno.
void Error::Sys(const char* op, const char* arg) {
  StrBuf text;
  StrError(text, errno);
  Set(MsgOs::Sys) << op << arg << text;
}

void Error::Net(const char* op, const char* arg) {
  StrBuf text;
  StrNetError(text);
  Set(MsgOs::Sys) << op << arg << text;
}

void Error::Net2(const char* op, const char* arg) {
  StrBuf text;
  StrNetError(text);
  Set(MsgOs::Sys2) << op << arg << text;
}

// The map ends at an entry whose incoming unique code is 0. Its order decides: an earlier entry
// wins even if it matches an older message. Whole codes are compared, severity included.
const ErrorId* Error::MapError(const ErrorIdMap* map) const {
  for (; map->incoming.UniqueCode() != 0; ++map)
    for (int i = 0; i < GetErrorCount(); ++i)
      if (ep->stack[i].code == map->incoming.code) return &map->outgoing;
  return nullptr;
}

void Error::Dump(const char* trace) const {
  std::printf("Error %s %p\n", trace, static_cast<const void*>(this));
  std::printf("\tSeverity %d (%s)\n", severity, FmtSeverity());
  if (severity == E_EMPTY || !ep) return;
  std::printf("\tGeneric %d\n", generic);
  std::printf("\tCount %d\n", ep->count);
  for (int i = 0; i < ep->count; ++i) {
    const ErrorId& id = ep->stack[i];
    std::printf("\t\t%d: %d (sub %d sys %d gen %d args %d sev %d code %d)\n", i, id.code, id.SubCode(),
                id.Subsystem(), id.Generic(), id.ArgCount(), id.Severity(), id.UniqueCode());
    std::printf("\t\t%d: %s\n", i, id.fmt);
  }
  StrRef var, val;
  for (int i = 0; ep->argDict->GetVar(i, var, val); ++i) std::printf("\t\t%s = %s\n", var.Text(), val.Text());
}

// Doubles each "%" from offset on, so that text later used as a format expands back to itself:
// "50%" becomes "50%%". Bytes before offset stay as they are.
void Error::EscapePercents(StrBuf& buf, int offset) {
  if (offset < 0) offset = 0;
  if (offset >= buf.Length()) return;
  const char* tail = buf.Text() + offset;
  if (!std::memchr(tail, '%', buf.Length() - offset)) return;
  StrBuf out;
  out.Append(buf.Text(), offset);
  for (const char* p = tail; p < buf.End(); ++p) {
    out.Extend(*p);
    if (*p == '%') out.Extend('%');
  }
  out.Terminate();
  buf.Set(out);
}

// Reset first discards messages read so far and any borrowed dictionary, so no half-read error
// remains.
void Error::BadInput() {
  Reset();
  Set(MsgClient::BadMarshalInput);
}

// A code read from a peer must carry a severity this side knows.
static bool ValidCode(long long code) {
  // Bits 28 and up hold the severity; limiting the code to 31 bits keeps it positive once narrowed
  // to int.
  return code >= 0 && code <= 0x7fffffffLL && (code >> 28) <= E_FATAL;
}

// ---- Form 1: "codeN" and "fmtN" variables --------------------------------

static bool SkippedInForm1(const StrRef& var) {
  // Arguments are matched by prefix, so one named "codec" is left out as well; otherwise an
  // argument named "code0" could overwrite the first message's code.
  if (Error::marshallAllArgs) return false;
  return var == "func" || std::strncmp(var.Text(), "code", 4) == 0 ||
         std::strncmp(var.Text(), "fmt", 3) == 0;
}

void Error::Marshall1(StrDict& out) const {
  // An empty error writes nothing, and UnMarshall1, finding no "code0", returns an empty error
  // again.
  if (!ep || severity == E_EMPTY) return;
  for (int i = 0; i < ep->count; ++i) {
    StrBuf code;
    code << ep->stack[i].code;
    out.SetVar(StrVarName("code", i), code);
    out.SetVar(StrVarName("fmt", i), StrRef(ep->stack[i].fmt));
  }
  StrRef var, val;
  // Marshalling into the dictionary it borrows must not see its own copies.
  StrBufDict copy;
  StrDict* from = ep->argDict;
  if (from == &out) {
    for (int i = 0; from->GetVar(i, var, val); ++i) copy.SetVar(var, val);
    from = &copy;
  }
  for (int i = 0; from->GetVar(i, var, val); ++i)
    if (!SkippedInForm1(var)) out.SetVar(var, val);
}

// Strict decimal: optional "-", at least one digit, all of the text.
static bool ParseDecimal(const char* p, const char* end, long long& out) {
  bool neg = false;
  if (p < end && *p == '-') {
    neg = true;
    ++p;
  }
  if (p == end) return false;
  long long v = 0;
  for (; p < end; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
    // Checked after each digit, so v stays far below overflow however long the text is: 4294967295
    // passes, 4294967296 fails.
    if (v > 0xffffffffLL) return false;
  }
  out = neg ? -v : v;
  return true;
}

bool Error::UnMarshall1(StrDict& in) {
  Reset();
  // Set after Reset, which points argDict back at ownArgs. The dictionary must outlive this error
  // or a call to Snap.
  ep->argDict = &in;
  ep->formatOwner = ErrorPrivate::FormatsBorrowed;
  for (int i = 0;; ++i) {
    StrPtr* c = in.GetVar(StrVarName("code", i));
    if (!c) break;
    long long code;
    bool ok = ParseDecimal(c->Text(), c->End(), code) && ValidCode(code);
    StrPtr* f = in.GetVar(StrVarName("fmt", i));
    // A code without its text ends the list quietly, even if the code is malformed; a bad code
    // that has a text fails the whole input.
    if (!f) break;
    if (!ok) {
      BadInput();
      return false;
    }
    Push(ErrorId{static_cast<int>(code), f->Text()});
  }
  ep->argCursor = nullptr;
  return true;
}

// ---- Bounded reading of peer-supplied bytes --------------------------------

namespace {

// Walks a buffer without copying. Each read checks the bytes left before it moves, and returned
// texts point into the input. A failed read may already have consumed a length, so callers give up
// on false.
class WireReader {
 public:
  explicit WireReader(const StrPtr& in) : p(in.Text()), end(in.Text() + in.Length()) {}

  bool AtEnd() const { return p >= end; }
  const char* Pos() const { return p; }

  // 4 bytes little-endian.
  bool Int(int& v) {
    if (end - p < 4) return false;
    const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
    // Going through unsigned bytes avoids sign extension: 01 02 00 00 reads as 513.
    v = static_cast<int>(static_cast<unsigned>(u[0]) | static_cast<unsigned>(u[1]) << 8 |
                         static_cast<unsigned>(u[2]) << 16 | static_cast<unsigned>(u[3]) << 24);
    p += 4;
    return true;
  }

  // A 4-byte length, then that many bytes.
  bool String(const char*& s, int& len) {
    // The length is compared with the bytes left instead of being added to p, so a huge value
    // cannot carry the pointer past the end.
    if (!Int(len) || len < 0 || len > end - p) return false;
    s = p;
    p += len;
    return true;
  }

  bool ZeroByte() {
    if (p >= end || *p != 0) return false;
    ++p;
    return true;
  }

  // Decimal text ended by a NUL, within int range.
  bool Number(int& v) {
    if (p >= end) return false;
    const char* nul = static_cast<const char*>(std::memchr(p, 0, end - p));
    long long x;
    if (!nul || !ParseDecimal(p, nul, x) || x < -0x80000000LL || x > 0x7fffffffLL) return false;
    v = static_cast<int>(x);
    p = nul + 1;
    return true;
  }

  // A decimal length ended by a NUL, then that many bytes.
  bool StringA(const char*& s, int& len) {
    if (!Number(len) || len < 0 || len > end - p) return false;
    s = p;
    p += len;
    return true;
  }

 private:
  const char* p;
  const char* end;
};

}  // namespace

// ---- Form 2: binary --------------------------------------------------------

void Error::Marshall2(StrBuf& out) const {
  // Writes severity, generic and count, then code, text and zero byte for each message, then name
  // and value pairs to the end. An empty error is the severity alone.
  int sev = ep ? severity : E_EMPTY;
  StrOps::PackInt(out, sev);
  if (sev == E_EMPTY) return;
  StrOps::PackInt(out, generic);
  StrOps::PackInt(out, ep->count);
  for (int i = 0; i < ep->count; ++i) {
    StrOps::PackInt(out, ep->stack[i].code);
    StrOps::PackString(out, StrRef(ep->stack[i].fmt));
    // This byte is outside the packed length; UnMarshall2 insists on it so that it can use the
    // text in place.
    out.Append("", 1);
  }
  StrRef var, val;
  for (int i = 0; ep->argDict->GetVar(i, var, val); ++i) {
    StrOps::PackString(out, var);
    StrOps::PackString(out, val);
  }
  // Written last, as if set and removed again: the dictionary stays as it is.
  if (ep->argCursor && ep->count > 0) {
    StrBuf offset;
    offset << static_cast<int>(ep->argCursor - ep->stack[ep->count - 1].fmt);
    StrOps::PackString(out, StrRef(kWalkOffsetVar));
    StrOps::PackString(out, offset);
  }
}

// Texts stay in the input buffer, while arguments are copied into ownArgs.
bool Error::UnMarshall2(const StrPtr& in) {
  Reset();
  WireReader r(in);
  int sev, gen, count;
  if (!r.Int(sev) || sev < E_EMPTY || sev > E_FATAL) {
    BadInput();
    return false;
  }
  if (sev == E_EMPTY) return true;
  if (!r.Int(gen) || !r.Int(count) || count < 0) {
    BadInput();
    return false;
  }
  ep->formatOwner = ErrorPrivate::FormatsBorrowed;
  // A huge count needs no limit: each round consumes input, so it fails as soon as the bytes run
  // out. Past MaxMessages, Push overwrites the last slot.
  for (int i = 0; i < count; ++i) {
    int code, len;
    const char* text;
    // The zero byte after the text is what terminates it in place.
    if (!r.Int(code) || !ValidCode(code) || !r.String(text, len) || !r.ZeroByte()) {
      BadInput();
      return false;
    }
    Push(ErrorId{code, text});
  }
  // Push worked these out from the codes; the sender's own values replace them.
  severity = sev;
  generic = gen;

  const char* walk = nullptr;
  int walkLen = 0;
  while (!r.AtEnd()) {
    const char *var, *val;
    int varLen, valLen;
    if (!r.String(var, varLen) || !r.String(val, valLen)) {
      BadInput();
      return false;
    }
    StrRef name(var, varLen);
    if (varLen == static_cast<int>(sizeof kWalkOffsetVar) - 1 &&
        std::memcmp(var, kWalkOffsetVar, varLen) == 0) {
      walk = val;
      walkLen = valLen;
      continue;
    }
    ep->ownArgs.SetVar(name, StrRef(val, valLen));
  }
  ep->argCursor = nullptr;
  long long off;
  // The offset must fall inside the newest text. One that does not leaves the cursor null and is
  // not treated as bad input.
  if (walk && ep->count > 0 && ParseDecimal(walk, walk + walkLen, off)) {
    const char* newest = ep->stack[ep->count - 1].fmt;
    if (off >= 0 && off < static_cast<long long>(std::strlen(newest))) ep->argCursor = newest + off;
  }
  return true;
}

// ---- Form 0: decimal numbers and a block of expanded texts -----------------

void Error::Marshall0(StrBuf& out) const {
  // Arguments are not sent, since the texts are expanded here. After the three leading numbers
  // come a code and an offset for each message, then the block of texts: "no file" and "x" get
  // offsets 0 and 8, counting the zero byte.
  int sev = ep ? severity : E_EMPTY;
  StrOps::PackIntA(out, sev);
  if (sev == E_EMPTY) return;
  StrOps::PackIntA(out, generic);
  StrOps::PackIntA(out, ep->count);
  StrBuf block;
  for (int i = 0; i < ep->count; ++i) {
    // With the arguments already filled in, the code must not declare any.
    StrOps::PackIntA(out, ep->stack[i].code & ~kArgCountBits);
    StrOps::PackIntA(out, block.Length());
    int start = block.Length();
    ExpandMessage(ep, i, block, 0);
    // The receiver undoes the doubling; a bare "%" would make it take the next text in the block
    // for an argument.
    EscapePercents(block, start);
    block.Append("", 1);
  }
  StrOps::PackStringA(out, block);
}

bool Error::UnMarshall0(const StrPtr& in) {
  Reset();
  WireReader r(in);
  int sev, gen, count;
  if (!r.Number(sev) || sev < E_EMPTY || sev > E_FATAL) {
    BadInput();
    return false;
  }
  if (sev == E_EMPTY) return true;
  // Each message takes at least four bytes, so the count is bounded by the input.
  if (!r.Number(gen) || !r.Number(count) || count < 0 || count > in.Length() / 4) {
    BadInput();
    return false;
  }
  std::vector<int> offsets(count);
  for (int i = 0; i < count; ++i) {
    int code;
    if (!r.Number(code) || !r.Number(offsets[i])) {
      BadInput();
      return false;
    }
  }
  const char* block;
  int blockLen;
  if (!r.StringA(block, blockLen)) {
    BadInput();
    return false;
  }
  const char* blockEnd = block + blockLen;

  StrBuf texts;
  std::vector<int> starts(count);
  for (int i = 0; i < count; ++i) {
    // An empty block therefore fails as soon as there is one message. Offsets may repeat, since
    // each text is read on its own.
    if (offsets[i] < 0 || offsets[i] >= blockLen) {
      BadInput();
      return false;
    }
    const char* p = block + offsets[i];
    const char* nul = static_cast<const char*>(std::memchr(p, 0, blockEnd - p));
    // A text without a zero byte runs to the end of the block.
    const char* textEnd = nul ? nul : blockEnd;
    // Older peers send "%s"-style texts followed by their arguments.
    const char* arg = nul ? nul + 1 : blockEnd;
    StrBuf t;
    // With "no %s in %s" followed by "a" and "b", the result is "no a in b". Whatever letter
    // follows the "%" is skipped unread.
    while (p < textEnd) {
      if (*p != '%') {
        t.Extend(*p++);
        continue;
      }
      if (p + 1 < textEnd && p[1] == '%') {
        t.Extend('%');
        p += 2;
        continue;
      }
      // No argument is left, so the "%" stays as plain text.
      if (arg >= blockEnd) {
        t.Extend(*p++);
        continue;
      }
      const char* argNul = static_cast<const char*>(std::memchr(arg, 0, blockEnd - arg));
      const char* argEnd = argNul ? argNul : blockEnd;
      t.Append(arg, argEnd - arg);
      arg = argNul ? argNul + 1 : blockEnd;
      // A "%" that ends the text is one byte, not two; stepping further would pass textEnd.
      p += p + 1 < textEnd ? 2 : 1;
    }
    t.Terminate();
    // The finished text becomes a format again, so its percent signs are doubled.
    EscapePercents(t, 0);
    starts[i] = texts.Length();
    texts.Append(&t);
    texts.Append("", 1);
  }

  // Texts are complete before pointers into them are taken, which is why the loop above recorded
  // offsets.
  ep->textCopies.Set(texts);
  ep->formatOwner = ErrorPrivate::FormatsOwned;
  // The codes sent were read past but not kept; each message gets this one, built from the error's
  // severity and the low byte of its generic.
  int code = ErrorCode(sev, 0, gen & 0xff, 0, 0);
  for (int i = 0; i < count; ++i) Push(ErrorId{code, ep->textCopies.Text() + starts[i]});
  ep->argCursor = nullptr;
  severity = sev;
  generic = gen;
  return true;
}

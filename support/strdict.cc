/*
 * Stores name and value pairs behind one interface: the StrDict overloads reduce their arguments
 * to StrPtr pairs and pass them to V methods that each kind of dictionary overrides for its own
 * storage. StrBufDict copies the text, StrPtrDict keeps references to the caller's bytes, and
 * BufferDict packs the text into one buffer addressed by offsets. Setting a variable does not look
 * for an existing name, and lookups scan from the start, so the earliest duplicate is the one
 * found. StrVarName builds the names of numbered variables.
 */
#include "support/strdict.h"

#include <cctype>
#include <cstring>

#include "support/vararray.h"

namespace {

// Longest record Load reads at once; a longer line becomes several records.
const int kLoadRecordSize = 4096;

struct BufEntry {
  StrBuf var;
  StrBuf val;
};

struct PtrEntry {
  StrRef var;
  StrRef val;
};

}  // namespace

StrDict::~StrDict() = default;

// A dictionary that does not override these ignores writes, and the 0 from VGetVarX ends an
// enumeration at once.
void StrDict::VSetVar(const StrPtr&, const StrPtr&) {}
void StrDict::VRemoveVar(const StrPtr&) {}
int StrDict::VGetVarX(int, StrRef&, StrRef&) { return 0; }
void StrDict::VClear() {}

StrPtr* StrDict::GetVar(const char* var) { return VGetVar(StrRef(var)); }

StrPtr* StrDict::GetVar(const StrPtr& var, int x) { return VGetVar(StrVarName(var, x)); }

StrPtr* StrDict::GetVar(const StrPtr& var, int x, int y) {
  return VGetVar(StrVarName(var, x, y));
}

void StrDict::SetVar(const char* var) { VSetVar(StrRef(var), StrRef::null); }

void StrDict::SetVar(const char* var, const char* value) {
  // A null value leaves the dictionary unchanged, whereas the overload without a value does store
  // the name.
  if (value) VSetVar(StrRef(var), StrRef(value));
}

void StrDict::SetVar(const char* var, const StrPtr* value) {
  if (value) VSetVar(StrRef(var), *value);
}

void StrDict::SetVar(const char* var, const StrPtr& value) { VSetVar(StrRef(var), value); }

void StrDict::SetVar(const char* var, int value) {
  char buf[24];
  VSetVar(StrRef(var), StrRef(StrPtr::Itoa(value, buf + sizeof(buf))));
}

void StrDict::SetVar(const char* var, int x, const StrPtr& value) {
  VSetVar(StrVarName(StrRef(var), x), value);
}

void StrDict::SetVar(const StrPtr& var, int x, const StrPtr& value) {
  VSetVar(StrVarName(var, x), value);
}

void StrDict::SetVar(const char* var, int x, int y, const StrPtr& value) {
  VSetVar(StrVarName(StrRef(var), x, y), value);
}

void StrDict::SetVarV(const char* arg) {
  // The split is at the first '=', so "a=b=c" sets a to "b=c".
  const char* eq = std::strchr(arg, '=');
  if (!eq) {
    VSetVar(StrRef(arg), StrRef::null);
    return;
  }
  // The name must be NUL-terminated for the dictionaries that compare texts.
  StrBuf name;
  name.Set(arg, static_cast<int>(eq - arg));
  VSetVar(name, StrRef(eq + 1));
}

void StrDict::SetArgv(int argc, char* const* argv) {
  // The arguments all go in under the same name, so only their position, through VGetVarX, tells
  // them apart.
  for (int i = 0; i < argc; ++i) VSetVar(StrRef::null, StrRef(argv[i]));
}

void StrDict::RemoveVar(const char* var) { VRemoveVar(StrRef(var)); }

void StrDict::ReplaceVar(const char* var, const char* value) {
  if (!value) return;
  ReplaceVar(StrRef(var), StrRef(value));
}

void StrDict::ReplaceVar(const StrPtr& var, const StrPtr& value) {
  // Removal comes first because VSetVar adds another entry, and a lookup would still find the
  // older one.
  if (VGetVar(var)) VRemoveVar(var);
  VSetVar(var, value);
}

void StrDict::CopyVars(StrDict& other) {
  // Clearing first would empty the source too.
  if (&other == this) return;
  VClear();
  StrRef var, val;
  for (int i = 0; other.VGetVarX(i, var, val); ++i) VSetVar(var, val);
}

int StrDict::Save(FILE* out) {
  StrRef var, val;
  // The %s format needs both texts NUL-terminated and writes each only up to its first NUL.
  for (int i = 0; VGetVarX(i, var, val); ++i) std::fprintf(out, "%s=%s\n", var.Text(), val.Text());
  return 1;
}

int StrDict::Load(FILE* in) {
  StrBuf rec;
  for (;;) {
    rec.Clear();
    int c;
    while (rec.Length() < kLoadRecordSize && (c = std::getc(in)) != EOF) {
      if (c == '\n') {
        // The newline goes back so that the whitespace skip below consumes the line end, blank
        // lines and the next line's indentation in one place.
        std::ungetc(c, in);
        break;
      }
      rec.Extend(static_cast<char>(c));
    }
    if (!rec.Length()) break;
    // Extend writes no terminator, and strchr below needs one.
    rec.Terminate();

    while ((c = std::getc(in)) != EOF && std::isspace(c)) {}
    if (c != EOF) std::ungetc(c, in);

    if (rec.Text()[0] == '#') continue;
    char* eq = std::strchr(rec.Text(), '=');
    if (!eq) continue;
    *eq = 0;
    // For "a=bc" the record length is 4 and eq is at 1, giving a value length of 4 - 1 - 1 = 2.
    // Both views point into rec, which the next round overwrites, so the dictionary has to copy
    // them.
    VSetVar(StrRef(rec.Text()), StrRef(eq + 1, static_cast<int>(rec.End() - eq - 1)));
  }
  return 1;
}

StrVarName::StrVarName(const char* name, int x) {
  Build(name, static_cast<int>(std::strlen(name)), x, 0, false);
}

StrVarName::StrVarName(const StrPtr& name, int x) { Build(name.Text(), name.Length(), x, 0, false); }

StrVarName::StrVarName(const StrPtr& name, int x, int y) {
  Build(name.Text(), name.Length(), x, y, true);
}

void StrVarName::Build(const char* name, int nameLen, int x, int y, bool two) {
  char xs[24], ys[24];
  const char* xt = Itoa(x, xs + sizeof(xs));
  const char* yt = two ? Itoa(y, ys + sizeof(ys)) : "";
  int xl = static_cast<int>(std::strlen(xt)), yl = static_cast<int>(std::strlen(yt));
  // Counts the suffix, comma included: indexes 3 and 12 take 1 + 1 + 2 = 4 bytes, and "File"
  // becomes "File3,12".
  int digits = xl + (two ? 1 + yl : 0);

  // The base ends at its first NUL, as a C string would.
  const void* nul = std::memchr(name, 0, nameLen > 0 ? nameLen : 0);
  if (nul) nameLen = static_cast<int>(static_cast<const char*>(nul) - name);
  if (nameLen < 0) nameLen = 0;
  // A long base is cut rather than the numbers, keeping one byte for the terminator.
  if (nameLen > kSize - 1 - digits) nameLen = kSize - 1 - digits;

  char* p = varName;
  std::memcpy(p, name, nameLen);
  p += nameLen;
  std::memcpy(p, xt, xl);
  p += xl;
  if (two) {
    *p++ = ',';
    std::memcpy(p, yt, yl);
    p += yl;
  }
  *p = 0;
  Set(varName, static_cast<int>(p - varName));
}

// StrBufDict

StrBufDict::StrBufDict() : elems(new VarArray), tabSize(0), tabLength(0) {}

StrBufDict::StrBufDict(const StrBufDict& d) : StrDict(), elems(new VarArray), tabSize(0), tabLength(0) {
  *this = d;
}

StrBufDict::StrBufDict(StrDict& d) : elems(new VarArray), tabSize(0), tabLength(0) { CopyVars(d); }

StrBufDict& StrBufDict::operator=(const StrBufDict& d) {
  if (this == &d) return *this;
  VClear();
  for (int i = 0; i < d.tabLength; ++i) {
    BufEntry* e = static_cast<BufEntry*>(d.elems->Get(i));
    VSetVar(e->var, e->val);
  }
  return *this;
}

StrBufDict& StrBufDict::operator=(StrDict& d) {
  if (this != &d) CopyVars(d);
  return *this;
}

StrBufDict::~StrBufDict() {
  // Runs to tabSize, not tabLength, because removed entries stay allocated as spares.
  for (int i = 0; i < tabSize; ++i) delete static_cast<BufEntry*>(elems->Get(i));
  delete elems;
}

// The match uses strcmp, so names are case-sensitive whatever StrPtr::caseUse says.
int StrBufDict::Find(const StrPtr& var) const {
  for (int i = 0; i < tabLength; ++i) {
    if (static_cast<BufEntry*>(elems->Get(i))->var == var) return i;
  }
  return -1;
}

StrPtr* StrBufDict::VGetVar(const StrPtr& var) {
  int i = Find(var);
  return i < 0 ? nullptr : &static_cast<BufEntry*>(elems->Get(i))->val;
}

// Returns the value of the first entry in table order whose name begins with prefix; a prefix of
// length 0 matches the first entry.
StrPtr* StrBufDict::GetVarN(const StrPtr& prefix) {
  for (int i = 0; i < tabLength; ++i) {
    BufEntry* e = static_cast<BufEntry*>(elems->Get(i));
    if (e->var.Length() >= prefix.Length() &&
        !std::memcmp(e->var.Text(), prefix.Text(), prefix.Length()))
      return &e->val;
  }
  return nullptr;
}

void StrBufDict::VSetVar(const StrPtr& var, const StrPtr& val) {
  // Slots from tabLength up to tabSize hold spare entries whose buffers are reused; a new one is
  // allocated only when no spare is left.
  if (tabLength == tabSize) {
    elems->Put(new BufEntry);
    ++tabSize;
  }
  BufEntry* e = static_cast<BufEntry*>(elems->Get(tabLength++));
  e->var.Set(var);
  e->val.Set(val);
}

void StrBufDict::VRemoveVar(const StrPtr& var) {
  int i = Find(var);
  if (i < 0) return;
  --tabLength;
  // The last live entry takes the freed place, so order is not kept: removing a from a, b, c
  // leaves c, b.
  elems->Exchange(i, tabLength);
}

int StrBufDict::VGetVarX(int i, StrRef& var, StrRef& val) {
  if (i < 0 || i >= tabLength) return 0;
  BufEntry* e = static_cast<BufEntry*>(elems->Get(i));
  var.Set(e->var);
  val.Set(e->val);
  return 1;
}

// StrPtrDict

StrPtrDict::StrPtrDict() : elems(new VarArray), tabSize(0), tabLength(0) {}

StrPtrDict::~StrPtrDict() {
  for (int i = 0; i < tabSize; ++i) delete static_cast<PtrEntry*>(elems->Get(i));
  delete elems;
}

int StrPtrDict::Find(const StrPtr& var) const {
  // The first byte turns most names away before a whole comparison.
  const char first = var.Text()[0];
  for (int i = 0; i < tabLength; ++i) {
    const StrPtr& have = static_cast<PtrEntry*>(elems->Get(i))->var;
    if (have.Text()[0] == first && have == var) return i;
  }
  return -1;
}

StrPtr* StrPtrDict::VGetVar(const StrPtr& var) {
  int i = Find(var);
  return i < 0 ? nullptr : &static_cast<PtrEntry*>(elems->Get(i))->val;
}

// Stores addresses and lengths only. The bytes of var and val must outlive the entry, and names
// must be NUL-terminated for Find.
void StrPtrDict::VSetVar(const StrPtr& var, const StrPtr& val) {
  if (tabLength == tabSize) {
    elems->Put(new PtrEntry);
    ++tabSize;
  }
  PtrEntry* e = static_cast<PtrEntry*>(elems->Get(tabLength++));
  e->var.Set(var);
  e->val.Set(val);
}

void StrPtrDict::VRemoveVar(const StrPtr& var) {
  int i = Find(var);
  if (i < 0) return;
  --tabLength;
  elems->Exchange(i, tabLength);
}

int StrPtrDict::VGetVarX(int i, StrRef& var, StrRef& val) {
  if (i < 0 || i >= tabLength) return 0;
  PtrEntry* e = static_cast<PtrEntry*>(elems->Get(i));
  var.Set(e->var);
  val.Set(e->val);
  return 1;
}

// BufferDict

BufferDict& BufferDict::operator=(const BufferDict& d) {
  if (this == &d) return *this;
  buf.Set(d.buf.Text(), d.buf.Length());
  count = d.count;
  // Offsets remain right in the copied buffer, where pointers would not. varRef is reset because
  // it may still refer to the replaced text.
  std::memcpy(vars, d.vars, sizeof(vars));
  varRef = StrRef::null;
  return *this;
}

// Compares by counted length, so unlike the other dictionaries a name may contain NUL bytes.
bool BufferDict::Matches(int i, const StrPtr& var) const {
  return vars[i].varLen == var.Length() &&
         !std::memcmp(buf.Text() + vars[i].varOff, var.Text(), var.Length());
}

StrPtr* BufferDict::VGetVar(const StrPtr& var) {
  for (int i = 0; i < count; ++i) {
    if (Matches(i, var)) {
      // The one varRef serves every lookup, so the next successful VGetVar changes what an earlier
      // result shows.
      varRef.Set(buf.Text() + vars[i].valOff, vars[i].valLen);
      return &varRef;
    }
  }
  return nullptr;
}

void BufferDict::VSetVar(const StrPtr& var, const StrPtr& val) {
  // When the table is full, the new variable takes over the last slot.
  if (count == kMaxVars) count = kMaxVars - 1;
  // var or val may point into buf, which the appends can move.
  StrBuf copy;
  bool inside = (var.Length() && var.Text() >= buf.Text() && var.Text() < buf.Text() + buf.Length() + 1) ||
                (val.Length() && val.Text() >= buf.Text() && val.Text() < buf.Text() + buf.Length() + 1);
  StrRef v(var), w(val);
  if (inside) {
    copy.Append(var.Text(), var.Length());
    copy.Append(val.Text(), val.Length());
    v.Set(copy.Text(), var.Length());
    w.Set(copy.Text() + var.Length(), val.Length());
  }
  Var& e = vars[count++];
  // Each text is followed by a counted NUL: in an empty buffer, "ab" = "xyz" gives varOff 0,
  // varLen 2, valOff 3, valLen 3 and a buffer length of 7.
  e.varOff = buf.Length();
  e.varLen = v.Length();
  buf.Append(v.Text(), v.Length());
  buf.Extend('\0');
  e.valOff = buf.Length();
  e.valLen = w.Length();
  buf.Append(w.Text(), w.Length());
  buf.Extend('\0');
  buf.Terminate();
}

void BufferDict::VRemoveVar(const StrPtr& var) {
  // Only the newest entry is compared. Dropping it lowers count and leaves its bytes in buf.
  if (count && Matches(count - 1, var)) --count;
}

int BufferDict::VGetVarX(int i, StrRef& var, StrRef& val) {
  if (i < 0 || i >= count) return 0;
  // Both views point into buf, so a later VSetVar that grows it invalidates them.
  var.Set(buf.Text() + vars[i].varOff, vars[i].varLen);
  val.Set(buf.Text() + vars[i].valOff, vars[i].valLen);
  return 1;
}

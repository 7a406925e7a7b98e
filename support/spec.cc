/*
 * Turns a form's definition string into an ordered list of elements and back, and writes a form's
 * values out as text or as dictionary variables. Decoding works on a copy of the string, from
 * which one element after another cuts its piece until nothing is left or an error is set.
 * Encoding walks the same list and omits what equals a new element's defaults. Both ways of
 * formatting ask the data for values by element and number.
 */
#include "support/spec.h"

#include <cstdlib>
#include <cstring>

#include "support/error.h"
#include "support/msgdb.h"
#include "support/specdata.h"
#include "support/strdict.h"
#include "support/strops.h"
#include "support/vararray.h"

namespace {

// These three tables are indexed by the values of SpecFieldType, SpecOpt and SpecFmt, so the order
// must match; the setters pass the sizes 8, 6 and 4 by hand.
const char* const kTypeNames[] = {"word", "wlist", "select", "line", "llist", "date", "text", "bulk"};
const char* const kOptNames[] = {"optional", "default", "required", "once", "always", "key"};
const char* const kFmtNames[] = {"normal", "L", "R", "I"};

int FindName(const char* const* names, int n, const char* name) {
  for (int i = 0; i < n; ++i)
    if (!std::strcmp(names[i], name)) return i;
  return -1;
}

}  // namespace

SpecElem::SpecElem()
    : type(SDT_WORD), code(0), words(1), len(0), opt(SDO_OPTIONAL), maxwords(0),
      fmt(SDF_NORMAL), seq(0), index(0) {}

void SpecElem::SetType(const char* name, Error* e) {
  int i = FindName(kTypeNames, 8, name);
  if (i >= 0)
    type = static_cast<SpecFieldType>(i);
  else if (e)
    e->Set(MsgDb::FieldTypeBad) << name << tag;
}

void SpecElem::SetOpt(const char* name, Error* e) {
  int i = FindName(kOptNames, 6, name);
  if (i >= 0)
    opt = static_cast<SpecOpt>(i);
  else if (e)
    e->Set(MsgDb::FieldOptBad) << name << tag;
}

void SpecElem::SetFmt(const char* name, Error* e) {
  int i = FindName(kFmtNames, 4, name);
  if (i >= 0)
    fmt = static_cast<SpecFmt>(i);
  else if (e)
    e->Set(MsgDb::FieldTypeBad) << name << tag;
}

const char* SpecElem::FmtType() const { return kTypeNames[type]; }
const char* SpecElem::FmtOpt() const { return kOptNames[opt]; }
const char* SpecElem::FmtFmt() const { return kFmtNames[fmt]; }

void SpecElem::Encode(StrBuf* s, int position) const {
  s->Append(&tag);
  // A new element takes its position as its code, so only a different code is written: at position
  // 2, code 2 adds nothing and code 52 adds ";code:52".
  if (code != position) *s << ";code:" << code;
  if (type != SDT_WORD) *s << ";type:" << FmtType();
  // A key field is spelled by "rq" and "ro" together, which Decode turns back into SDO_KEY.
  if (opt != SDO_OPTIONAL && opt != SDO_KEY) *s << ";opt:" << FmtOpt();
  if (fmt != SDF_NORMAL) *s << ";fmt:" << FmtFmt();
  if (IsWords()) {
    if (words != 1) *s << ";words:" << static_cast<int>(words);
    if (maxwords != 0) *s << ";maxwords:" << static_cast<int>(maxwords);
  }
  if (IsRequired()) *s << ";rq";
  if (IsReadOnly()) *s << ";ro";
  if (seq) *s << ";seq:" << seq;
  if (len) *s << ";len:" << static_cast<int>(len);
  if (preset.Length()) *s << ";pre:" << preset;
  if (values.Length()) *s << ";val:" << values;
  *s << ";;";
}

void SpecElem::Decode(StrRef* s, Error* e) {
  char* p = s->Text();
  char* end = p + s->Length();

  // Cuts the next ";"-separated piece at p and moves p past it.
  auto next = [&p, end]() {
    char* start = p;
    while (p < end && *p != ';') ++p;
    // The last piece may have no ";" to overwrite, so the text needs a NUL right after its end.
    if (p < end) *p++ = 0;
    return start;
  };

  tag.Set(next());
  bool rq = false, ro = false;
  while (p < end) {
    char* attr = next();
    // The second ";" of ";;" gives an empty piece, which ends the element: "Client;rq;;View;;"
    // stops here with p at "View".
    if (!*attr) break;
    // An attribute without a colon gets an empty value, which atoi reads as 0. A name not listed
    // below is skipped without an error.
    char* value = std::strchr(attr, ':');
    if (value)
      *value++ = 0;
    else
      value = attr + std::strlen(attr);

    if (!std::strcmp(attr, "words"))
      words = static_cast<signed char>(std::atoi(value));
    else if (!std::strcmp(attr, "maxwords"))
      maxwords = static_cast<signed char>(std::atoi(value));
    else if (!std::strcmp(attr, "code"))
      code = std::atoi(value);
    else if (!std::strcmp(attr, "len"))
      len = static_cast<short>(std::atoi(value));
    else if (!std::strcmp(attr, "seq"))
      seq = std::atoi(value);
    else if (!std::strcmp(attr, "type"))
      SetType(value, e);
    else if (!std::strcmp(attr, "opt"))
      SetOpt(value, e);
    else if (!std::strcmp(attr, "fmt"))
      SetFmt(value, nullptr);
    else if (!std::strcmp(attr, "pre"))
      preset.Set(value);
    else if (!std::strcmp(attr, "val"))
      values.Set(value);
    else if (!std::strcmp(attr, "rq"))
      rq = true;
    else if (!std::strcmp(attr, "ro"))
      ro = true;
    if (e && e->Test()) break;
  }
  s->Set(p, static_cast<int>(end - p));

  // The flags may come in any order, so they are weighed after the loop. They settle an option
  // left optional, and "ro" also turns "required" into a key field; other named options stand.
  if (opt == SDO_OPTIONAL) {
    if (rq && ro)
      opt = SDO_KEY;
    else if (rq)
      opt = SDO_REQUIRED;
    else if (ro)
      opt = SDO_ALWAYS;
  } else if (opt == SDO_REQUIRED && ro) {
    opt = SDO_KEY;
  }
}

// The result lives in the element and is overwritten by its next GetPreset call.
const StrPtr& SpecElem::GetPreset(const char* key) {
  presetResult.Clear();
  presetResult.Terminate();
  if (type != SDT_SELECT) {
    if (!key || !*key) presetResult.Set(&preset);
    return presetResult;
  }
  // A select preset is a comma-separated list of plain values and key/value pairs. With
  // "open,new/draft", no key gives "open", the key "new" gives "draft" and the key "old" gives an
  // empty result.
  const char* p = preset.Text();
  const char* end = p + preset.Length();
  const size_t keyLen = key ? std::strlen(key) : 0;
  while (p <= end) {
    const char* comma = static_cast<const char*>(std::memchr(p, ',', end - p));
    const char* itemEnd = comma ? comma : end;
    const char* slash = static_cast<const char*>(std::memchr(p, '/', itemEnd - p));
    if (!keyLen) {
      if (!slash) {
        presetResult.Set(p, static_cast<int>(itemEnd - p));
        break;
      }
    } else if (slash && static_cast<size_t>(slash - p) == keyLen && !std::memcmp(p, key, keyLen)) {
      presetResult.Set(slash + 1, static_cast<int>(itemEnd - slash - 1));
      break;
    }
    if (!comma) break;
    p = comma + 1;
  }
  return presetResult;
}

// An empty list of values allows anything. With "open/closed", a value "OPEN" becomes "open" and
// passes; "shut" gives 0 and stays as it was.
int SpecElem::CheckValue(StrBuf& value) const {
  if (type != SDT_SELECT || !values.Length()) return 1;
  const char* p = values.Text();
  const char* end = p + values.Length();
  StrBuf item;
  for (;;) {
    const char* slash = static_cast<const char*>(std::memchr(p, '/', end - p));
    const char* itemEnd = slash ? slash : end;
    item.Set(p, static_cast<int>(itemEnd - p));
    if (!StrPtr::CCompare(item.Text(), value.Text())) {
      value.Set(&item);
      return 1;
    }
    if (!slash) return 0;
    p = slash + 1;
  }
}

int SpecElem::Compare(const SpecElem& o) const {
  return tag == o.tag && code == o.code && type == o.type && opt == o.opt && words == o.words &&
                 values == o.values
             ? 0
             : 1;
}

Spec::Spec() : elems(new VarArray) {}

Spec::Spec(const char* encoded, const char* cmt, Error* e) : Spec() {
  SetComment(cmt);
  StrRef s(encoded ? encoded : "");
  Decode(&s, e);
}

Spec::~Spec() {
  for (int i = 0; i < elems->Count(); ++i) delete static_cast<SpecElem*>(elems->Get(i));
  delete elems;
}

SpecElem* Spec::Add(const StrPtr& t) {
  SpecElem* d = new SpecElem;
  d->tag.Set(t);
  // The count is read before Put, so it is the new element's position: 0 for the first.
  d->index = d->code = elems->Count();
  elems->Put(d);
  return d;
}

SpecElem* Spec::Get(int i) const { return static_cast<SpecElem*>(elems->Get(i)); }

int Spec::Count() const { return elems->Count(); }

// With duplicate tags the first element wins. A null e makes a miss silent.
SpecElem* Spec::Find(const StrPtr& t, Error* e) const {
  for (int i = 0; i < Count(); ++i)
    if (!Get(i)->tag.CCompare(t)) return Get(i);
  if (e) e->Set(MsgDb::FieldUnknown) << t;
  return nullptr;
}

SpecElem* Spec::Find(int c, Error* e) const {
  for (int i = 0; i < Count(); ++i)
    if (Get(i)->code == c) return Get(i);
  if (e) e->Set(MsgDb::FieldBadIndex);
  return nullptr;
}

void Spec::Encode(StrBuf* s) const {
  s->Clear();
  s->Terminate();
  for (int i = 0; i < Count(); ++i) Get(i)->Encode(s, i);
}

// Elements are appended to those already there. One that fails to decode stays in the list, and
// the text after it is not read.
void Spec::Decode(const StrPtr* s, Error* e) {
  Error local;
  if (!e) e = &local;
  if (e->Test() || !s->Length()) return;
  decoderBuffer.Set(s);
  StrRef rest(decoderBuffer.Text(), decoderBuffer.Length());
  while (rest.Length() && !e->Test()) {
    SpecElem* d = Add(StrRef("tag"));
    d->Decode(&rest, e);
  }
}

void Spec::Format(SpecData* data, StrBuf* s) {
  s->Set(&comment);
  for (int i = 0; i < Count(); ++i) {
    SpecElem* d = Get(i);
    const char* cmt = nullptr;
    StrPtr* v = data->GetLine(d, 0, &cmt);
    if (!v && d->opt != SDO_DEFAULT) continue;
    // Written only when something precedes the field, so an empty comment leaves no blank line at
    // the top.
    if (s->Length()) s->Append("\n");

    if (d->IsText()) {
      *s << d->tag << ":\n";
      if (v) StrOps::Indent(*s, *v);
    } else if (d->IsList()) {
      *s << d->tag << ":\n";
      for (int n = 0; v; v = data->GetLine(d, ++n, &cmt)) {
        *s << "\t" << *v;
        if (cmt) *s << "\t# " << cmt;
        *s << "\n";
        // Cleared in case the next GetLine leaves cmt alone, or this comment would be repeated on
        // the next line.
        cmt = nullptr;
      }
    } else {
      *s << d->tag << ":";
      if (v) *s << "\t" << *v;
      if (cmt) *s << "\t# " << cmt;
      *s << "\n";
    }
  }
}

void Spec::Format(SpecData* data, StrDict* dict) {
  for (int i = 0; i < Count(); ++i) {
    SpecElem* d = Get(i);
    const char* cmt = nullptr;
    if (d->IsList()) {
      StrPtr* v;
      // Numbering starts at 0 and stops at the first missing value.
      for (int n = 0; (v = data->GetLine(d, n, &cmt)); ++n) dict->SetVar(d->tag, n, *v);
    } else if (StrPtr* v = data->GetLine(d, 0, &cmt)) {
      dict->SetVar(d->tag.Text(), *v);
    }
  }
}

/*
 * Turns one type's definition into the rows of a form and rebuilds a definition from the edited
 * rows. Two specs are in play: the manager's own, which describes the form itself, and the
 * target's template inside EditSpecData, whose fields are the form's contents. On output Load
 * decodes the template and Get hands it out row by row; on the way back Set fills a template,
 * Validate compares it with the built-in definition and Save stores it. The target is fixed at
 * construction, so the names passed to Load and Delete are ignored.
 */
#include "server/dm/dmspecedit.h"

#include <cstdlib>
#include <cstring>

#include "server/dm/dmspectemplate.h"
#include "support/error.h"
#include "support/msgdm.h"
#include "support/spec.h"
#include "support/strdict.h"

namespace {

// Field codes of the "spec" and "specw" forms.
enum {
  kFields = 351,
  kWords = 352,
  kFormats = 353,
  kValues = 354,
  kPresets = 355,
  kComments = 356,
  kRequired = 357,
  kReadonly = 358,
  // Every auxiliary field of a kind carries the same code, this one or kAuxPreset, so the code
  // tells only the kind and OwnerOf has to take the field from the tag.
  kAuxValues = 359,
  kAuxPreset = 360,
  kMaxWords = 361,  // not on either form; answered for site forms that add it
};

const char kValuesPrefix[] = "Values-";
const char kPresetPrefix[] = "Preset-";

// Codes above this are outside the checked ranges of every type.
constexpr int kUncheckedCodes = 9999;

}  // namespace

EditSpecData::EditSpecData(DmContext* dm, const SpecType& target, const StrPtr& targetComment,
                           Spec* formSpec, Error* e)
    : tmpl(new DmSpecTemplate(dm, StrRef(target.name), StrRef(target.specDef), targetComment, e)),
      formSpec(formSpec) {}

// Defined here because the header only declares DmSpecTemplate, and unique_ptr needs the complete
// type to delete it.
EditSpecData::~EditSpecData() = default;

// Counts matches from 0 and returns null past the last one, which is how Get ends a list. If field
// A is rejected and B and C match, n = 1 passes over B and returns C.
template <typename Want>
SpecElem* EditSpecData::Nth(int n, Want want) const {
  for (int i = 0; i < tmpl->Count(); ++i) {
    SpecElem* f = tmpl->Get(i);
    if (want(*f) && n-- == 0) return f;
  }
  return nullptr;
}

// Called for a Fields row by both Get and Set, so the same field may come by more than once and a
// tag already on the form is left as it is. A select field Status gains Values-Status and
// Preset-Status, a field of another type just the Preset one.
void EditSpecData::AddFieldTags(const SpecElem& field) {
  StrBuf tag;
  if (field.type == SDT_SELECT) {
    tag << kValuesPrefix << field.tag;
    if (!formSpec->Find(tag)) {
      SpecElem* aux = formSpec->Add(tag);
      aux->code = kAuxValues;
      aux->len = 64;
    }
  }
  tag.Clear();
  tag << kPresetPrefix << field.tag;
  if (!formSpec->Find(tag)) {
    SpecElem* aux = formSpec->Add(tag);
    aux->code = kAuxPreset;
    aux->len = field.len;
    aux->type = field.IsText() ? SDT_LINE : field.type;
  }
}

// Preset-Status leads to Status. The prefix match is case-sensitive, and a tag without the prefix
// is looked up whole.
SpecElem* EditSpecData::OwnerOf(const SpecElem& aux, Error* e) {
  const char* prefix = aux.code == kAuxValues ? kValuesPrefix : kPresetPrefix;
  const int n = static_cast<int>(std::strlen(prefix));
  const char* t = aux.tag.Text();
  return tmpl->Find(StrRef(std::strncmp(t, prefix, n) ? t : t + n), e);
}

// x is the row within the list, and a return of 0 ends the list. The pointers put in wv refer to
// the words buffers, so they hold only until the next call, and wv needs room for five words and
// the closing null. The auxiliary codes end in the default case and so yield no rows.
int EditSpecData::Get(SpecElem* sd, int x, char** wv, char**) {
  SpecElem* f = nullptr;
  int n = 0;
  switch (sd->code) {
    case kFields:
      if (!(f = Nth(x, [](const SpecElem&) { return true; }))) return 0;
      AddFieldTags(*f);
      words[0].Clear();
      words[0] << f->code;
      words[1] = f->tag;
      words[2] = f->FmtType();
      words[3].Clear();
      words[3] << static_cast<int>(f->len);
      words[4] = f->FmtOpt();
      n = 5;
      break;
    case kWords:
      if (!(f = Nth(x, [](const SpecElem& s) { return s.words != 1; }))) return 0;
      words[0] = f->tag;
      words[1].Clear();
      words[1] << static_cast<int>(f->words);
      n = 2;
      break;
    case kFormats:
      if (!(f = Nth(x, [](const SpecElem& s) { return s.seq || s.fmt != SDF_NORMAL; }))) return 0;
      words[0] = f->tag;
      words[1].Clear();
      words[1] << f->seq;
      words[2] = f->FmtFmt();
      n = 3;
      break;
    case kValues:
      if (!(f = Nth(x, [](const SpecElem& s) { return s.values.Length() > 0; }))) return 0;
      words[0] = f->tag;
      words[1] = f->values;
      n = 2;
      break;
    case kPresets:
      if (!(f = Nth(x, [](const SpecElem& s) { return s.preset.Length() > 0; }))) return 0;
      words[0] = f->tag;
      words[1] = f->preset;
      n = 2;
      break;
    case kComments:
      // The comment is a single value, so every row after 0 ends the list, as does an empty
      // comment.
      if (x || !tmpl->GetComment().Length()) return 0;
      words[0] = tmpl->GetComment();
      n = 1;
      break;
    case kRequired:
      if (!(f = Nth(x, [](const SpecElem& s) { return s.IsRequired(); }))) return 0;
      words[0] = f->tag;
      n = 1;
      break;
    case kReadonly:
      if (!(f = Nth(x, [](const SpecElem& s) { return s.IsReadOnly(); }))) return 0;
      words[0] = f->tag;
      n = 1;
      break;
    case kMaxWords:
      if (!(f = Nth(x, [](const SpecElem& s) { return s.maxwords > 1; }))) return 0;
      words[0] = f->tag;
      words[1].Clear();
      words[1] << static_cast<int>(f->maxwords);
      n = 2;
      break;
    default:
      return 0;
  }
  for (int i = 0; i < n; ++i) wv[i] = words[i].Text();
  wv[n] = nullptr;
  return 1;
}

// A Fields row creates its field while the other rows look theirs up by tag, so the Fields rows
// must be parsed first.
void EditSpecData::Set(SpecElem* sd, int, char** wv, Error* e) {
  SpecElem* f = nullptr;
  switch (sd->code) {
    case kFields:
      f = tmpl->Add(StrRef(wv[1]));
      f->code = std::atoi(wv[0]);
      f->SetType(wv[2], e);
      f->len = static_cast<short>(std::atoi(wv[3]));
      f->SetOpt(wv[4], e);
      AddFieldTags(*f);
      return;
    case kWords:
      if ((f = tmpl->Find(StrRef(wv[0]), e))) f->words = static_cast<signed char>(std::atoi(wv[1]));
      return;
    case kFormats:
      if (!(f = tmpl->Find(StrRef(wv[0]), e))) return;
      f->seq = std::atoi(wv[1]);
      f->SetFmt(wv[2], e);
      return;
    case kValues:
      if ((f = tmpl->Find(StrRef(wv[0]), e))) f->values = wv[1];
      return;
    case kAuxValues:
      if ((f = OwnerOf(*sd, e))) f->values = wv[0];
      return;
    case kPresets:
    case kAuxPreset:
      if (!(f = sd->code == kPresets ? tmpl->Find(StrRef(wv[0]), e) : OwnerOf(*sd, e))) return;
      // Judges by the word count set so far, so the Words rows must come before the presets: after
      // the row "View 2" a preset for View is refused.
      if (f->words != 1)
        e->Set(MsgDm::MultiWordDefault) << f->tag;
      else
        f->preset = sd->code == kPresets ? wv[1] : wv[0];
      return;
    case kComments:
      tmpl->SetCommentText(StrRef(wv[0]));
      return;
    case kMaxWords:
      if ((f = tmpl->Find(StrRef(wv[0]), e)))
        f->maxwords = static_cast<signed char>(std::atoi(wv[1]));
      return;
    default:
      // Required and Readonly follow from the setting kinds.
      return;
  }
}

// An unknown target name leaves target null with the error in e. NewData then returns null, and
// Validate, Save, Delete and ExtraTags need a target, so a manager that failed here must not be
// driven further.
EditSpecMgr::EditSpecMgr(DmContext* dm, DmCaller* caller, DmSpecMsg* msg, int wide,
                         const StrPtr& targetName, Error* e)
    : DmSpecMgr(dm, caller, msg, wide ? kSpecTypeSpecW : kSpecTypeSpec, e), target(nullptr) {
  if (e->Test()) return;
  target = LookupSpecTypeByName(targetName, e);
  if (target) DmFormatSpecComment(msg, *target, targetComment, e);
}

SpecData* EditSpecMgr::NewData(int, int, Error* e) {
  if (!target) return nullptr;
  return new EditSpecData(dm, *target, targetComment, GetSpec(), e);
}

void EditSpecMgr::Load(const StrPtr&, SpecData* data, Error* e) {
  static_cast<EditSpecData*>(data)->Template().Decode(e);
}

// Works in two passes, since a built-in field that was dropped cannot be met while walking the
// edited fields. The measure is the type's built-in definition, not the one stored for the site.
// The first error ends both passes.
void EditSpecMgr::Validate(SpecData* data, Error* e) {
  DmSpecTemplate& t = static_cast<EditSpecData*>(data)->Template();
  Spec builtin(target->specDef, targetComment.Text(), e);
  if (e->Test()) return;
  const int lastBuiltin = target->lastBuiltinCode;

  for (int i = 0; i < t.Count() && !e->Test(); ++i) {
    const SpecElem& f = *t.Get(i);
    const SpecElem* sameCode = nullptr;
    const SpecElem* sameTag = nullptr;
    // Looking only at earlier fields reports a clashing pair once, on its later field. Tags that
    // differ just in case clash too, and a shared code is reported ahead of a shared tag.
    for (int j = 0; j < i; ++j) {
      const SpecElem& g = *t.Get(j);
      if (!sameCode && g.code == f.code) sameCode = &g;
      if (!sameTag && !g.tag.CCompare(f.tag)) sameTag = &g;
    }
    if (sameCode) {
      e->Set(MsgDm::SameCode) << f.tag << sameCode->tag;
    } else if (sameTag) {
      e->Set(MsgDm::SameTag) << f.code << sameTag->code;
    } else if (f.code > lastBuiltin || builtin.Find(f.code)) {
      // Both site fields and known built-in ones get here, but only a site field must have a
      // preset when its option is neither optional nor required.
      const bool site = f.code > lastBuiltin;
      if (std::strchr(f.preset.Text(), ';')) {
        e->Set(MsgDm::SemiInDefault) << f.tag;
      } else if (site && f.opt != SDO_OPTIONAL && f.opt != SDO_REQUIRED && !f.preset.Length()) {
        e->Set(MsgDm::NoDefault) << f.tag << f.FmtOpt();
      } else if (f.code < target->firstCode ||
                 (f.code > target->lastCode && f.code <= kUncheckedCodes)) {
        // With firstCode 700 and lastCode 799, a site field coded 850 is refused, while 10000 lies
        // above kUncheckedCodes and passes.
        e->Set(MsgDm::LameCodes) << target->firstCode << target->lastCode << target->name;
      }
    } else {
      // The code lies in the built-in range but the type does not define it. With lastBuiltinCode
      // 760 and built-in codes 751 to 756, 758 ends here, while 761 counts as a site field.
      e->Set(MsgDm::ProtectedCodes) << f.code;
    }
  }

  // Built-in fields may be neither changed nor dropped.
  for (int i = 0; i < builtin.Count() && !e->Test(); ++i) {
    const SpecElem& b = *builtin.Get(i);
    if (b.code > lastBuiltin) continue;
    // Matched by code, so a built-in field that keeps its tag but gets another code counts as
    // dropped.
    const SpecElem* f = t.Find(b.code);
    if (!f || f->Compare(b)) e->Set(MsgDm::ProtectedCodes) << b.code;
  }
  SetName(StrRef(target->name));
}

// An unchanged definition returns 0, which keeps it out of the spec depot. Failure is tested
// before the outcome message is set, because both travel in e.
int EditSpecMgr::Save(SpecData* data, Error* e) {
  int written = static_cast<EditSpecData*>(data)->Template().Store(e);
  if (e->Test()) return 0;
  e->Set(written ? MsgDm::SpecSave : MsgDm::SpecNoChange) << target->name;
  return written;
}

// Builds its own template, as a delete has no form data to work from. A type without a site
// definition gets the not-defined message and 0; after Remove the built-in definition is in effect
// again.
int EditSpecMgr::Delete(const StrPtr&, int, Error* e) {
  DmSpecTemplate stored(dm, StrRef(target->name), StrRef(target->specDef), targetComment, e);
  if (e->Test()) return 0;
  if (!stored.Customised()) {
    e->Set(MsgDm::SpecNotDefined) << target->name;
    return 0;
  }
  stored.Remove(e);
  if (e->Test()) return 0;
  e->Set(MsgDm::SpecDeleted) << target->name;
  return 1;
}

void EditSpecMgr::ExtraTags(StrDict* tags) {
  const char* tag = nullptr;
  const char* kind = nullptr;
  if (!std::strcmp(target->name, "user")) {
    tag = "passwordChange";
    kind = "date";
  } else if (!std::strcmp(target->name, "stream")) {
    tag = "firmerThanParent";
    kind = "word";
  }
  if (!tag) return;
  tags->SetVar("extraTag", 0, StrRef(tag));
  tags->SetVar("extraTagType", 0, StrRef(kind));
}

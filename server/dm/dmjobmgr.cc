/*
 * Turns stored job rows into editable forms and back, and carries fixes into the jobs they name.
 * An edit travels in one JobSpecData: Load fills its body, Validate compares that body with the
 * stored one and sets jobRow, oldBody, changed and numberIt, and Save relies on those results, so
 * Validate must run first. Presets are expanded through JobDict, whose "old" is reset before a
 * field is stamped. Save and FixJob write copies that DmxBody::Differ has cut down to the
 * differing rows. FixJob skips the form checks and leaves records in touched, which NextTouched
 * hands out.
 */
#include "server/dm/dmjobmgr.h"

#include <cstring>

#include "server/db/dbpipe.h"
#include "server/db/dbpipefilter.h"
#include "server/db/dbquery.h"
#include "server/db/dbtableinfo.h"
#include "server/db/dbtables.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmspectemplate.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmttext.h"
#include "support/datetime.h"
#include "support/error.h"
#include "support/msgdm.h"
#include "support/spec.h"
#include "support/strops.h"

namespace {

const char kBlankText[] = "<enter description here>";
const char kNewJob[] = "new";
const char kReservedName[] = "job";
const char kJobCounter[] = "job";
const char kSame[] = "same";
const char kDefaultFixStatus[] = "closed";
const char kFixPresetKey[] = "fix";

// The part of the description db.job keeps.
constexpr int kJobDescHead = 31;
// Characters of a description on a job list line.
constexpr int kListDescLength = 32;

void FmtNow(StrBuf& out, int day) {
  char buf[DateTimeBufSize];
  DateTime now(DateTime::Now());
  if (day)
    now.FmtDay(buf);
  else
    now.Fmt(buf);
  out.Set(buf);
}

// The change's status word in a touch record.
const char* ChangeStatusWord(int status) {
  // The range test must come before the lookup: 7 or -1 then gives "invalid", as 3 does from the
  // table.
  static const char* const words[] = {"pending", "submitted", "pending", "invalid",
                                      "pending", "submitted", "pending"};
  return status >= 0 && status <= 6 ? words[status] : "invalid";
}

const char* ActionWord(int action) {
  switch (action) {
    case JobMgr::FixAdded: return "added";
    case JobMgr::FixDeleted: return "deleted";
    default: return "submitted";
  }
}

// Old row form status values.
const char* OldStatusWord(int status) {
  switch (status) {
    case 0: return "open";
    case 1: return "closed";
    case 2: return "suspended";
    default: return "invalid";
  }
}

// Accepts the placeholder with or without one final newline. It is 24 characters long, so length
// 24 or 25 can match, and 25 only when the last character is that newline.
bool IsBlank(const StrPtr& text) {
  const int n = static_cast<int>(std::strlen(kBlankText));
  if (text.Length() == n) return !std::strcmp(text.Text(), kBlankText);
  return text.Length() == n + 1 && !std::strncmp(text.Text(), kBlankText, n) &&
         text.Text()[n] == '\n';
}

// A stored value as the form shows it: dates as date and time.
StrBuf Shown(const SpecElem* field, const StrPtr& stored) {
  if (field->type != SDT_DATE) return StrBuf(stored);
  int seconds = static_cast<int>(StrPtr::Atoi64(stored.Text()));
  return StrBuf(DmtFmtDate(&seconds));
}

}  // namespace

// --- DmxBody ---

DmxBody::DmxBody(DmContext* dm) : dm(dm), rows(dm->Tables()->Info(kDmtTabBodtext)->schema) {
  // BTkey is not part of the order, so a row typed into a form, which has no key yet, equals a
  // stored row with the same attribute, bulk flag and text. Differ depends on this.
  order.SetOrder(rows, "BTattr,BTbulk,BTtext");
}

// n counts down on matching rows alone: with codes 101, 105, 105 and n = 1 the second 105 is
// returned. The pointer leads into rows, so treat it as stale once rows are added, sorted or
// cleared.
DmrBodText* DmxBody::Find(int code, int n) const {
  for (int i = 0; i < rows.Count(); ++i) {
    DmrBodText* r = reinterpret_cast<DmrBodText*>(rows.Get(i));
    if (r->BTattr == code && n-- == 0) return r;
  }
  return nullptr;
}

const StrPtr* DmxBody::Value(const SpecElem* field) const {
  DmrBodText* r = field ? Find(field->code, 0) : nullptr;
  return r ? &r->BTtext : nullptr;
}

// A null e makes this a plain test, which Load and UpgradeJob use to recognise a body without a
// job field.
DmrBodText* DmxBody::FindField(const SpecElem* field, Error* e) const {
  DmrBodText* r = field ? Find(field->code, 0) : nullptr;
  if (!r && e && field) e->Set(MsgDm::FieldMissing) << field->tag;
  return r;
}

// A date that does not parse leaves an error and adds no row. BTkey stays unset here; Save fills
// it in for the whole body.
void DmxBody::Add(const SpecElem* field, const StrPtr& text, Error* e) {
  DmrBodText row;
  row.BTattr = field->code;
  row.BTbulk = field->type == SDT_BULK;
  if (field->type == SDT_DATE) {
    int seconds = 0;
    DmtScanDate(seconds, text, e);
    if (e->Test()) return;
    row.BTtext = DmtFmtPaddedNum(&seconds);
  } else {
    row.BTtext = text;
  }
  rows.Add(CRec(&row));
}

// Touches the first row alone, so a field with several rows keeps the others; a field without a
// row gains one.
void DmxBody::Replace(const SpecElem* field, const StrPtr& text, Error* e) {
  DmrBodText* r = Find(field->code, 0);
  if (!r) {
    Add(field, text, e);
    return;
  }
  // Converted aside so a bad date leaves the row as it was.
  DmxBody one(dm);
  one.Add(field, text, e);
  if (!e->Test()) r->BTtext = one.Row(0).BTtext;
}

// Bypasses Add because the text is already in stored form: a date here is padded seconds, which
// Add would try to parse as form text.
void DmxBody::Restore(const DmrBodText& stored) {
  DmrBodText* r = Find(stored.BTattr, 0);
  if (r)
    r->BTtext = stored.BTtext;
  else
    rows.Add(CRec(&stored));
}

void DmxBody::CopyFrom(const DmxBody& other) { rows.AddAll(other.rows); }

// Sorts this body but not the other. What remains is the work for Save: if a status went from
// "open" to "closed", this body keeps the "closed" row and other keeps the "open" row. A changed
// field shows up on both sides, an added or dropped one on a single side.
int DmxBody::Differ(DmxBody& other) {
  rows.Sort(order);
  rows.Subtract(&other.rows, order);
  return rows.Count() || other.rows.Count();
}

void DmxBody::Load(const StrPtr& job, Error* e) {
  rows.Clear();
  dm->GetJobText(job, rows, e);
}

void DmxBody::Save(const StrPtr& job, DmxBody& old, Error* e) {
  for (int i = 0; i < rows.Count(); ++i)
    reinterpret_cast<DmrBodText*>(rows.Get(i))->BTkey = job;
  // The index walk pairs old and new text by attribute.
  rows.Sort(order);
  old.rows.Sort(order);
  dm->PutJobText(old.rows, rows, e);
}

// wv[0] points into the member value, so the text lasts only until the next Get on this body.
int DmxBody::Get(SpecElem* sd, int x, char** wv, char**) {
  DmrBodText* r = Find(sd->code, x);
  if (!r) return 0;
  if (sd->type == SDT_DATE) {
    int seconds = static_cast<int>(StrPtr::Atoi64(r->BTtext.Text()));
    value = DmtFmtDate(&seconds);
  } else {
    value = r->BTtext;
  }
  wv[0] = value.Text();
  wv[1] = nullptr;
  return 1;
}

// Appends without using the index, so values must arrive in order. A null word is stored as empty
// text.
void DmxBody::Set(SpecElem* sd, int, char** wv, Error* e) {
  Add(sd, StrRef(wv[0] ? wv[0] : ""), e);
}

// --- JobDict ---

JobDict::JobDict(const StrPtr& u, const StrPtr* a) : user(u), newline("\n") {
  if (a) action = *a;
  // The clock is read at construction, so fields stamped later through the same dictionary carry
  // one time.
  FmtNow(now, 0);
  FmtNow(day, 1);
  blank << kBlankText << "\n";
}

void JobDict::SetOld(const StrPtr* o) {
  if (o)
    old = *o;
  else
    old.Clear();
}

// Unknown names get an empty string, not null, so a misspelt reference in a preset expands to
// nothing without an error here. The result points to a member, so "old" follows the latest
// SetOld.
StrPtr* JobDict::VGetVar(const StrPtr& var) {
  const char* v = var.Text();
  if (!std::strcmp(v, "n")) return &newline;
  if (!std::strcmp(v, "blank") || !std::strcmp(v, "$blank")) return &blank;
  if (!std::strcmp(v, "user") || !std::strcmp(v, "$user")) return &user;
  if (!std::strcmp(v, "date") || !std::strcmp(v, "$now")) return &now;
  if (!std::strcmp(v, "day")) return &day;
  if (!std::strcmp(v, "old")) return &old;
  if (!std::strcmp(v, "action")) return &action;
  empty.Clear();
  return &empty;
}

// "$user" is replaced whole by the user name, while "%user% %day%" goes through Expand with this
// dictionary as its source.
void JobDict::ExpandPreset(const StrPtr& preset, StrBuf& out) {
  out.Clear();
  out.Terminate();
  if (preset.Length() && preset.Text()[0] == '$') {
    out = *VGetVar(preset);
    return;
  }
  StrOps::Expand(out, preset, *this);
}

// --- JobSpecData ---

JobSpecData::JobSpecData(DmContext* dm, int f)
    : newBody(dm), oldBody(dm), force(f), changed(f), numberIt(0), exists(0) {}

// --- JobMgr ---

JobMgr::JobMgr(DmContext* dm, DmCaller* caller, DmSpecMsg* msg, Error* e)
    : DmSpecMgr(dm, caller, msg, kSpecTypeJob, e),
      jobField(nullptr),
      status(nullptr),
      user(nullptr),
      date(nullptr),
      description(nullptr),
      touchCursor(0) {
  if (e->Test()) return;
  Spec* s = GetSpec();
  // The job field alone is mandatory. The other four pointers may be null, and the code that uses
  // them allows for it.
  jobField = s->Find(kJobFieldJob);
  status = s->Find(kJobFieldStatus);
  user = s->Find(kJobFieldUser);
  date = s->Find(kJobFieldDate);
  description = s->Find(kJobFieldDescription);
  if (!jobField) e->Set(MsgDm::BadJobTemplate);
}

JobMgr::~JobMgr() = default;

SpecData* JobMgr::NewData(int force, int, Error*) { return new JobSpecData(dm, force); }

// The body starts in one of three ways: a stored job brings its saved fields, an unknown name
// becomes the job field of a fresh form, and an empty name becomes "new", which Validate takes as
// a request for a number. Mode 0 of GetJob keeps a missing job from being an error.
void JobMgr::Load(const StrPtr& name, SpecData* data, Error* e) {
  JobSpecData& d = *static_cast<JobSpecData*>(data);
  d.exists = 0;
  if (name.Length()) {
    if (dm->GetJob(name, d.jobRow, 0, e)) {
      d.exists = 1;
      d.newBody.Load(d.jobRow.JOjob, e);
    } else if (!e->Test()) {
      d.newBody.Add(jobField, name, e);
    }
  } else {
    d.newBody.Add(jobField, StrRef(kNewJob), e);
  }
  if (e->Test()) return;
  // A job still in the old row form has no body row for the job field and must pass through
  // UpgradeJob before it can be edited.
  if (!d.newBody.FindField(jobField, nullptr)) {
    e->Set(MsgDm::NeedJobUpgrade);
    return;
  }
  if (d.exists) return;

  // A stored job has returned above with its own values, so presets fill fresh forms only.
  // Expansion errors are collected apart and reported as one BadJobPresets.
  JobDict presets(CommandUser(), nullptr);
  Error expand;
  StampPresets(d.newBody, presets, &expand, [this](const SpecElem* f) {
    return f != jobField && (f->opt == SDO_DEFAULT || f->opt == SDO_REQUIRED);
  });
  if (expand.Test()) e->Set(MsgDm::BadJobPresets);
}

// Settles what Save will do: it resolves the name, finds out whether anything changed, then
// applies the field rules in spec order. Stamping comes after the comparison, so a freshly stamped
// date does not by itself make the form count as changed.
void JobMgr::Validate(SpecData* data, Error* e) {
  JobSpecData& d = *static_cast<JobSpecData*>(data);
  DmrBodText* jobRow = d.newBody.FindField(jobField, e);
  if (!jobRow) {
    e->Set(MsgDm::JobNameMissing);
    return;
  }
  StrBuf name(jobRow->BTtext);
  if (!name.SCompare(StrRef(kReservedName))) {
    e->Set(MsgDm::JobNameJob);
    return;
  }

  DmxBody newOnly(dm), oldOnly(dm);
  // The final name is not known yet; JOjob stays empty until Save draws a number.
  if (name == StrRef(kNewJob)) {
    d.changed = 1;
    d.numberIt = 1;
    d.jobRow.JOjob.Clear();
  } else if (!dm->GetJob(name, d.jobRow, 0, e)) {
    if (e->Test()) return;
    // The failed lookup has left the checked name in jobRow, and Save uses it as the key of the
    // new job.
    d.changed = 1;
  } else {
    d.exists = 1;
    d.oldBody.Load(d.jobRow.JOjob, e);
    if (e->Test()) return;
    // Differ strips shared rows, so it works on copies while newBody stays whole for saving. From
    // here on the two copies hold just the changed fields; for a new job both are empty.
    newOnly.CopyFrom(d.newBody);
    oldOnly.CopyFrom(d.oldBody);
    if (newOnly.Differ(oldOnly)) d.changed = 1;
  }

  const StrRef actionText(d.exists ? "edited" : "created");
  JobDict presets(CommandUser(), &actionText);
  Error expand;
  Spec* s = GetSpec();
  for (int i = 0; i < s->Count() && !expand.Test(); ++i) {
    SpecElem* f = s->Get(i);
    const bool checked = !f->IsText();
    // For a "once" field of an existing job, a new value is refused. A row found in oldOnly alone
    // means the form dropped the field, and the stored row is put back.
    if (!d.force && checked && f->opt == SDO_ONCE && d.exists) {
      DmrBodText* was = oldOnly.Find(f->code, 0);
      DmrBodText* now = newOnly.Find(f->code, 0);
      if (was && now && was->BTtext != now->BTtext) {
        e->Set(MsgDm::JobFieldReadOnly) << f->tag << Shown(f, was->BTtext);
        return;
      }
      if (was) d.newBody.Restore(*was);
    }
    // A typed change to an "always" field is refused as well, but a dropped one needs no restoring
    // because the stamp below fills it again.
    if (!d.force && checked && f->opt == SDO_ALWAYS && d.changed) {
      DmrBodText* was = oldOnly.Find(f->code, 0);
      DmrBodText* now = newOnly.Find(f->code, 0);
      if (was && now && was->BTtext != now->BTtext) {
        e->Set(MsgDm::JobFieldAlways) << f->tag << Shown(f, was->BTtext);
        return;
      }
    }
    if (!d.force && checked &&
        ((f->opt == SDO_ALWAYS && d.changed) || (f->opt == SDO_ONCE && !d.exists))) {
      StampPreset(d.newBody, presets, f, &expand);
    }
    // This check holds for forced saves too, unlike the rules above: a field whose preset is the
    // placeholder must have been filled in, unless it is optional.
    if (f->opt != SDO_OPTIONAL && f->preset == StrRef("$blank")) {
      const StrPtr* v = d.newBody.Value(f);
      if (v && IsBlank(*v)) {
        e->Set(MsgDm::JobDescMissing) << f->tag;
        return;
      }
    }
  }
  if (expand.Test()) {
    e->Set(MsgDm::BadJobPresets);
    return;
  }
  SetName(d.jobRow.JOjob);
}

int JobMgr::Save(SpecData* data, Error* e) {
  JobSpecData& d = *static_cast<JobSpecData*>(data);
  if (d.numberIt) {
    StrBuf candidate;
    DmrJob probe;
    // Draws numbers until one gives a name no job has, since such a name may already have been
    // typed by hand. GetJob also returns 0 on failure, so the test after the loop tells a free
    // name from an error.
    for (;;) {
      int n = dm->NextCounter(StrRef(kJobCounter), 0, e);
      if (e->Test()) return 0;
      DmtFmtPrefixedNum(candidate, kReservedName, n);
      if (!dm->GetJob(candidate, probe, 0, e)) break;
    }
    if (e->Test()) return 0;
    d.jobRow.JOjob = candidate;
    // The form still says "new" here, and the body must carry the real name before it is stored.
    d.newBody.Replace(jobField, candidate, e);
    if (e->Test()) return 0;
  }

  // A description of 40 characters leaves its first 31 in the row, one of 10 is kept whole, and a
  // missing one leaves the column empty. The full text lives in the body.
  const StrPtr* desc = d.newBody.Value(description);
  d.jobRow.JOdesc.Clear();
  if (desc)
    d.jobRow.JOdesc.Set(desc->Text(), desc->Length() < kJobDescHead ? desc->Length() : kJobDescHead);

  // A forced save starts with changed set, so it passes this point even with an identical form.
  if (!d.changed) {
    e->Set(MsgDm::JobNoChange) << d.jobRow.JOjob;
    return 0;
  }

  // Locks together, before the first write, the three tables that PutJob and PutJobText go on to
  // use.
  DbQuery q(dm->Tables());
  q.GetDb(kDmtTabJob, 2);
  q.GetDb(kDmtTabBodtext, 2);
  q.GetDb(kDmtTabIxtext, 2);
  if (!q.LockAll(e)) return 0;

  if (!d.force) {
    // "$now" dates are stamped at the moment of saving.
    JobDict presets(CommandUser(), nullptr);
    Error expand;
    // The second stamping is limited to dates because Validate has already stamped the rest:
    // expanding a "%old%" preset again would build on its own result.
    const int created = !d.exists;
    StampPresets(d.newBody, presets, &expand, [created](const SpecElem* f) {
      return f->type == SDT_DATE && (f->opt == SDO_ALWAYS || (f->opt == SDO_ONCE && created));
    });
    if (expand.Test()) {
      e->Set(MsgDm::BadJobPresets);
      return 0;
    }
  }

  dm->PutJob(d.jobRow, 1, e);
  if (e->Test()) return 0;
  // Unchanged fields drop out of both copies and are neither rewritten nor re-indexed. A new job
  // has an empty oldBody, so its whole body is written.
  DmxBody writes(dm), deletes(dm);
  writes.CopyFrom(d.newBody);
  deletes.CopyFrom(d.oldBody);
  if (writes.Differ(deletes)) writes.Save(d.jobRow.JOjob, deletes, e);
  if (e->Test()) return 0;

  e->Set(MsgDm::JobSave) << d.jobRow.JOjob;
  SetName(d.jobRow.JOjob);
  return 1;
}

// Mode 1 also puts NoSuchJob in e, so a missing job gives the caller an error besides the 0.
int JobMgr::Exists(const StrPtr& name, Error* e) {
  DmrJob row;
  return dm->GetJob(name, row, 1, e);
}

int JobMgr::Delete(const StrPtr& name, int, Error* e) {
  DmrJob row;
  if (!dm->GetJob(name, row, 1, e)) return 0;

  DbQuery q(dm->Tables());
  q.GetDb(kDmtTabJob, 2);
  q.GetDb(kDmtTabFix, 2);
  q.GetDb(kDmtTabFixrev, 2);
  q.GetDb(kDmtTabBodtext, 2);
  q.GetDb(kDmtTabIxtext, 2);
  if (!q.LockAll(e)) return 0;

  // Counts the job's fixes under the lock just taken, so the check and the removal see the same
  // fix table. One fix is enough to refuse the delete.
  DmrFix probe;
  probe.FXjob = row.JOjob;
  DbPipeProbe fixes(dm->Tables()->Info(kDmtTabFix)->schema, new DbPipeDb(&q, kDmtTabFix),
                    "FXjob", CRec(&probe));
  int count = 0;
  DmrFix fix;
  while (fixes.Fetch(Rec(&fix), e)) ++count;
  if (e->Test()) return 0;
  if (count) {
    e->Set(MsgDm::JobDeleteHasFix) << row.JOjob << count;
    return 0;
  }

  // Saving an empty body over the stored one removes its rows and index words. The job row goes
  // last, so an earlier failure leaves the job still there to find.
  DmxBody stored(dm), none(dm);
  stored.Load(row.JOjob, e);
  if (!e->Test()) none.Save(row.JOjob, stored, e);
  if (!e->Test()) dm->DeleteJob(row, e);
  if (e->Test()) return 0;
  e->Set(MsgDm::JobDelete) << row.JOjob;
  return 1;
}

// SetOld must precede the expansion, or "%old%" would give the value of the field stamped before.
// Replace reads the result as form text, so the preset of a date field has to expand to a date.
void JobMgr::StampPreset(DmxBody& body, JobDict& presets, SpecElem* field, Error* e) {
  StrBuf value;
  presets.SetOld(body.Value(field));
  presets.ExpandPreset(field->GetPreset(), value);
  body.Replace(field, value, e);
}

void JobMgr::StampPresets(DmxBody& body, JobDict& presets, Error* e,
                          const std::function<bool(const SpecElem*)>& which) {
  Spec* s = GetSpec();
  for (int i = 0; i < s->Count() && !e->Test(); ++i)
    if (which(s->Get(i))) StampPreset(body, presets, s->Get(i), e);
}

// --- Fixes ---

void JobMgr::Format(DmxBody& body, StrBuf& out) {
  out.Clear();
  GetSpec()->Format(&body, &out);
}

// Sets the status first, stamps the "always" fields over the result, takes the form text for the
// touch record and then stores the changed rows. An error on the way returns before the record is
// kept.
void JobMgr::FixJob(int action, const StrPtr& job, int change, int changeStatus,
                    const StrPtr& fixStatus, Error* e) {
  DmxBody body(dm), before(dm);
  body.Load(job, e);
  if (e->Test()) return;
  before.CopyFrom(body);

  DbQuery q(dm->Tables());
  q.GetDb(kDmtTabJob, 2);
  q.GetDb(kDmtTabBodtext, 2);
  q.GetDb(kDmtTabIxtext, 2);
  if (!q.LockAll(e)) return;

  // Submitting logs the job here; PutFix and DeleteFix do their own logging.
  if (action == FixSubmitted) {
    DmrJob row;
    row.JOjob = job;
    dm->LogJob(row);
  }
  // Adding a fix to a pending change (status 0) leaves the job's status alone until the change is
  // submitted; adding it to a submitted one (status 1) sets it at once. Deleting a fix does not
  // set it back, and "same" keeps the current value.
  if (status && fixStatus != StrRef(kSame) &&
      (action == FixSubmitted || (action == FixAdded && (changeStatus & 1)))) {
    body.Replace(status, fixStatus, e);
    if (e->Test()) return;
  }

  JobTouch t;
  t.action = action;
  t.job = job;
  t.change = change;
  t.fixStatus = fixStatus;
  t.description << ChangeStatusWord(changeStatus) << " ";
  // Change 0 stands for the default change: status 0 with a deleted fix reads "pending default
  // change deleted".
  if (change)
    t.description << "change " << change;
  else
    t.description << "default change";
  t.description << " " << ActionWord(action);

  // The description doubles as "%action%" for the presets.
  JobDict presets(CommandUser(), &t.description);
  StampPresets(body, presets, e, [](const SpecElem* f) { return f->opt == SDO_ALWAYS; });
  if (e->Test()) return;

  Format(body, t.jobText);
  DmxBody writes(dm);
  writes.CopyFrom(body);
  if (writes.Differ(before)) writes.Save(job, before, e);
  if (e->Test()) return;
  // Kept even when no row differed, since the fix still touched the job.
  touched.push_back(std::move(t));
}

// The pointer leads into the vector, so a later FixJob, which may make it grow, can invalidate it.
// Finish with a record before applying more fixes.
const JobTouch* JobMgr::NextTouched() {
  return touchCursor < touched.size() ? &touched[touchCursor++] : nullptr;
}

// Accepts everything when the spec has no status field. Otherwise a word must pass the field's own
// check, and the error lists the permitted values.
void JobMgr::CheckFixStatus(const StrPtr& fixStatus, Error* e) const {
  if (!status || fixStatus == StrRef(kSame)) return;
  StrBuf v(fixStatus);
  if (!status->CheckValue(v)) e->Set(MsgDm::FixBadVal) << status->values;
}

// A preset of the status field under the key "fix" wins over "closed".
void JobMgr::DefaultFixStatus(StrBuf& out) const {
  out = StrRef(kDefaultFixStatus);
  if (!status) return;
  const StrPtr& fix = status->GetPreset(kFixPresetKey);
  if (fix.Length()) out = fix;
}

// --- Summaries ---

void JobMgr::Summary(const StrPtr& job, int longForm, Error* e) {
  // The message takes its values by position, so a field missing from the spec or the job is
  // passed as empty text and does not shift the others.
  DmxBody body(dm);
  body.Load(job, e);
  if (e->Test()) return;
  StrBuf day, who, state, desc;
  if (const StrPtr* v = body.Value(date)) {
    int seconds = static_cast<int>(StrPtr::Atoi64(v->Text()));
    day = DmtFmtDay(&seconds);
  }
  if (const StrPtr* v = body.Value(user)) who = *v;
  if (const StrPtr* v = body.Value(status)) state = *v;
  if (const StrPtr* v = body.Value(description)) {
    if (longForm) {
      desc << "\n\n";
      // Indent ends the text with a newline of its own.
      StrBuf body(*v);
      StrOps::StripNewline(body);
      StrOps::Indent(desc, body);
    } else {
      desc << " '" << DmtFmtDescShort(*v, kListDescLength + 1) << "'";
    }
  }
  e->Set(MsgDm::JobDescription) << job << day << who << state << desc;
}

void JobMgr::JobListLine(const StrPtr& job, Error* e) { Summary(job, 0, e); }

void JobMgr::JobSummaryLine(const StrPtr& job, Error* e) { Summary(job, 1, e); }

// Load raises no error for a name without rows; the body then holds the job field alone. Replace
// also supplies that field for a job in the old row form.
void JobMgr::JobToDict(const StrPtr& job, StrDict* dict, Error* e) {
  DmxBody body(dm);
  body.Load(job, e);
  if (!e->Test()) body.Replace(jobField, job, e);
  if (!e->Test()) GetSpec()->Format(&body, dict);
}

// Works on a changed copy a and the stored rows b. A body without a job field marks the old form,
// whose values are gathered from the job row and db.jobdesc; other jobs are only indexed afresh.
void JobMgr::UpgradeJob(const StrPtr& job, Error* e) {
  DmrJob row;
  if (!dm->GetJob(job, row, 1, e)) return;
  DmxBody a(dm), b(dm);
  a.Load(row.JOjob, e);
  if (e->Test()) return;
  b.CopyFrom(a);

  const int convert = !a.FindField(jobField, nullptr);
  if (convert) {
    DmrJobDesc old;
    if (!dm->GetJobDesc(row.JOjob, old, e)) return;
    a.Add(jobField, row.JOjob, e);
    // Add expects form text, so the stored seconds are formatted first and parsed again inside it.
    if (date && !e->Test()) a.Add(date, DmtFmtDate(&row.JOdate), e);
    if (status && !e->Test()) a.Add(status, StrRef(OldStatusWord(row.JOstatus)), e);
    if (user && !e->Test()) a.Add(user, row.JOuser, e);
    if (description && !e->Test()) a.Add(description, old.JDdesc, e);
    if (e->Test()) return;
  }

  // Two saves are needed to rebuild the index: the first removes the old rows with their words,
  // the second writes against an empty body. A single save over b would skip the words both texts
  // share.
  DmxBody none(dm), again(dm);
  none.Save(row.JOjob, b, e);
  if (!e->Test()) a.Save(row.JOjob, again, e);
  if (e->Test() || !convert) return;

  // These values now live in the body, so the row gives them up. The old description is deleted
  // last, after its text has been stored in the new form.
  row.JOuser.Clear();
  row.JOdate = 0;
  row.JOstatus = 0;
  dm->PutJob(row, 0, e);
  if (!e->Test()) dm->DeleteJobDesc(row, e);
}

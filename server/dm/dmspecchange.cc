/*
 * Turns the text form of a change into database rows and back. ChangeSpecData holds one form: Get
 * hands its fields out as words and Set parses edited words into it. ChangeMgr drives that data in
 * order: Load fills it from defaults or stored rows, Validate checks it against the stored change
 * and reduces its job and file lists to additions and removals, and Save writes those differences
 * under one set of locks and one atomic group. Save relies on Validate having run, since it takes
 * the lists as differences and not as full contents. Load also leaves readOnly, empty and isPublic
 * on the manager for later steps.
 */
#include "server/dm/dmspecchange.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "server/db/dbatomic.h"
#include "server/db/dbpipe.h"
#include "server/db/dbpipefilter.h"
#include "server/db/dbquery.h"
#include "server/db/dbtableinfo.h"
#include "server/db/dbtables.h"
#include "server/db/qryparse.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcommandenv.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmjobsearch.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtcheck.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmttext.h"
#include "server/dm/dmtwords.h"
#include "support/error.h"
#include "support/maptable.h"
#include "support/msgdm.h"
#include "support/spec.h"
#include "support/strdict.h"

namespace {

// Field codes of the change forms.
enum {
  kChange = 201,
  kDate = 202,
  kClient = 203,
  kUser = 204,
  kStatus = 205,
  kDescription = 206,
  kJobStatus = 207,
  kJobs = 208,
  // Fills the same job list as Jobs, but each line carries a fix status as its second word.
  kJobsWithStatus = 209,
  kFiles = 210,
  kType = 211,
};

// Stands in both the Change and the Status field while a change has no number; Set turns it back
// into isNew.
const char kNew[] = "new";
// Load puts this in a new form and Set refuses it unchanged, so a form nobody edited cannot be
// saved.
const char kBlankDesc[] = "<enter description here>\n";
const char kHiddenDesc[] = "<description: restricted, no permission to view>\n";
// Choosing this in JobStatus means no override: each job line keeps its own status.
const char kDefaultStatus[] = "(default)";
// Marks a job line as a mere suggestion. Set drops lines that still carry it, so such a job is
// attached only once the word is changed.
const char kIgnore[] = "ignore";

// Client and user names, job names and file paths of the form.
constexpr int kNameRules =
    kDmtNameBlanksToUnderscore | kDmtNameAllowSlash | kDmtNameNoPathChecks |
    kDmtNameAllowDashAndNumber;
constexpr int kJobRules = kDmtNameBlanksToUnderscore | kDmtNameAllowSlash |
                          kDmtNameNoPathChecks | kDmtNameAllowNumber | kDmtNameAllowEmpty;
constexpr int kPathRules = kDmtNameAllowSlash | kDmtNameAllowDashAndNumber;

// Characters of a job description as a Jobs line comment.
constexpr int kJobCommentLength = 32;

const StrPtr& Title(int change) { return DmtFmtChangeTitle(&change); }

// Leaves the fix status out, so a job listed twice with different statuses counts as the same job.
bool ByJob(const ChangeJobLine& a, const ChangeJobLine& b) { return a.job.SCompare(b.job) < 0; }
// With the status in the key, a job whose status was edited no longer matches its stored line and
// shows up as both a removal and an addition.
bool ByJobAndStatus(const ChangeJobLine& a, const ChangeJobLine& b) {
  int c = a.job.SCompare(b.job);
  return c ? c < 0 : a.fixStatus.SCompare(b.fixStatus) < 0;
}
bool ByDepotPath(const DmrWorking& a, const DmrWorking& b) {
  return a.WOdfile.SCompare(b.WOdfile) < 0;
}

// Drops the pairs present in both sorted lists from both.
template <class T, class Less>
void DropPairs(std::vector<T>& a, std::vector<T>& b, Less less) {
  // The merge below needs both lists in the order of less. With a = {1, 2, 4} and b = {2, 3} it
  // leaves a = {1, 4} and b = {3}. Equal entries cancel one for one, so a second copy in a
  // survives when b holds just one. Both lists come back sorted, not in their input order.
  std::sort(a.begin(), a.end(), less);
  std::sort(b.begin(), b.end(), less);
  std::vector<T> onlyA, onlyB;
  size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    // The end-of-list tests come first so that neither list is indexed past its end once it runs
    // out.
    if (j >= b.size() || (i < a.size() && less(a[i], b[j]))) {
      onlyA.push_back(a[i++]);
    } else if (i >= a.size() || less(b[j], a[i])) {
      onlyB.push_back(b[j++]);
    } else {
      ++i;
      ++j;
    }
  }
  a.swap(onlyA);
  b.swap(onlyB);
}

// Calls each with the client's opened files in the change, in client-path
// order; user, when given, limits them to that user's.
template <class Each>
void ScanOpened(DmContext* dm, const StrPtr& client, const StrPtr* user, int change, Each each,
                Error* e) {
  DbQuery q(dm->Tables());
  q.GetDb(kDmtTabWorking, 1);
  if (!q.LockAll(e)) return;
  // A client's rows lie under its client path.
  StrBuf prefix;
  // The closing slash keeps similar names apart: for client ws the prefix is //ws/, which rows of
  // ws2 do not match.
  prefix << "//" << client << "/";
  DbPipeDb scan(&q, kDmtTabWorking);
  DmrWorking key;
  key.WOcfile = prefix;
  scan.Position(CRec(&key));
  DmrWorking row;
  while (scan.Fetch(Rec(&row), e)) {
    // Rows come in client-path order from the positioned key on, so the first one without the
    // prefix ends the client's range.
    if (std::strncmp(row.WOcfile.Text(), prefix.Text(), prefix.Length())) break;
    if (row.WOclient.SCompare(client) || row.WOchange != change) continue;
    if (user && row.WOuser.SCompare(*user)) continue;
    each(row);
  }
}

// The status word's bits.
int StatusBits(const StrPtr& word, Error* e) {
  // Pending is the absence of bits, hence 0. An unknown word also returns 0 but sets the error, so
  // callers must test e and not the result.
  static const struct {
    const char* word;
    int bits;
  } words[] = {{"pending", 0}, {"submitted", kDmChangeSubmitted}, {"shelved", kDmChangeShelved},
               {"restricted", kDmChangeRestricted}};
  for (const auto& w : words)
    if (!std::strcmp(word.Text(), w.word)) return w.bits;
  e->Set(MsgDm::InvalidType) << "status" << word;
  return 0;
}

}  // namespace

// --- ChangeSpecData ---

ChangeSpecData::ChangeSpecData(DmContext* dm, JobMgr* jobs, int f)
    : force(f),
      isNew(0),
      jobStatusGiven(0),
      typeGiven(0),
      dateGiven(0),
      actionLevel(0),
      dm(dm),
      jobMgr(jobs) {}

// Returns 1 with wv filled and closed by a null pointer, or 0 when the field has nothing to show.
// For list fields x is the line index, and 0 marks the end of the list. The pointers lead into
// members of this object, so a later call may overwrite what they point at.
int ChangeSpecData::Get(SpecElem* sd, int x, char** wv, char** cmt) {
  int n = 1;
  switch (sd->code) {
    case kChange:
      words[0] = isNew ? StrRef(kNew) : DmtFmtChange(&change.CHchange);
      break;
    case kDate:
      // A new change has no date to show; Validate stamps it.
      if (isNew) return 0;
      words[0] = DmtFmtDate(&change.CHdate);
      break;
    case kClient: words[0] = change.CHclient; break;
    case kUser: words[0] = change.CHuser; break;
    case kStatus:
      // A shelved change reads as pending here, since the submitted bit alone decides the word.
      words[0] = isNew ? StrRef(kNew)
                       : StrRef(change.CHstatus & kDmChangeSubmitted ? "submitted" : "pending");
      break;
    case kDescription: words[0] = description; break;
    case kJobs:
    case kJobsWithStatus: {
      if (x >= static_cast<int>(jobs.size())) return 0;
      const ChangeJobLine& j = jobs[x];
      words[0] = j.job;
      if (sd->code == kJobsWithStatus) {
        words[1] = j.fixStatus;
        n = 2;
      }
      comment = DmtFmtDescShort(j.desc, kJobCommentLength + 1);
      if (cmt) *cmt = comment.Text();
      break;
    }
    case kFiles: {
      Error lost;
      if (x >= static_cast<int>(files.size()) || !files.Get(static_cast<size_t>(x), file, &lost))
        return 0;
      words[0] = file.WOdfile;
      comment = DmtFmtAction(file.WOaction, actionLevel);
      if (cmt) *cmt = comment.Text();
      break;
    }
    case kType:
      // A public change shows no Type field at all, which is why Validate must not read a missing
      // field as a request for public.
      if (!(change.CHstatus & kDmChangeRestricted)) return 0;
      words[0] = "restricted";
      break;
    default:
      return 0;
  }
  // Empty single-word fields are left out of the form. The description is exempt, and so are job
  // lines with a status, whose second word must keep its place.
  if (n == 1 && !words[0].Length() && sd->code != kDescription) return 0;
  for (int i = 0; i < n; ++i) wv[i] = words[i].Text();
  wv[n] = nullptr;
  return 1;
}

// Parses one field, or one line of a list field, into the data. List lines are appended, so the
// lists grow call by call.
void ChangeSpecData::Set(SpecElem* sd, int, char** wv, Error* e) {
  const StrRef value(wv[0] ? wv[0] : "");
  switch (sd->code) {
    case kChange:
      // The Status case below accepts the word new only when isNew is set, so a form has to give
      // its Change field first.
      if (value == StrRef(kNew))
        isNew = 1;
      else
        DmtScanChange(change.CHchange, value, e);
      return;
    case kDate:
      DmtScanDate(change.CHdate, value, e);
      // Recorded apart from the value because Validate keeps the stored date unless the save is
      // forced and a date was given.
      dateGiven = 1;
      return;
    case kClient:
      change.CHclient = value;
      DmtCheckName(change.CHclient, kNameRules, e);
      return;
    case kUser:
      change.CHuser = value;
      DmtCheckName(change.CHuser, kNameRules, e);
      return;
    case kStatus:
      // The bits are added to the status, not assigned, so a restricted bit already set by the
      // Type field is kept. On a change that has a number, new is an invalid status.
      change.CHstatus |= isNew && value == StrRef(kNew) ? 0 : StatusBits(value, e);
      return;
    case kDescription:
      if (value == StrRef(kBlankDesc)) {
        e->Set(MsgDm::MissingDesc);
        return;
      }
      description = value;
      return;
    case kJobStatus:
      jobStatus = value;
      // Returning before the flag is set leaves the statuses on the job lines in force.
      if (jobStatus == StrRef(kDefaultStatus)) return;
      jobMgr->CheckFixStatus(jobStatus, e);
      jobStatusGiven = 1;
      return;
    case kJobs:
    case kJobsWithStatus: {
      ChangeJobLine line;
      line.job = value;
      DmtCheckName(line.job, kJobRules, e);
      if (e->Test()) return;
      if (sd->code == kJobs) {
        jobMgr->DefaultFixStatus(line.fixStatus);
      } else {
        line.fixStatus = StrRef(wv[1] ? wv[1] : "");
        // Tested before the status check, as this word is no fix status. On an existing change, a
        // stored job marked this way is missing from the list, and Validate then treats it as
        // removed.
        if (line.fixStatus == StrRef(kIgnore)) return;
        jobMgr->CheckFixStatus(line.fixStatus, e);
        if (e->Test()) return;
      }
      jobs.push_back(line);
      return;
    }
    case kFiles: {
      DmrWorking row;
      row.WOdfile = value;
      DmtCheckName(row.WOdfile, kPathRules, e);
      if (!e->Test()) files.push_back(row);
      return;
    }
    // The bit alone cannot tell a form that says public from one without the field; typeGiven
    // records the difference for Validate.
    case kType:
      if (value == StrRef("restricted")) {
        change.CHstatus |= kDmChangeRestricted;
      } else if (value != StrRef("public")) {
        e->Set(MsgDm::InvalidType) << "type" << value;
        return;
      }
      typeGiven = 1;
      return;
    default:
      return;
  }
}

// --- ChangeMgr ---

ChangeMgr::ChangeMgr(DmContext* dm, DmCommandEnv* env, DmCaller* caller, DmSpecMsg* msg,
                     const ChangeArgs& a, Error* e)
    : DmSpecMgr(dm, caller, msg, a.withFixStatus ? kSpecTypeChangeX : kSpecTypeChange, e),
      env(env),
      args(a),
      readOnly(0),
      empty(0),
      isPublic(1),
      savedChange(0),
      savedFixes(0),
      savedFiles(0) {
  // The type and description are copied into members and the pointers in args turned to those
  // copies, so the manager does not depend on how long the caller's strings live.
  if (a.type) typeArg = *a.type;
  if (a.description) descArg = *a.description;
  args.type = a.type ? &typeArg : nullptr;
  args.description = a.description ? &descArg : nullptr;
  if (e->Test()) return;
  jobs.reset(new JobMgr(dm, caller, nullptr, e));
  if (e->Test()) return;

  // JobStatus offers the job spec's own status values.
  Spec* s = GetSpec();
  SpecElem* fixStatus = s->Find(kJobStatus);
  SpecElem* jobStatus = jobs->StatusField();
  // The choices are joined by slashes: with job statuses open/closed the list reads
  // (default)/same/open/closed. The field also takes the job field's length, so that it has room
  // for the same words.
  if (fixStatus && jobStatus) {
    fixStatus->values.Clear();
    fixStatus->values << kDefaultStatus << "/same/" << jobStatus->values;
    fixStatus->len = jobStatus->len;
  }
  // Encoded after the values are changed, so the definition handed out by SpecDef contains them.
  s->Encode(&specDef);
}

ChangeMgr::~ChangeMgr() = default;

const StrPtr& ChangeMgr::SpecDef() { return specDef; }

const StrPtr& ChangeMgr::CallerClient() const {
  // Static because the function returns a reference, which must outlive the call when there is no
  // caller.
  static const StrRef none("");
  if (!caller) return none;
  return caller->Client().DOname;
}

SpecData* ChangeMgr::NewData(int force, int, Error*) {
  ChangeSpecData* d = new ChangeSpecData(dm, jobs.get(), force);
  // Levels above 67 give 2, levels 65 to 67 give 1 and lower ones 0; Get passes the result on when
  // it formats a file's action.
  d->actionLevel = args.apiLevel > 67 ? 2 : args.apiLevel > 64 ? 1 : 0;
  return d;
}

// Finds the change's fixes by probing on the change number and adds the job's description to each,
// for use as the line comment. A fix whose job is not found, without an error, is still listed
// with an empty description.
void ChangeMgr::ReadFixes(int change, std::vector<ChangeJobLine>& out, Error* e) {
  DbQuery q(dm->Tables());
  q.GetDb(kDmtTabFixrev, 1);
  q.GetDb(kDmtTabJob, 1);
  if (!q.LockAll(e)) return;
  DmrFix probe;
  probe.FXchange = change;
  DbPipeProbe fixes(dm->Tables()->Info(kDmtTabFixrev)->schema, new DbPipeDb(&q, kDmtTabFixrev),
                    "FXchange", CRec(&probe));
  DmrFix fix;
  while (fixes.Fetch(Rec(&fix), e)) {
    ChangeJobLine line;
    line.job = fix.FXjob;
    line.fixStatus = fix.FXstatus;
    DmrJob job;
    if (dm->GetJob(fix.FXjob, job, 0, e)) line.desc = job.JOdesc;
    if (e->Test()) return;
    out.push_back(line);
  }
}

// A null user takes the files of all users on that client. Change 0 is the default change, where
// files sit until they are assigned to a numbered one.
void ChangeMgr::ReadOpened(const StrPtr& client, const StrPtr* user, int change,
                           DmWorkingList& out, Error* e) {
  ScanOpened(dm, client, user, change, [&](const DmrWorking& row) { out.push_back(row); }, e);
  if (!e->Test()) out.SortByDepotPath(e);
}

// Replaces the listed files, of which a form gives just the path, by their full opened rows. These
// must be in the default change of the caller's client and belong to the command user. It is all
// or nothing: a single listed file without such a row fails the call and leaves out empty.
void ChangeMgr::FindAvailable(const DmWorkingList& listed, DmWorkingList& out, Error* e) {
  out.clear();
  if (listed.InDepotOrder()) {
    // Both lists in depot-path order: one pass over them, each listed file
    // taking the first opened row of its path.
    DmWorkingList opened("change-files.spill");
    ReadOpened(CallerClient(), &CommandUser(), 0, opened, e);
    DmrWorking want, row;
    size_t j = 0;
    bool have = false;
    for (size_t i = 0; i < listed.size() && !e->Test(); ++i) {
      if (!listed.Get(i, want, e)) break;
      while (!e->Test() && (!have || ByDepotPath(row, want)) && j < opened.size()) have = opened.Get(j++, row, e);
      if (e->Test()) break;
      // The loop has moved row up to the first opened file not before want, or to the last one if
      // the list ran out. With a and c opened and b wanted, row is c, which lies past b, so b is
      // not opened. A path listed twice matches the same row twice, because row is not moved on
      // after a match.
      if (!have || ByDepotPath(row, want) || ByDepotPath(want, row)) {
        out.clear();
        e->Set(MsgDm::ChangeFilesNotOpened);
        return;
      }
      out.push_back(row);
    }
    if (e->Test()) out.clear();
    return;
  }
  // A form's own order: the listed files in depot-path order, as indexes
  // into the list.
  const std::vector<DmrWorking> list = listed.ToVector(e);
  if (e->Test()) return;
  // Sorting indexes instead of rows keeps each file's place in the form, which the result has to
  // follow.
  std::vector<size_t> order(list.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return ByDepotPath(list[a], list[b]); });
  struct ByPath {
    const std::vector<DmrWorking>& listed;
    // equal_range compares in both directions, index against row and row against index, so both
    // overloads are needed.
    bool operator()(size_t i, const DmrWorking& w) const { return ByDepotPath(listed[i], w); }
    bool operator()(const DmrWorking& w, size_t i) const { return ByDepotPath(w, listed[i]); }
  } byPath{list};

  std::vector<DmrWorking> found(list.size());
  std::vector<char> seen(list.size(), 0);
  size_t missing = list.size();
  ScanOpened(
      dm, CallerClient(), &CommandUser(), 0,
      [&](const DmrWorking& row) {
        // Opened rows arrive in client-path order, which need not be depot-path order, so each one
        // is looked up by binary search. For a list b, a, b the order is 1, 0, 2; a row for b
        // fills places 0 and 2 and takes missing from 3 to 1.
        auto range = std::equal_range(order.begin(), order.end(), row, byPath);
        for (auto i = range.first; i != range.second; ++i) {
          // The first row of a path wins, and missing goes down once per listed place.
          if (seen[*i]) continue;
          found[*i] = row;
          seen[*i] = 1;
          --missing;
        }
      },
      e);
  if (e->Test()) return;
  if (missing) {
    e->Set(MsgDm::ChangeFilesNotOpened);
    return;
  }
  out.Assign(found);
}

void ChangeMgr::DropHidden(DmWorkingList& files, Error* e) const {
  MapTable* access = args.access;
  // Without a protections map nothing is filtered out.
  if (!access) return;
  files.Filter([&](const DmrWorking& w) { return access->Check(LHS, w.WOdfile) != 0; }, e);
}

void ChangeMgr::SubmitDescription(StrBuf& out) const {
  // As a form would store it: ending in a new line.
  out = *args.description;
  // The length is tested first because an empty text has no last character; it becomes a lone new
  // line.
  if (!out.Length() || out.Text()[out.Length() - 1] != '\n') out << "\n";
}

// Tells whether the caller's protections reach at least one file of a submitted or shelved change.
// Without a map, or for a pending change with nothing shelved, the answer is 0, and Load then
// hides a restricted description.
int ChangeMgr::MayView(const DmrChange& row, Error* e) {
  MapTable* access = args.access;
  if (!access || !(row.CHstatus & (kDmChangeSubmitted | kDmChangeShelved))) return 0;
  // A permitted root path settles the question without reading the change's files.
  if ((row.CHstatus & kDmChangeSubmitted) && row.CHroot.Length() &&
      access->Check(LHS, row.CHroot))
    return 1;

  DbQuery q(dm->Tables());
  // A change with both bits set is judged by its submitted files.
  const int submitted = row.CHstatus & kDmChangeSubmitted;
  q.GetDb(submitted ? kDmtTabRevcx : kDmtTabWorkingx, 1);
  if (!q.LockAll(e)) return 0;
  if (submitted) {
    DmrRevCx probe;
    probe.RXchange = row.CHchange;
    DbPipeProbe files(dm->Tables()->Info(kDmtTabRevcx)->schema, new DbPipeDb(&q, kDmtTabRevcx),
                      "RXchange", CRec(&probe));
    DmrRevCx rev;
    while (files.Fetch(Rec(&rev), e))
      if (access->Check(LHS, rev.RXdfile)) return 1;
    return 0;
  }
  DbPipeDb shelved(&q, kDmtTabWorkingx);
  // Here the whole table is read and the change number tested row by row, unlike the probe by
  // change number above.
  DmrWorking w;
  while (shelved.Fetch(Rec(&w), e))
    if (w.WOchange == row.CHchange && access->Check(LHS, w.WOdfile)) return 1;
  return 0;
}

// Offers the jobs matching the user's saved job view on a new change. They carry the ignore
// status, but a form without status words cannot show it: there, a line left in place attaches the
// job with the default fix status, and deleting the line declines it.
void ChangeMgr::ReadJobView(ChangeSpecData& d, Error* e) {
  if (!caller || !caller->User().USjobview.Length()) return;
  const StrPtr& view = caller->User().USjobview;
  // Parser errors are caught separately, so the user is told that the job view is bad instead of
  // getting the parser's own message.
  Error parse;
  QryParser parser;
  std::unique_ptr<QryParse> tree(parser.Parse(view.Text(), &parse, 1));
  if (parse.Test() || !tree) {
    e->Set(MsgDm::BadJobView);
    return;
  }
  JobSearch search(dm, jobs->GetSpec());
  std::unique_ptr<DbArray> names(search.Run(tree.get(), e));
  if (e->Test() || !names) return;
  for (int i = 0; i < names->Count(); ++i) {
    ChangeJobLine line;
    line.job = reinterpret_cast<const DmrJob*>(names->Get(i))->JOjob;
    line.fixStatus = StrRef(kIgnore);
    DmrJob job;
    if (dm->GetJob(line.job, job, 0, e)) line.desc = job.JOdesc;
    if (e->Test()) return;
    d.jobs.push_back(line);
  }
}

void ChangeMgr::Load(const StrPtr& name, SpecData* data, Error* e) {
  ChangeSpecData& d = *static_cast<ChangeSpecData*>(data);
  readOnly = 0;
  empty = 0;
  // An empty name asks for a new change, prefilled with the caller's files from the default
  // change.
  if (!name.Length()) {
    d.isNew = 1;
    d.change.CHclient = CallerClient();
    d.change.CHuser = CommandUser();
    d.description = StrRef(kBlankDesc);
    // A description given with the submit replaces the placeholder, and then no jobs are
    // suggested.
    if (args.submitMode && args.description)
      SubmitDescription(d.description);
    else
      ReadJobView(d, e);
    if (e->Test()) return;
    ReadOpened(CallerClient(), &CommandUser(), 0, d.files, e);
    if (limit && args.submitMode) {
      // The limit may be written in client or depot syntax; the map side and the path tested have
      // to be picked to match, client paths on the right and depot paths on the left.
      MapTable* map = limit->ClientSyntax() ? limit->PathRHS() : limit->LimitMap();
      const MapTableT side = limit->ClientSyntax() ? RHS : LHS;
      auto inside = [&](const DmrWorking& w) {
        return map->Check(side, limit->ClientSyntax() ? w.WOcfile : w.WOdfile) != 0;
      };
      d.files.Filter(inside, e);
    }
    // Nothing left to submit. Together with a given description this makes Save return at once,
    // before it uses up a change number.
    if (!e->Test() && args.submitMode && d.files.empty()) empty = 1;
    return;
  }

  int number = 0;
  DmtScanChange(number, name, e);
  if (e->Test() || !dm->GetChange(number, d.change, e)) return;
  DmrDesc desc;
  // The description is found by the change's key, which is stored separately from its number.
  desc.DEkey = d.change.CHkey;
  if (!dm->GetDesc(desc, e)) return;
  d.description = desc.DEdesc;
  ReadFixes(number, d.jobs, e);
  // The client comes from the change, not the caller, and no user is given, so the list covers the
  // change's own client whoever is looking.
  if (!e->Test()) ReadOpened(d.change.CHclient, nullptr, number, d.files, e);
  if (e->Test()) return;

  const int submitted = d.change.CHstatus & kDmChangeSubmitted;
  const int other = d.change.CHuser.SCompare(CommandUser()) != 0;
  // Another user's files outside the caller's protections stay unnamed.
  if (other) DropHidden(d.files, e);
  if (e->Test()) return;
  if (args.update && submitted && other) {
    e->Set(MsgDm::ChangeNotOwner) << Title(number) << d.change.CHuser;
    return;
  }
  // An owner may edit a pending change freely and a submitted one only in update mode; for anyone
  // else the form is read-only.
  readOnly = other || (submitted && !args.update);
  if (args.type && readOnly && !args.force) {
    e->Set(submitted ? MsgDm::CommittedNoPerm : MsgDm::PendingNoPerm)
        << Title(number) << d.change.CHuser;
    return;
  }
  isPublic = !(d.change.CHstatus & kDmChangeRestricted);
  // Applies to another user's restricted change. Unless the load is forced or one of the change's
  // files is visible to the caller, the text gives way to a placeholder.
  if (!isPublic && other && !d.force && !MayView(d.change, e))
    d.description = StrRef(kHiddenDesc);
}

// Checks the form against the stored change, fills in what it left out and turns its lists into
// differences. It writes no rows. Each refusal sets e and returns at once, so the data must not be
// saved when e is set.
void ChangeMgr::Validate(SpecData* data, Error* e) {
  ChangeSpecData& d = *static_cast<ChangeSpecData*>(data);
  if (args.submitMode && args.description) SubmitDescription(d.description);
  if (args.type) {
    int restricted = 0;
    if (*args.type == StrRef("restricted"))
      restricted = 1;
    else if (*args.type != StrRef("public")) {
      e->Set(MsgDm::InvalidType) << "type" << *args.type;
      return;
    }
    d.change.CHstatus = restricted ? d.change.CHstatus | kDmChangeRestricted
                                   : d.change.CHstatus & ~kDmChangeRestricted;
  }

  DmrChange stored;
  const int number = d.change.CHchange;
  if (d.isNew) {
    if (!d.change.CHclient.Length()) d.change.CHclient = CallerClient();
    if (!d.change.CHuser.Length()) d.change.CHuser = CommandUser();
    // A date typed into a new form is overwritten.
    DmtDateNow(d.change.CHdate);
  } else {
    if (!dm->GetChange(number, stored, e)) return;
    const int submitted = stored.CHstatus & kDmChangeSubmitted;
    if (!d.force && submitted && !args.update) {
      e->Set(MsgDm::NoModComChange) << Title(number);
      return;
    }
    if (!d.force && stored.CHuser.SCompare(CommandUser())) {
      e->Set(MsgDm::ChangeNotOwner) << Title(number) << stored.CHuser;
      return;
    }
    if (!d.change.CHclient.Length()) d.change.CHclient = stored.CHclient;
    if (!d.change.CHuser.Length()) d.change.CHuser = stored.CHuser;
    // The date follows the form only when the save is forced and the field was present.
    if (!(d.force && d.dateGiven)) d.change.CHdate = stored.CHdate;
    // The form has no field for the root path, so without this copy the save would lose it.
    if (submitted) d.change.CHroot = stored.CHroot;

    const int clientChanged = d.change.CHclient.SCompare(stored.CHclient) != 0;
    const int userChanged = d.change.CHuser.SCompare(stored.CHuser) != 0;
    // The exclusive or shows whether the submitted bit differs. A form cannot turn a pending
    // change into a submitted one or back, not even with force.
    if ((d.change.CHstatus ^ stored.CHstatus) & kDmChangeSubmitted) {
      e->Set(d.force ? MsgDm::OwnerCantChange : MsgDm::TheseCantChange);
      return;
    }
    if (submitted && userChanged && !d.force) {
      e->Set(MsgDm::TheseCantChange);
      return;
    }
    if (submitted && clientChanged) {
      e->Set(d.force ? MsgDm::OwnerCantChange : MsgDm::TheseCantChange);
      return;
    }
    // Deleting the Type line therefore does not lift a restriction; the form or the type argument
    // has to say public.
    if (!d.typeGiven && !args.type) d.change.CHstatus |= stored.CHstatus & kDmChangeRestricted;
    // The stored shelved bit is not the form's to change.
    d.change.CHstatus = (d.change.CHstatus & ~kDmChangeShelved) |
                        (stored.CHstatus & kDmChangeShelved);

    if (!d.force && userChanged && d.change.CHuser.SCompare(CommandUser())) {
      DmrUser u;
      if (!dm->GetUser(d.change.CHuser, u, e)) {
        // A failed lookup may already have set an error, which must not be replaced by the message
        // about an unknown user.
        if (!e->Test()) e->Set(MsgDm::UserNotExist) << d.change.CHuser;
        return;
      }
    }
    // Opened files carry their own client and user, so moving the change while it has files would
    // leave the two in disagreement. Files listed in the form count as well. A forced change of
    // user skips this test; a change of client does not.
    if (clientChanged || (userChanged && !d.force)) {
      DmWorkingList opened;
      ReadOpened(stored.CHclient, nullptr, number, opened, e);
      if (e->Test()) return;
      if (!d.files.empty() || !opened.empty()) {
        e->Set(clientChanged ? MsgDm::OpenFilesCantChange : MsgDm::OpenFilesCantChangeUser);
        return;
      }
    }
  }
  if (d.isNew && d.change.CHuser.SCompare(CommandUser())) {
    DmrUser u;
    if (!dm->GetUser(d.change.CHuser, u, e)) {
      if (!e->Test()) e->Set(MsgDm::UserNotExist) << d.change.CHuser;
      return;
    }
  }

  // Has to come before the lists are compared, because the comparison below may look at the
  // statuses.
  if (d.jobStatusGiven)
    for (ChangeJobLine& j : d.jobs) j.fixStatus = d.jobStatus;
  if (!d.isNew) {
    // Starts as all stored fixes and is cut down to those the form dropped, while d.jobs is cut
    // down to the new ones. Stored j1 and j2 against a form with j2 and j3 leaves j3 to add and j1
    // to remove. With statuses compared, j2 going from open to closed lands in both lists.
    ReadFixes(number, d.jobsToRemove, e);
    if (e->Test()) return;
    const int byStatus = args.withFixStatus || d.jobStatusGiven;
    if (byStatus)
      DropPairs(d.jobs, d.jobsToRemove, ByJobAndStatus);
    else
      DropPairs(d.jobs, d.jobsToRemove, ByJob);
  }
  // A fix needs its job: refuse an unknown one before anything is written.
  for (const ChangeJobLine& j : d.jobs) {
    DmrJob row;
    if (!dm->GetJob(j.job, row, 1, e)) return;
  }

  // A copy of the form's files only where some are dropped: a change of
  // many thousands of files holds enough of them as it is.
  DmWorkingList kept("change-files.spill");
  const DmWorkingList* listedFiles = &d.files;
  // The files of a submitted change are left alone; a new change has nothing stored to compare
  // with.
  if (!d.isNew && !(stored.CHstatus & kDmChangeSubmitted)) {
    ReadOpened(stored.CHclient, nullptr, number, d.filesToRemove, e);
    if (e->Test()) return;
    // Files the form could not show stay in the change.
    if (stored.CHuser.SCompare(CommandUser())) DropHidden(d.filesToRemove, e);
    // The comparison sorts and shrinks its inputs, so it works on copies and d.files keeps the
    // form's full list.
    std::vector<DmrWorking> add = d.files.ToVector(e), remove = d.filesToRemove.ToVector(e);
    if (e->Test()) return;
    DropPairs(add, remove, ByDepotPath);
    kept.Assign(add);
    d.filesToRemove.Assign(remove);
    listedFiles = &kept;
  }
  const DmWorkingList& listed = *listedFiles;
  if (!listed.empty() && (d.isNew || !(stored.CHstatus & kDmChangeSubmitted))) {
    FindAvailable(listed, d.filesToAdd, e);
    if (e->Test()) return;
  }

  if (args.oldClient) {
    // In this mode the save only adds: files and jobs that the form does not mention stay with the
    // change.
    d.filesToRemove.clear();
    d.jobsToRemove.clear();
  }
  if (!d.isNew) {
    // Keeps the link to the stored description row, which is looked up by this key.
    d.change.CHkey = stored.CHkey;
    SetName(DmtFmtChange(&d.change.CHchange));
  }
}

// Writes the change, its fixes and its files. The result 0 does not tell success from failure: the
// outcome is in e, which after a good save holds the created or updated message. savedChange and
// the two counts are set only after the commit.
int ChangeMgr::Save(SpecData* data, Error* e) {
  ChangeSpecData& d = *static_cast<ChangeSpecData*>(data);
  if (args.submitMode && args.description && empty) return 1;

  const int submitted = d.change.CHstatus & kDmChangeSubmitted;
  // True for a forced save of an existing submitted change, whose revisions must then follow its
  // date.
  const bool redate = d.force && submitted && !d.isNew;
  // Every table the save writes is locked here, before the first write:
  // the writes below lock nothing of their own, and the group commits
  // them all or none.
  DbQuery q(dm->Tables());
  for (int t : {kDmtTabCounters, kDmtTabLocks, kDmtTabWorking, kDmtTabChange, kDmtTabChangex,
                kDmtTabDesc, kDmtTabJob, kDmtTabFix, kDmtTabFixrev})
    q.GetDb(t, 2);
  // The text tables are locked only if some job is attached or detached, so other saves do not
  // hold them.
  if (!d.jobs.empty() || !d.jobsToRemove.empty()) {
    q.GetDb(kDmtTabBodtext, 2);
    q.GetDb(kDmtTabIxtext, 2);
  }
  if (redate) {
    for (int t : {kDmtTabRev, kDmtTabRevdx, kDmtTabRevhx}) q.GetDb(t, 2);
    // This table is read to find the change's revisions and not written, hence the weaker lock.
    q.GetDb(kDmtTabRevcx, 1);
  }
  if (!q.LockAll(e)) return 0;
  // The tests' crash points stop only a save that rewrites submitted
  // history, not the change a submit makes before its own commit.
  DbAtomic group(dm->Tables(), redate);

  DmrChange probe;
  if (d.isNew) {
    int number = env->NextChangeNumber(0, e);
    if (e->Test()) return 0;
    // Not finding the change is the normal case here, so the lookup gets an error object of its
    // own and cannot spoil e.
    Error found;
    if (dm->GetChange(number, probe, &found)) {
      // The number stays taken, so that the next new change gets past it.
      group.Commit(e);
      if (!e->Test()) e->Set(MsgDm::ChangeExists) << Title(number);
      return 0;
    }
    d.change.CHchange = number;
    d.change.CHkey = number;
  } else if (!submitted) {
    // Validate read the change before these locks were held, and it may have been submitted or
    // shelved since. The row is read again under the locks, and its shelved bit is the one that
    // counts.
    if (!dm->GetChange(d.change.CHchange, probe, e)) return 0;
    if (probe.CHstatus & kDmChangeSubmitted) {
      e->Set(MsgDm::AlreadyCommitted) << Title(d.change.CHchange);
      return 0;
    }
    d.change.CHstatus = (d.change.CHstatus & ~kDmChangeShelved) |
                        (probe.CHstatus & kDmChangeShelved);
  }
  const int number = d.change.CHchange;

  DmrDesc desc;
  desc.DEdesc = d.description;
  dm->PutChange(d.change, desc, e);
  if (e->Test()) return 0;

  // Removals go before additions: a job with an edited status is in both lists, and the reverse
  // order would delete the fix just written. Each fix change is also passed to the job manager
  // with the change's status.
  for (const ChangeJobLine& j : d.jobsToRemove) {
    DmrJob job;
    job.JOjob = j.job;
    dm->DeleteFix(d.change, job, e);
    if (!e->Test())
      jobs->FixJob(JobMgr::FixDeleted, j.job, number, d.change.CHstatus, j.fixStatus, e);
    if (e->Test()) return 0;
  }
  for (const ChangeJobLine& j : d.jobs) {
    DmrJob job;
    job.JOjob = j.job;
    dm->PutFix(d.change, job, CommandUser(), CallerClient(), j.fixStatus, e);
    if (!e->Test())
      jobs->FixJob(JobMgr::FixAdded, j.job, number, d.change.CHstatus, j.fixStatus, e);
    if (e->Test()) return 0;
  }

  DmrWorking w;
  for (size_t i = 0; i < d.filesToRemove.size(); ++i) {
    if (!d.filesToRemove.Get(i, w, e)) return 0;
    // The file stays opened and moves back to the default change.
    w.WOchange = 0;
    dm->PutWorking(w, e);
    if (e->Test()) return 0;
  }
  for (size_t i = 0; i < d.filesToAdd.size(); ++i) {
    if (!d.filesToAdd.Get(i, w, e)) return 0;
    // These are the complete rows that FindAvailable fetched, so writing them back alters the
    // change number and nothing else.
    w.WOchange = number;
    dm->PutWorking(w, e);
    if (e->Test()) return 0;
  }

  if (redate) {
    // The change's revisions take its date.
    DmrRevCx key;
    key.RXchange = number;
    DbPipeProbe revs(dm->Tables()->Info(kDmtTabRevcx)->schema, new DbPipeDb(&q, kDmtTabRevcx),
                     "RXchange", CRec(&key));
    DmrRevCx rx;
    // The rows are gathered first, so the scan is over before any revision is written.
    std::vector<DmrRevCx> all;
    while (revs.Fetch(Rec(&rx), e)) all.push_back(rx);
    for (const DmrRevCx& r : all) {
      if (e->Test()) break;
      DmrRev rev;
      rev.REdfile = r.RXdfile;
      rev.RErev = r.RXrev;
      dm->GetRev(rev, e);
      // A revision that now belongs to another change keeps its date.
      if (e->Test() || rev.REchange != number) continue;
      rev.REdate = d.change.CHdate;
      dm->PutRev(rev, 0, e);
    }
    if (e->Test()) return 0;
  }
  group.Commit(e);
  if (e->Test()) return 0;

  savedChange = number;
  // Counts the fixes and files added by this save, not all that the change holds.
  savedFixes = static_cast<int>(d.jobs.size());
  savedFiles = static_cast<int>(d.filesToAdd.size());
  // A count of 0 leaves its bracketed part out of the message.
  auto count = [](size_t n) {
    StrBuf b;
    if (n) b << static_cast<int>(n);
    return b;
  };
  if (d.isNew) {
    e->Set(MsgDm::ChangeCreated) << Title(number) << (count(d.filesToAdd.size()))
                                 << (count(d.jobs.size()));
  } else {
    e->Set(MsgDm::ChangeUpdated) << Title(number) << (count(d.filesToAdd.size()))
                                 << (count(d.filesToRemove.size()))
                                 << (count(d.jobs.size()))
                                 << (count(d.jobsToRemove.size()));
  }
  // A new change gets its name here, since its number was not known earlier.
  SetName(DmtFmtChange(&number));
  return 0;
}

// Reads the lists as differences, so it is meaningful after Validate. Names are followed by a
// blank each, as in "j1 j2 ", and a job whose status was edited appears in both strings.
int ChangeMgr::FixedJobs(SpecData* data, int& change, StrBuf& removed, StrBuf& added) {
  const ChangeSpecData& d = *static_cast<ChangeSpecData*>(data);
  change = d.change.CHchange;
  removed.Clear();
  added.Clear();
  for (const ChangeJobLine& j : d.jobsToRemove) removed << j.job << " ";
  for (const ChangeJobLine& j : d.jobs) added << j.job << " ";
  return 1;
}

int ChangeMgr::Exists(const StrPtr& name, Error* e) {
  int number = 0;
  DmtScanChange(number, name, e);
  DmrChange row;
  return !e->Test() && dm->GetChange(number, row, e);
}

// Deletes a change that nothing refers to any more. Returns 1 with the success message in e, or 0
// with the reason. Force lifts the ownership test but none of the checks for shelved files, opened
// files, fixes or revisions.
int ChangeMgr::Delete(const StrPtr& name, int force, Error* e) {
  int number = 0;
  DmtScanChange(number, name, e);
  if (e->Test()) return 0;
  DmrChange row;
  if (!dm->GetChange(number, row, e)) return 0;
  if (!force && !dm->GetOwnPendingChange(number, CallerClient(), CommandUser(), e)) return 0;

  DbQuery q(dm->Tables());
  // Tables that are merely checked take lock mode 1, those the delete writes take mode 2.
  q.GetDb(kDmtTabRevcx, 1);
  q.GetDb(kDmtTabWorking, 1);
  q.GetDb(kDmtTabFixrev, 1);
  q.GetDb(kDmtTabChange, 2);
  q.GetDb(kDmtTabChangex, 2);
  q.GetDb(kDmtTabDesc, 2);
  if (!q.LockAll(e)) return 0;

  const StrBuf title(Title(number));
  if (row.CHstatus & kDmChangeShelved) {
    e->Set(MsgDm::ChangeDeleteShelved) << title;
    return 0;
  }
  // Opened files block only a pending change; a submitted one is checked for revisions further
  // down.
  if (!(row.CHstatus & kDmChangeSubmitted)) {
    DmWorkingList opened;
    ReadOpened(row.CHclient, nullptr, number, opened, e);
    if (e->Test()) return 0;
    if (!opened.empty()) {
      e->Set(MsgDm::ChangeDeleteOpen) << title << static_cast<int>(opened.size());
      return 0;
    }
  }
  DmrFix fixKey;
  fixKey.FXchange = number;
  DbPipeProbe fixes(dm->Tables()->Info(kDmtTabFixrev)->schema, new DbPipeDb(&q, kDmtTabFixrev),
                    "FXchange", CRec(&fixKey));
  const int fixCount = fixes.Count(e);
  if (e->Test()) return 0;
  if (fixCount) {
    e->Set(MsgDm::ChangeDeleteHasFix) << title << fixCount;
    return 0;
  }
  // A submitted change can go only when no revision is recorded under it.
  if (row.CHstatus & kDmChangeSubmitted) {
    DmrRevCx key;
    key.RXchange = number;
    DbPipeProbe revs(dm->Tables()->Info(kDmtTabRevcx)->schema, new DbPipeDb(&q, kDmtTabRevcx),
                     "RXchange", CRec(&key));
    int files = revs.Count(e);
    if (e->Test()) return 0;
    if (files) {
      e->Set(MsgDm::ChangeDeleteHasFiles) << title << files;
      return 0;
    }
  }
  dm->DeleteChange(row, e);
  if (e->Test()) return 0;
  e->Set(MsgDm::ChangeDeleteSuccess) << title;
  return 1;
}

void ChangeMgr::ExtraTags(StrDict* tags) {
  // Restricted changes need no extra tag, as Get already shows their Type field.
  if (isPublic) tags->SetVar("Type", "public");
}

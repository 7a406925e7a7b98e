/*
 * Moves a stream between its form and its stored rows, and checks ownership, depot, parent and
 * dependents before rows change or go. NewData makes a StreamSpecData whose Get turns rows into
 * form words and whose Set parses words back into rows; Load, Validate and Save work on that
 * object. Save counts on Validate having run on the same data, because Validate carries the stored
 * STpreview into the row that Save writes. streamType and baseParent live in the manager: Load
 * updates them and ExtraTags reports them.
 */
#include "server/dm/dmspecstream.h"

#include <cstring>

#include "server/db/dbpipe.h"
#include "server/db/dbquery.h"
#include "server/db/dbtableinfo.h"
#include "server/db/dbtables.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmstreams.h"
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
#include "support/strops.h"

namespace {

// Field codes of the stream form.
enum {
  kStream = 701,
  kParent = 702,
  kName = 703,
  kOwner = 704,
  kUpdate = 705,
  kAccess = 706,
  kOptions = 707,
  kType = 708,
  kDescription = 709,
  kPaths = 710,
  kRemapped = 711,
  kIgnored = 712,
  kView = 713,
};

// DmtCheckName rules of owners and parents, and of the paths of a form.
constexpr int kNameRules = 77;
constexpr int kPathRules = 100;

constexpr char kStreamDomain = 's';
constexpr char kClientDomain = 'c';
constexpr char kDepotDomain = 'd';
constexpr int kDepotTypeStream = 3;
constexpr int kViewFlagHavemap = 3;

const char kIgnoredPrefix[] = "...";

DmrTemplate& PathAt(const DbArray& a, int i) { return *reinterpret_cast<DmrTemplate*>(a.Get(i)); }

// The list field a stored path type is shown in.
int FieldOfPath(int type) {
  if (type == DmtPathRemapped) return kRemapped;
  if (type == DmtPathIgnored) return kIgnored;
  return kPaths;
}

// The empty name is static because a reference to it is returned. With no caller the user is
// empty, so CheckOwner refuses a locked stream that has an owner.
const StrPtr& UserOf(DmCaller* caller) {
  static const StrRef none("");
  if (!caller) return none;
  return caller->User().USuser;
}

// A client's stream text may carry "@change".
bool NamesStream(const StrPtr& text, const StrPtr& stream) {
  // Only the text before "@" is compared: "//streams/main@12" names "//streams/main". SCompare
  // gives 0 for equal names, hence the negation.
  const char* at = std::strchr(text.Text(), '@');
  StrBuf name;
  name.Set(text.Text(), at ? static_cast<int>(at - text.Text()) : text.Length());
  return !name.SCompare(stream);
}

}  // namespace

StreamSpecData::StreamSpecData(DmContext* dm, int force, int withView, int type)
    : force(force),
      withView(withView),
      paths(dm->Tables()->Info(kDmtTabTemplate)->schema),
      views(dm->Tables()->Info(dm->ViewTable())->schema),
      exists(0),
      cursor(-1) {
  // Set ignores Update and Access, so a form filled from text keeps the dates set here. Load
  // replaces the whole domain row, dates included.
  stream.STtype = type;
  domain.DOtype = kStreamDomain;
  DmtDateNow(domain.DOupdate);
  domain.DOaccess = domain.DOupdate;
}

// Get calls this with x counting up from 0, and cursor carries the position between calls. The
// rows of one kind must therefore lie next to each other. With rows Paths, Paths, Remapped,
// Ignored, asking for Remapped at x 0 stops at row 2; x 1 moves to row 3, an Ignored row, and the
// list ends.
const DmrTemplate* StreamSpecData::NextPath(int field, int x) {
  if (x == 0) {
    cursor = 0;
    while (cursor < paths.Count() && FieldOfPath(PathAt(paths, cursor).TVpath) != field) ++cursor;
  } else {
    ++cursor;
  }
  if (cursor < 0 || cursor >= paths.Count()) return nullptr;
  const DmrTemplate& row = PathAt(paths, cursor);
  return FieldOfPath(row.TVpath) == field ? &row : nullptr;
}

// Returns 1 with the words in wv, or 0 when there is nothing to show. The pointers lead into the
// words member, so the next call overwrites them; wv needs room for up to three words and the
// closing null.
int StreamSpecData::Get(SpecElem* sd, int x, char** wv, char**) {
  int n = 1;
  switch (sd->code) {
    case kStream: words[0] = stream.STstream; break;
    case kParent: words[0] = stream.STparent; break;
    case kName: words[0] = stream.STtitle; break;
    case kOwner: words[0] = domain.DOowner; break;
    case kDescription: words[0] = domain.DOdesc; break;
    case kUpdate:
    case kAccess: {
      const int& date = sd->code == kUpdate ? domain.DOupdate : domain.DOaccess;
      // A zero date leaves the field out of the form, which is how a stream that was never saved
      // shows no dates.
      if (!date) return 0;
      words[0] = DmtFmtDate(&date);
      break;
    }
    case kOptions: {
      unsigned options = static_cast<unsigned>(domain.DOoptions);
      words[0] = DmtFmtStreamOptions(&options);
      break;
    }
    case kType: words[0] = DmtFmtStreamType(&stream.STtype); break;
    case kPaths:
    case kRemapped:
    case kIgnored: {
      const DmrTemplate* row = NextPath(sd->code, x);
      if (!row) return 0;
      if (sd->code == kIgnored) {
        // Takes off the "..." that Set puts before an Ignored word, so the form shows what the
        // user typed.
        words[0] = DmtSkipThree(row->TVdfile);
      } else if (sd->code == kRemapped) {
        words[0] = row->TVdfile;
        words[1] = row->TVvfile;
        n = 2;
      } else {
        words[0] = DmtFmtStreamPathType(&row->TVpath);
        words[1] = row->TVvfile;
        n = 2;
        // An import has a third word only when it names a depot path, which matches the two word
        // counts Set accepts for it.
        if (row->TVpath == DmtPathImport && row->TVdfile.Length()) {
          words[2] = row->TVdfile;
          n = 3;
        }
      }
      break;
    }
    case kView: {
      if (!withView || x >= views.Count()) return 0;
      const DmrView& row = *reinterpret_cast<const DmrView*>(views.Get(x));
      if (row.VImapflag == kViewFlagHavemap) return 0;
      words[0].Clear();
      words[0] << DmtFmtMapFlag(&row.VImapflag) << row.VIdfile;
      words[1] = row.VIvfile;
      n = 2;
      break;
    }
    default:
      return 0;
  }
  // An empty single-word field is dropped, while lines of two or more words are kept even if one
  // of them is empty.
  if (n == 1 && !words[0].Length()) return 0;
  for (int i = 0; i < n; ++i) wv[i] = words[i].Text();
  wv[n] = nullptr;
  return 1;
}

void StreamSpecData::AddPath(int type, const StrPtr& view, const StrPtr& depot, Error* e) {
  DmrTemplate row;
  row.TVpath = type;
  row.TVvfile = view;
  row.TVdfile = depot;
  // Ignored rows have a depot side only, imports without one a view only.
  if (type != DmtPathIgnored) DmtCheckName(row.TVvfile, kPathRules, e);
  // Remapped and Ignored rows cannot do without a depot side, so it is checked even when empty.
  // For the other types an empty depot side is allowed and skips the check.
  if (!e->Test() && (type == DmtPathRemapped || type == DmtPathIgnored || depot.Length()))
    DmtCheckName(row.TVdfile, kPathRules, e);
  if (!e->Test()) paths.Add(CRec(&row));
}

void StreamSpecData::Set(SpecElem* sd, int, char** wv, Error* e) {
  switch (sd->code) {
    case kStream:
      DmtScanStreamName(stream.STstream, StrBuf(wv[0]), e);
      return;
    case kParent:
      stream.STparent = wv[0];
      DmtCheckName(stream.STparent, kNameRules, e);
      return;
    case kOwner:
      domain.DOowner = wv[0];
      DmtCheckName(domain.DOowner, kNameRules, e);
      return;
    case kName: stream.STtitle = wv[0]; return;
    case kDescription: domain.DOdesc = wv[0]; return;
    case kOptions: {
      unsigned options = 0;
      DmtScanStreamOptions(options, StrRef(wv[0]), e);
      domain.DOoptions = static_cast<int>(options);
      return;
    }
    case kType: DmtScanStreamType(stream.STtype, StrRef(wv[0]), e); return;
    case kPaths: {
      // wv ends with a null, so counting up to it gives the length of the line. A type word takes
      // one path, and an import may take two: "import a //depot/b" has count 3 and passes, "share
      // a b" also has count 3 and is refused.
      int count = 0;
      while (wv[count]) ++count;
      // The type is scanned into an error of its own, so an unknown word is reported as a bad line
      // and not with the scanner's message.
      Error scan;
      int type = 0;
      DmtScanStreamPathType(type, StrRef(wv[0]), &scan);
      // Remapped and Ignored lines have fields of their own.
      const bool known = !scan.Test() && type <= DmtPathExclude;
      if (!known || (count != 2 && !(type == DmtPathImport && count == 3))) {
        e->Set(MsgDm::FieldCount) << wv[0];
        return;
      }
      AddPath(type, StrRef(wv[1]), StrRef(count == 3 ? wv[2] : ""), e);
      return;
    }
    // The form puts the depot side first, as Get does, while AddPath takes the view side first;
    // hence the swapped words.
    case kRemapped: AddPath(DmtPathRemapped, StrRef(wv[1]), StrRef(wv[0]), e); return;
    case kIgnored: {
      StrBuf stored;
      stored << kIgnoredPrefix << wv[0];
      AddPath(DmtPathIgnored, StrRef(""), stored, e);
      return;
    }
    default:
      // Update, Access and View are the server's.
      return;
  }
}

StreamMgr::StreamMgr(DmContext* dm, DmCaller* caller, DmSpecMsg* msg, MapTable* accessible,
                     const StrPtr* parent, const StrPtr* typeWord, int withView, Error* e)
    : DmSpecMgr(dm, caller, msg, kSpecTypeStream, e),
      withView(withView),
      streamType(DmtStreamDevelopment),
      accessible(accessible),
      hasParentArg(parent != nullptr) {
  // The parent name is copied into the manager, but it is not looked up until Load builds a new
  // stream.
  if (parent) parentArg = *parent;
  if (typeWord && !e->Test()) DmtScanStreamType(streamType, *typeWord, e);
}

SpecData* StreamMgr::NewData(int force, int, Error*) {
  return new StreamSpecData(dm, force, withView, streamType);
}

void StreamMgr::CheckOwner(const DmrDomain& d, Error* e) {
  if (!(d.DOoptions & kDmStreamLocked) || !d.DOowner.Length()) return;
  if (d.DOowner.SCompare(UserOf(caller))) e->Set(MsgDm::StreamNotOwner) << d.DOname << d.DOowner;
}

// The title is the last part of the name: "//streams/main" gives "main". The search starts at the
// second slash, so "//streams" finds only that slash and is refused, as is a name that ends in
// "/". The length test comes first so that t[1] may be read.
void StreamMgr::DefaultTitle(const StrPtr& stream, StrBuf& title, Error* e) {
  const char* t = stream.Text();
  if (stream.Length() < 2 || t[0] != '/' || t[1] != '/') {
    e->Set(MsgDm::StreamRootErr) << stream;
    return;
  }
  const char* last = std::strrchr(t + 1, '/');
  if (t[stream.Length() - 1] == '/' || !last || last == t + 1) {
    e->Set(MsgDm::InvalidStreamFmt) << stream;
    return;
  }
  title = last + 1;
}

void StreamMgr::CheckDepot(const StrPtr& stream, Error* e) {
  StrBuf depot;
  StrOps::GetDepotName(stream.Text(), depot);
  DmrDomain d;
  DmrDepot row;
  if (dm->GetDomain(kDepotDomain, depot, d, 0, e) && dm->GetDepot(depot, row, 0, e) &&
      row.DPtype == kDepotTypeStream)
    return;
  // A read that failed has already left its message in e, so the depot message is set only when e
  // is still clear.
  if (!e->Test()) e->Set(MsgDm::DepotNotStream) << depot;
}

void StreamMgr::FindBaseParent(const StrPtr& parent, Error* e) {
  DmrStream firm;
  // baseParent is filled only when the search ends at a stream other than the parent itself. It
  // stays empty for a parent that is not virtual, and ExtraTags then leaves the tag out.
  if (dm->GetNonVirtualStream(parent, firm, e) && firm.STstream.SCompare(parent))
    baseParent = firm.STstream;
}

void StreamMgr::Load(const StrPtr& streamName, SpecData* data, Error* e) {
  StreamSpecData& d = *static_cast<StreamSpecData*>(data);
  if (dm->GetDomain(kStreamDomain, streamName, d.domain, 0, e)) {
    // The owner check comes before the stream and path rows are read, so a refused user gets no
    // further. A forced load skips it.
    if (!d.force) CheckOwner(d.domain, e);
    if (e->Test()) return;
    if (dm->GetStream(streamName, d.stream, 0, e)) {
      dm->GetStreamPaths(streamName, d.paths, 0, e);
      if (d.withView && !e->Test()) {
        d.views.Clear();
        dm->GetDomainViewRows(kClientDomain, StrRef(""), d.stream.STstream, nullptr, nullptr, 0,
                              d.views, e);
      }
      // ExtraTags reports from streamType, so the stored type must replace the one given to the
      // constructor.
      streamType = d.stream.STtype;
      if (!e->Test()) FindBaseParent(d.stream.STparent, e);
      return;
    }
  }
  if (e->Test()) return;

  // A new stream, or a domain row that lost its stream row.
  DmtScanStreamName(d.stream.STstream, StrBuf(streamName), e);
  if (!e->Test()) DefaultTitle(streamName, d.defaultTitle, e);
  // The depot check is skipped when the form also shows the view. Validate makes the check in any
  // case, so it still holds for a stream that is saved.
  if (!e->Test() && !d.withView) CheckDepot(streamName, e);
  if (e->Test()) return;

  d.stream.STparent = DmtNoStreamParent();
  d.stream.STtitle = d.defaultTitle;
  d.stream.STtype = streamType;
  // Starting from a fresh row drops the dates set by the constructor and anything read from a
  // domain row that has no stream row.
  d.domain = DmrDomain();
  d.domain.DOname = d.stream.STstream;
  d.domain.DOtype = kStreamDomain;
  // No dates until the first save, so the form of a stream that does not
  // exist yet says so.
  d.domain.DOowner = UserOf(caller);
  DmtCheckName(d.domain.DOowner, kNameRules, e);
  unsigned options = 0;
  DmtSetStreamFlowLevel(options, streamType);
  d.domain.DOoptions = static_cast<int>(options);
  d.domain.DOdesc.Clear();
  d.domain.DOdesc << "Created by " << UserOf(caller) << ".";
  d.paths.Clear();
  // A new stream starts with the single line "share ...".
  DmrTemplate share;
  share.TVpath = DmtPathShare;
  share.TVvfile = "...";
  d.paths.Add(CRec(&share));
  if (e->Test()) return;

  if (hasParentArg) {
    DmrDomain parent;
    if (!dm->GetDomain(kStreamDomain, parentArg, parent, 1, e)) return;
    d.stream.STparent = parentArg;
    FindBaseParent(parentArg, e);
  }
}

void StreamMgr::Validate(SpecData* data, Error* e) {
  StreamSpecData& d = *static_cast<StreamSpecData*>(data);
  const StrBuf& name = d.stream.STstream;
  const StrBuf& parent = d.stream.STparent;
  if (!d.domain.DOowner.Length()) {
    e->Set(MsgDm::StreamOwnerReq) << name;
    return;
  }
  CheckDepot(name, e);
  if (e->Test()) return;

  DmrStream stored;
  d.exists = dm->GetStream(name, stored, 0, e);
  if (e->Test()) return;
  // The form has no field for STpreview. Without this copy, saving an edited stream would write
  // the form's unset value over the stored one.
  if (d.exists) d.stream.STpreview = stored.STpreview;

  const bool top = !parent.SCompare(DmtNoStreamParent());
  // A stream may not be its own parent, and only a mainline may have none.
  if (!parent.SCompare(name) || (top && d.stream.STtype != DmtStreamMainline)) {
    e->Set(MsgDm::InvalidParent) << parent;
    return;
  }
  if (d.stream.STtype == DmtStreamVirtual &&
      (d.domain.DOoptions & (kDmStreamToParent | kDmStreamFromParent))) {
    e->Set(MsgDm::StreamNoFlow) << name;
    return;
  }
  if (!top) {
    DmrStream row;
    if (!dm->GetStream(parent, row, 2, e)) return;
    if (!DmtSameDepot(name, parent)) {
      e->Set(MsgDm::InvalidParent) << parent;
      return;
    }
    dm->CheckStreamParent(name, parent, e);
    if (e->Test()) return;
  }
  MapTable nothing;
  dm->CheckStreamPaths(d.paths, accessible ? *accessible : nothing, e);
  // The name is set last, so a form that fails a check never sets it.
  if (!e->Test()) SetName(name);
}

int StreamMgr::Save(SpecData* data, Error* e) {
  StreamSpecData& d = *static_cast<StreamSpecData*>(data);
  const StrBuf& name = d.stream.STstream;
  d.domain.DOname = name;
  d.domain.DOtype = kStreamDomain;
  if (!d.domain.DOupdate) DmtDateNow(d.domain.DOupdate);
  if (!d.domain.DOaccess) DmtDateNow(d.domain.DOaccess);

  DmrDomain stored;
  const int hasDomain = dm->GetDomain(kStreamDomain, name, stored, 0, e);
  if (e->Test()) return 0;
  // The lock and owner come from the stored row, not from the form. Otherwise a user could get
  // past the check by editing Owner or Options in the same form.
  if (hasDomain && !d.force) CheckOwner(stored, e);
  if (e->Test()) return 0;

  const int pathsChanged =
      dm->StreamPathsChanged(name, d.stream.STparent, d.stream.STtype, d.paths, e);
  if (e->Test()) return 0;
  if (pathsChanged) {
    dm->PutStreamPaths(name, d.stream.STparent, d.stream.STtype, d.paths, e);
    // The date must change before PutStream, since it is a column of the stream row written there.
    DmtDateNow(d.stream.STpreview);
  }
  if (e->Test()) return 0;
  const int streamWritten = dm->PutStream(d.stream, pathsChanged, e);
  if (e->Test()) return 0;
  // Each write is told whether the one before it changed anything: pathsChanged goes to PutStream
  // and streamWritten to PutDomain. The result of PutDomain picks the message and is what Save
  // returns.
  const int saved = dm->PutDomain(d.domain, streamWritten, e);
  if (e->Test()) return 0;
  e->Set(saved ? MsgDm::DomainSave : MsgDm::DomainNoChange) << "Stream" << name;
  return saved;
}

void StreamMgr::CanDelete(const StrPtr& stream, Error* e) {
  DbQuery q(dm->Tables());
  q.GetDb(kDmtTabStream, 1);
  q.GetDb(kDmtTabDomain, 1);
  // Both tables are locked together before either is scanned. The inner block ends the stream scan
  // before the domain scan starts.
  if (!q.LockAll(e)) return;
  {
    DbPipeDb streams(&q, kDmtTabStream);
    DmrStream row;
    while (streams.Fetch(Rec(&row), e)) {
      // The stream's own row is skipped, so a row that names itself as parent does not count as a
      // child.
      if (!row.STparent.SCompare(stream) && row.STstream.SCompare(stream)) {
        e->Set(MsgDm::StreamHasChildren) << stream;
        return;
      }
    }
  }
  if (e->Test()) return;
  DbPipeDb domains(&q, kDmtTabDomain);
  DmrDomain row;
  while (domains.Fetch(Rec(&row), e)) {
    if (row.DOtype == kClientDomain && NamesStream(row.DOstream, stream)) {
      e->Set(MsgDm::StreamHasClients) << stream;
      return;
    }
  }
}

int StreamMgr::Delete(const StrPtr& streamName, int force, Error* e) {
  DmrStream row;
  if (!dm->GetStream(streamName, row, 1, e)) return 0;
  DmrDomain domain;
  const int hasDomain = dm->GetDomain(kStreamDomain, streamName, domain, 0, e);
  if (e->Test()) return 0;
  // The lock stops its owner too: the stream must be unlocked first or the delete forced. Force
  // lifts only this check, so a stream with children or clients is still refused below.
  if (hasDomain && !force && (domain.DOoptions & kDmStreamLocked)) {
    e->Set(MsgDm::LockedDelete) << "Stream" << streamName;
    return 0;
  }
  CanDelete(row.STstream, e);
  if (e->Test()) return 0;
  dm->DeleteStream(row, e);
  if (!e->Test()) dm->DeleteStreamPaths(row.STstream, e);
  if (!e->Test() && hasDomain) dm->DeleteDomain(domain, e);
  if (e->Test()) return 0;
  e->Set(MsgDm::DomainDelete) << "Stream" << row.STstream;
  return 1;
}

void StreamMgr::ExtraTags(StrDict* tags) {
  tags->SetVar("extraTag", 0, StrRef("firmerThanParent"));
  tags->SetVar("extraTagType", 0, StrRef("word"));
  // Each extra tag has a name and a type under the same index, and its value under its own name.
  // Index 1 is used only when there is a base parent.
  tags->SetVar("firmerThanParent", DmtFmtFirmerThanParent(&streamType));
  if (!baseParent.Length()) return;
  tags->SetVar("extraTag", 1, StrRef("baseParent"));
  tags->SetVar("extraTagType", 1, StrRef("word"));
  tags->SetVar("baseParent", baseParent);
}

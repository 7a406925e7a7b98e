// Client views of streams: the cache check against the stream dates, the
// generation from the path sets of the hierarchy, and the comparison and
// storage of the result with its havemap lines.

#include <memory>

#include "server/db/dbarray.h"
#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/db/dbtableinfo.h"
#include "server/db/dbtables.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmstreams.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtcheck.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmtwords.h"
#include "server/dm/streamviewbuilder.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/maptable.h"
#include "support/msgdm.h"

namespace {

// The cast holds only for arrays built on the schema of ViewTable(), and i must be below Count().
const DmrView& ViewAt(const DbArray& a, int i) {
  return *reinterpret_cast<const DmrView*>(a.Get(i));
}

// VImapflag value of havemap lines. The loop at the end of GenerateClientView selects by it, so
// ordinary view lines are not inserted a second time.
constexpr int kViewFlagHavemap = 3;

}  // namespace

// Hands back the stored view only when each stream up to the top is older than date. Null covers
// stale, failed and undated calls alike, so the caller has to test e. With a null date the call
// serves purely as a check that the stream and its parent exist.
MapTable* DmContext::GetCachedStreamView(const StrPtr& client, const StrPtr& stream,
                                         const int* date, Error* e) {
  int newest = 0;
  {
    DbQuery q(tables);
    DbTable* t = q.GetDb(kDmtTabStream, 1);
    if (!q.LockAll(e)) return nullptr;
    StrBuf work(stream);
    for (int count = 0; !e->Test();) {
      DmrStream row;
      if (!DmtGetStreamOfHierarchy(t, work, stream, count, row, e)) break;
      if (row.STpreview > newest) newest = row.STpreview;
      // A stream that names itself as parent is a top, as in the
      // generation walk below.
      if (DmtIsTopOfStreams(row, work)) break;
      // Without a date only the stream and its parent are looked at.
      if (count && !date) break;
      // The top test comes first, so a chain of 1001 streams that ends in a top still passes.
      if (++count > kDmtStreamMaxDepth) {
        e->Set(MsgDm::StreamOverflow);
        break;
      }
      work = row.STparent;
    }
  }
  if (e->Test() || !date) return nullptr;
  // Strictly older: with newest 500 and date 500 the view counts as stale, because equal dates
  // cannot tell which came first.
  bool fresh = newest < *date;
  if (qxdebug.Level(DT_VIEWGEN) >= 1) {
    StrBuf clientDate(DmtFmtDate(date));
    StrBuf streamDate(DmtFmtDate(&newest));
    qxdebug.printf("%s @%s <%s> (%s vs %s).\n", stream.Text(), client.Text(),
                   fresh ? "cache" : "stale", clientDate.Text(), streamDate.Text());
  }
  return fresh ? GetView(client, e) : nullptr;
}

// The caller owns the returned map. changed is zeroed before anything can fail, so it is defined
// on each early return, and it stays 0 for a cached view, a null date or an old change.
MapTable* DmContext::GenerateClientView(const StrPtr& client, const StrPtr& streamSpec,
                                        const int* date, int change, int& changed, Error* e) {
  changed = 0;
  std::unique_ptr<MapTable> view;
  DmtStreamAtChange at;
  int used = 0;
  {
    DbQuery q(tables);
    DbTable* t = q.GetDb(kDmtTabStream, 1);
    if (!q.LockAll(e)) return nullptr;
    DmtScanStreamAtChange(at, StrBuf(streamSpec), e);
    if (e->Test()) return nullptr;
    // A change in the spec beats the argument: "//depot/main@120" with change 50 uses 120, and
    // without the suffix 50. Zero means no change was asked for.
    used = at.change ? at.change : change;

    // Runs even when used is set, since it also reports a missing stream or parent; the map is
    // then dropped.
    std::unique_ptr<MapTable> cached(GetCachedStreamView(client, at.stream, date, e));
    if (e->Test()) return nullptr;
    // A view at an old change never comes from the cache.
    if (cached && !used) return cached.release();
    cached.reset();

    std::unique_ptr<StreamViewBuilder> builder(StreamViewBuilder::Create());
    DbArray paths(tables->Info(kDmtTabTemplate)->schema);
    StrBuf work(at.stream);
    for (int count = 0;;) {
      DmrStream row;
      row.STstream = work;
      // The cache check reported a missing stream or parent; a missing
      // row higher up ends the walk as a top.
      if (!t->Get(Rec(&row), e)) row.STparent = work;
      if (e->Test()) break;
      // Paths are added from the stream upwards, and before the top test, so the top contributes
      // its own.
      GetStreamPaths(work, paths, used, e);
      DmtAddStreamPaths(*builder, work, row.STparent, paths, e);
      if (e->Test() || DmtIsTopOfStreams(row, work)) break;
      if (++count > kDmtStreamMaxDepth) {
        e->Set(MsgDm::StreamOverflow);
        break;
      }
      work = row.STparent;
    }
    if (e->Test()) return nullptr;
    view.reset(builder->BuildClientView(client, e));
    if (e->Test() || !view) return nullptr;
  }
  // Only a dated view of the current state is compared and stored; the others are returned as
  // built, without the havemap step.
  if (!date || used) return view.release();

  const DbRecord* layout = tables->Info(ViewTable())->schema;
  DbArray rows(layout);
  DbArray storedHavemaps(layout);
  MapToViewRows(*view, rows);
  // The comparison has to come before the havemap lines are converted into rows, while rows holds
  // just the lines of the generated view.
  changed = ViewChanged(client, rows, &storedHavemaps, e);
  if (e->Test()) return nullptr;
  if (qxdebug.Level(DT_VIEWGEN) >= 1)
    qxdebug.printf("%s @%s <regenerated/%s>\n", at.stream.Text(), client.Text(),
                   changed ? "different, view saved, with havemaps" : "identical, not saved");
  // An identical view takes back its stored havemap lines; a changed one takes those just built.
  const DbArray* readd = &storedHavemaps;
  if (changed) {
    MapTable havemaps;
    BuildHaveMaps(*view, havemaps, e);
    if (e->Test()) return nullptr;
    MapToViewRows(havemaps, rows);
    PutView(client, rows, e);
    if (e->Test()) return nullptr;
    readd = &rows;
  }
  for (int i = 0; i < readd->Count(); ++i) {
    const DmrView& r = ViewAt(*readd, i);
    if (r.VImapflag == kViewFlagHavemap) view->Insert(r.VIdfile, r.VIvfile, MapFlagHavemap);
  }
  // Reached for identical views as well as changed ones.
  TouchDomainUpdate(client, e);
  return e->Test() ? nullptr : view.release();
}

MapTable* DmContext::GetClientStreamView(const StrPtr& client, const StrPtr& streamSpec,
                                         const int* date, Error* e) {
  int changed;
  return GenerateClientView(client, streamSpec, date, 0, changed, e);
}

// Called for the storing, so the map itself is discarded. Test e before relying on the result,
// which can be 1 when the later store failed.
int DmContext::UpdateClientStreamView(const StrPtr& client, const StrPtr& streamSpec,
                                      const int* date, Error* e) {
  int changed;
  delete GenerateClientView(client, streamSpec, date, 0, changed, e);
  return changed;
}

// For type 'c' changeOrOption is a change and parent is ignored; for other types it is the option
// of GenerateStreamView and date is ignored. A dated client call can store the view as a side
// effect.
void DmContext::GetDomainViewRows(char type, const StrPtr& name, const StrPtr& stream,
                                  const StrPtr* parent, const int* date, int changeOrOption,
                                  DbArray& rows, Error* e) {
  if (!stream.Length()) {
    GetViewRows(name, nullptr, rows, e);
    return;
  }
  std::unique_ptr<MapTable> view;
  if (type == 'c') {
    int changed;
    view.reset(GenerateClientView(name, stream, date, changeOrOption, changed, e));
  } else {
    view.reset(GenerateStreamView(stream, parent, changeOrOption, e));
  }
  if (!e->Test() && view) MapToViewRows(*view, rows);
}

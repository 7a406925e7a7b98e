// Streams for the stream and depot combo tests on the fake store: the
// depot list's answer, stream rows and the spec reads that tell the
// in-list check a stream exists, and a combo that records what it would
// open the spec picker with.

#ifndef QX_TESTS_DESKTOP_WIDGETS_TESTUTIL_STREAMS_H
#define QX_TESTS_DESKTOP_WIDGETS_TESTUTIL_STREAMS_H

#include <QList>
#include <QStringList>
#include <utility>

#include "desktop/obj/depot.h"
#include "desktop/obj/stash.h"
#include "tests/desktop/obj/fakecontext.h"
#include "tests/desktop/obj/testutil_forms.h"

namespace StreamsTest {

using Obj::Testing::FormStore;

// "streams" of type stream, "d" local, and so on.
inline void ScriptDepots(FormStore& store, const QList<std::pair<const char*, const char*>>& depots) {
  FakeContext::Answer answer;
  for (const auto& d : depots) answer.rows << FormStore::Row({{"Depot", d.first}, {"Type", d.second}, {"Date", "1"}});
  store.context.script("depots", answer);
  store.context.script("depots -m 100", answer);
}

// Loads the depot list now, as a view would have.
inline void LoadDepots(FormStore& store, Obj::Stash* stash,
                       const QList<std::pair<const char*, const char*>>& depots) {
  ScriptDepots(store, depots);
  stash->depotList()->validate(stash, -1, true);
  store.context.deliver();
}

// Stream rows "//s/dev" with the nickname "dev" and so on.
inline FakeContext::Answer StreamRows(const QStringList& paths) {
  FakeContext::Answer answer;
  for (const QString& p : paths)
    answer.rows << FormStore::Row({{"Stream", p}, {"Name", p.section('/', -1)}, {"Type", "development"},
                                   {"Update", "1"}});
  return answer;
}

// The server knows these streams when asked for their specs.
inline void KnownStreams(FormStore& store, const QStringList& paths) {
  for (const QString& p : paths) store.context.script("streams -m 1 " + p, StreamRows({p}));
}

template <class Combo>
class PickerRecording : public Combo {
 public:
  struct Pick {
    ShowPage page;
    Shell::Workspace* workspace;
    Query query;
  };
  using Combo::Combo;
  void showFormPicker(const ShowPage& page, Shell::Workspace* workspace, const Query& query) override {
    picks.append(Pick{page, workspace, query});
  }
  QList<Pick> picks;
};

}  // namespace StreamsTest

#endif

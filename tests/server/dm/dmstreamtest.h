// Helpers of the stream tests: stream and path rows written straight into
// the tables, and a stand-in stream view builder that logs what it is fed
// and answers with a plain mapping of the lines it got, installed for the
// duration of each test.

#ifndef QX_TESTS_SERVER_DM_DMSTREAMTEST_H
#define QX_TESTS_SERVER_DM_DMSTREAMTEST_H

#include <memory>
#include <string>
#include <vector>

#include "server/db/dbarray.h"
#include "server/dm/dmstreams.h"
#include "server/dm/dmtables.h"
#include "server/dm/streamviewbuilder.h"
#include "support/maptable.h"
#include "tests/server/dm/dmtest.h"

struct PathLine {
  int type;
  const char* view;
  const char* depot;
};

// Logs "stream<parent> [v]type view depot" per line fed, and the call that
// built the mapping.
class LoggingViewBuilder : public StreamViewBuilder {
 public:
  static std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
  }
  static StreamViewBuilder* Make() { return new LoggingViewBuilder; }

  void AddPath(const StrPtr& stream, const StrPtr& parent, int isVirtual, int type,
               const StrPtr& view, const StrPtr& depot, Error*) override {
    Log().push_back(std::string(stream.Text()) + "<" + parent.Text() + "> " +
                    (isVirtual ? "v" : "") + std::to_string(type) + " " + view.Text() + " " +
                    depot.Text());
    lines.push_back({stream.Text(), parent.Text(), view.Text()});
  }
  // Each line maps stream/view to //client/view.
  MapTable* BuildClientView(const StrPtr& client, Error*) override {
    Log().push_back(std::string("client ") + client.Text());
    MapTable* m = new MapTable;
    for (const Line& l : lines)
      m->Insert(StrRef((l.stream + "/" + l.view).c_str()),
                StrRef(("//" + std::string(client.Text()) + "/" + l.view).c_str()));
    return m;
  }
  // Each line maps stream/view to parent/view.
  MapTable* BuildBranchView(Error*, int keepAll) override {
    Log().push_back("branch " + std::to_string(keepAll));
    MapTable* m = new MapTable;
    for (const Line& l : lines)
      m->Insert(StrRef((l.stream + "/" + l.view).c_str()),
                StrRef((l.parent + "/" + l.view).c_str()));
    return m;
  }

 private:
  struct Line {
    std::string stream, parent, view;
  };
  std::vector<Line> lines;
};

class StreamTest : public DmRootTest {
 protected:
  void SetUp() override {
    DmRootTest::SetUp();
    LoggingViewBuilder::Log().clear();
    before = StreamViewBuilder::Install(&LoggingViewBuilder::Make);
    dm.reset(new DmContext(DmtTableList()));
  }
  void TearDown() override {
    dm.reset();
    StreamViewBuilder::Install(before);
    DmRootTest::TearDown();
  }

  static DmrStream Stream(const char* name, const char* parent, int type = DmtStreamDevelopment,
                          int preview = 0) {
    DmrStream s;
    s.STstream = name;
    s.STparent = parent;
    s.STtitle = name;
    s.STtype = type;
    s.STpreview = preview;
    return s;
  }
  void AddStream(const char* name, const char* parent, int type = DmtStreamDevelopment,
                 int preview = 0) {
    PutRow(dm->Tables(), kDmtTabStream, Stream(name, parent, type, preview));
  }
  DmrStream StoredStream(const char* name) {
    for (const DmrStream& s : AllRows<DmrStream>(dm->Tables(), kDmtTabStream))
      if (s.STstream == name) return s;
    ADD_FAILURE() << "no stream " << name;
    return DmrStream();
  }
  void SetChangeCounter(int n) {
    DmrCounters c;
    c.COname = "change";
    c.COvalue.Set(StrRef(std::to_string(n).c_str()));
    PutRow(dm->Tables(), kDmtTabCounters, c);
  }

  std::unique_ptr<DbArray> Paths(const std::vector<PathLine>& lines) {
    std::unique_ptr<DbArray> a(NewPaths());
    for (const PathLine& l : lines) {
      DmrTemplate t;
      t.TVpath = l.type;
      t.TVvfile = l.view;
      t.TVdfile = l.depot;
      a->Add(reinterpret_cast<const char*>(&t));
    }
    return a;
  }
  DbArray* NewPaths() { return new DbArray(dm->Tables()->Info(kDmtTabTemplate)->schema); }
  // Stores a path set as the version of change n.
  void SavePaths(const char* stream, const char* parent, int type, int n,
                 const std::vector<PathLine>& lines) {
    int seq = 0;
    for (const PathLine& l : lines) {
      DmrTemplate t;
      t.TVname = stream;
      t.TVchange = n;
      t.TVseq = seq++;
      t.TVparent = parent;
      t.TVtype = type;
      t.TVpath = l.type;
      t.TVvfile = l.view;
      t.TVdfile = l.depot;
      PutRow(dm->Tables(), kDmtTabTemplate, t);
    }
  }
  // Saves a path set through PutStreamPaths with the change counter at n.
  void PutPaths(const char* stream, const char* parent, int type, int n,
                const std::vector<PathLine>& lines) {
    SetChangeCounter(n);
    std::unique_ptr<DbArray> a = Paths(lines);
    Error e;
    dm->PutStreamPaths(StrRef(stream), StrRef(parent), type, *a, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
  }
  // "change:seq view" of every stored line of the stream, in key order.
  std::vector<std::string> StoredPaths(const char* stream) {
    std::vector<std::string> out;
    for (const DmrTemplate& t : AllRows<DmrTemplate>(dm->Tables(), kDmtTabTemplate))
      if (t.TVname == stream)
        out.push_back(std::to_string(t.TVchange) + ":" + std::to_string(t.TVseq) + " " +
                      t.TVvfile.Text());
    return out;
  }
  static std::vector<std::string> Views(DbArray& rows) {
    std::vector<std::string> out;
    for (int i = 0; i < rows.Count(); ++i)
      out.push_back(reinterpret_cast<DmrTemplate*>(rows.Get(i))->TVvfile.Text());
    return out;
  }
  static std::vector<std::string> Lines(MapTable* m) {
    std::vector<std::string> out;
    for (int i = m->Count() - 1; i >= 0; --i) {
      MapItem* it = m->Get(i);
      out.push_back(std::to_string(MapTable::GetFlag(it)) + " " +
                    MapTable::GetStr(it, LHS)->Text().Text() + " " +
                    MapTable::GetStr(it, RHS)->Text().Text());
    }
    return out;
  }

  std::unique_ptr<DmContext> dm;
  StreamViewBuilder::Factory before = nullptr;
};

#endif

// The journal reader over arbitrary text, driven the way replay drives it:
// operation, then header, librarian record, marker or table record read
// field by field into a row of the named table's version. The input comes
// in pieces whose size the first byte picks, so words cross refills.
#include <cstddef>
#include <cstdint>

#include "server/db/dbjournal.h"
#include "server/db/dbtableinfo.h"
#include "support/error.h"

namespace {

class PieceJournal : public DbJournalBuf {
 public:
  PieceJournal(const char* p, size_t n, size_t piece) : at(p), end(p + n), piece(piece) {}

  void Write(const StrPtr&, Error*) override {}
  int Read(StrBuf* buf, Error*) override {
    size_t n = static_cast<size_t>(end - at);
    if (n > piece) n = piece;
    if (!n) return 0;
    buf->Append(at, n);
    at += n;
    return static_cast<int>(n);
  }
  void Rewind() override {}

 private:
  const char* at;
  const char* end;
  size_t piece;
};

DbSchema* FindSchema(const StrBuf& name) {
  int i = DbTableIndex(name.Text());
  if (i >= 0) return DmtTableList()[i].schema;
  if (name == "tiny.db") return DbTinyTable()->schema;
  if (name == "rdb.lbr") return DbLbrTable(0)->schema;
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!size) return 0;
  size_t piece = 1 + data[0] % 64;
  PieceJournal j(reinterpret_cast<const char*>(data + 1), size - 1, piece);
  Error e;
  int op;
  while (!e.Test()) {
    j.BeginGet(&e);
    if (!j.GetOp(&op, &e)) break;
    bool ok = true;
    if (op == DbJnlNx) {
      DbJournalHeader h;
      ok = j.GetHeader(&h, &e);
    } else if (op == DbJnlDl) {
      DbJournalLbr lbr;
      ok = j.FetchLbr(op, &lbr, &e);
    } else if (op == DbJnlMx || op == DbJnlEx) {
      int writer, time;
      ok = j.GetMarker(&writer, &time, &e);
    } else {
      StrBuf table;
      int version;
      if (!j.GetTable(op, &table, &version, &e)) {
        if (e.Test()) break;
        continue;
      }
      DbSchema* s = FindSchema(table);
      DbSchema* v = s ? s->FindVersion(version) : nullptr;
      if (!v) break;
      char* rec = s->New();
      s->Reset(rec);
      ok = v->ReadJournal(rec, &j, &e);
      s->Free(rec);
    }
    j.EndGet(&e);
    if (!ok) break;
    (void)j.ParseLine();
  }
  return 0;
}

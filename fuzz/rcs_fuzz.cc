// An RCS ",v" file from arbitrary bytes: parsed, every revision checked
// out, and the archive written back. What parses must, once written, parse
// again and check out the same texts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "server/lbr/rcsarchive.h"
#include "server/lbr/rcsckout.h"
#include "support/error.h"
#include "support/readfile.h"
#include "support/tunable.h"
#include "tests/support/memfile.h"

namespace {

// Collects what the writer writes.
class Sink : public MemFile {
 public:
  Sink() : MemFile("") {}
  void Write(const char* buf, int len, Error*) override { written.append(buf, static_cast<size_t>(len)); }
  std::string written;
};

// Every revision's text, or "!" where its checkout fails.
std::vector<std::string> Texts(RcsArchive* a) {
  std::vector<std::string> out;
  for (RcsRev* r = a->revs; r; r = r->next) {
    Error e;
    RcsCkout co(a);
    co.Init(&r->number, &e);
    std::string text;
    char buf[97];
    int n;
    while (!e.Test() && (n = co.Read(buf, sizeof buf, &e)) > 0) text.append(buf, static_cast<size_t>(n));
    out.push_back(e.Test() ? "!" : text);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Bounds the lines a head may have, so a damaged script cannot ask for a
  // billion empty lines.
  static bool once = (qxtunable.Set("rcs.maxinsert=100000"), true);
  (void)once;

  MemFile file(std::string(reinterpret_cast<const char*>(data), size));
  ReadFile reader;
  Error e;
  reader.Open(&file, &e);
  RcsArchive a;
  RcsParse(&a, &reader, nullptr, &e);
  if (e.Test()) return 0;
  // The writer gives a revision without a text an empty one, and a number
  // listed twice resolves to either entry: neither survives a round trip.
  std::set<std::string> numbers;
  for (RcsRev* r = a.revs; r; r = r->next)
    if (!r->text.reader || !numbers.insert(r->number.Text()).second) return 0;
  std::vector<std::string> texts = Texts(&a);

  Sink sink;
  RcsWriter(&a, &sink, &e);
  if (e.Test()) std::abort();

  MemFile again(sink.written);
  ReadFile reader2;
  reader2.Open(&again, &e);
  RcsArchive b;
  RcsParse(&b, &reader2, nullptr, &e);
  if (e.Test() || Texts(&b) != texts) std::abort();
  return 0;
}

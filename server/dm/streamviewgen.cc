#include "server/dm/streamviewgen.h"

#include <cstdio>
#include <cstring>

#include "support/debug.h"
#include "support/error.h"
#include "support/msgdb.h"
#include "support/msgdm.h"
#include "support/strops.h"
#include "support/tunable.h"

namespace {

struct TypeInfo {
  char flag;
  const char* shortName;
  const char* longName;
};

const TypeInfo kTypes[] = {
    {'4', "S", "Share"},    {'3', "0", "Isolate"},  {'2', "I", "Import"},
    {'0', "X", "Exclude"},  {'?', "+", "Remapped"}, {'@', "-", "Ignored"},
    {'1', "N", "Inclusive"},
};
constexpr int kTypeCount = sizeof kTypes / sizeof kTypes[0];
constexpr char kNoType = '~';

// The positional wildcard that carries a parent level's type characters
// into the child's.
const char kCarry[] = "%%1";

const int kPrimes[] = {19, 37, 71, 97, 137, 199, 281, 409, 683, 997, 1487, 2797, 9999, 999999};
constexpr int kLargestPrime = 2797;
constexpr unsigned int kHashSeed = 122949829u;
constexpr unsigned int kHashFactor = 80174u;

int Level() { return qxtunable.Get(DT_VIEWGEN); }

const char* LongNameOfFlag(char c) {
  for (const TypeInfo& t : kTypes)
    if (t.flag == c) return t.longName;
  return "<invalid>";
}

char ValidFlag(char c, int quiet) {
  if ((c >= '0' && c <= '4') || c == '?' || c == '@') return c;
  if (!quiet) qxdebug.printf("invalid flag char '%c' (0x%x)\n", c, static_cast<unsigned char>(c));
  return kNoType;
}

// The lowest type character of a joined type line's prefix: the last
// occurrence wins; level 0 is the top of the hierarchy.
struct MinType {
  char flag = kNoType;
  int pos = 0;
  int level = 0;
  int end = 0;
};

MinType FindMinType(const StrPtr& r, int quiet) {
  MinType m;
  const char* t = r.Text();
  int i = 0;
  for (; t[i] && t[i] != '/'; ++i) {
    if (t[i] == '!') continue;
    char c = ValidFlag(t[i], quiet);
    if (c <= m.flag) {
      m.flag = c;
      m.pos = i;
    }
  }
  m.level = m.pos / 2;
  m.end = t[i] == '/' ? i : 0;
  return m;
}

// A line's key for collapsing: the right side loses its type prefix.
const char* CollapseKey(MapItem* m, MapTableT side) {
  const char* t = m->Ths(side)->GetText();
  if (side == RHS && (*t == '%' || (*t >= '0' && *t <= '9'))) {
    const char* slash = std::strchr(t, '/');
    if (slash) return slash;
  }
  return t;
}

void InsertItem(MapTable& t, MapItem* m) {
  t.Insert(m->Ths(LHS)->Text(), m->Ths(RHS)->Text(), MapTable::GetFlag(m));
}

// Of a run of lines with equal keys in view order, the last survives.
std::unique_ptr<MapTable> CollapseByKey(MapTable& table, MapTableT side) {
  std::vector<MapItem*> order = table.Sort(side, 1);
  std::unique_ptr<MapTable> t(new MapTable);
  if (order.empty()) return t;
  InsertItem(*t, order.back());
  for (int i = static_cast<int>(order.size()) - 2; i >= 0; --i)
    if (std::strcmp(CollapseKey(order[i], side), CollapseKey(order[i + 1], side)))
      InsertItem(*t, order[i]);
  t->Reverse();
  return t;
}

std::unique_ptr<MapTable> SortBySide(MapTable& table, MapTableT side) {
  std::vector<MapItem*> order = table.Sort(side, 1);
  std::unique_ptr<MapTable> t(new MapTable);
  for (int i = static_cast<int>(order.size()) - 1; i >= 0; --i) InsertItem(*t, order[i]);
  t->Reverse();
  return t;
}

// Keeps the first line of each side text, in list order.
MapTable* RemoveDuplicates(MapTable* table, MapTableT side) {
  ViewHash seen(ViewHash::PickPrime(table->Count()));
  MapTable* t = new MapTable;
  for (int i = 0; i < table->Count(); ++i) {
    MapItem* m = table->Get(i);
    const StrPtr& key = m->Ths(side)->Text();
    if (seen.Find(key)) continue;
    InsertItem(*t, m);
    seen.Add(&key, m);
  }
  t->Reverse();
  delete table;
  return t;
}

// Each line of from, in list order, at the front of to; then the whole
// list of to is turned round, so from's lines come last in list order.
void InsertTable(MapTable& to, MapTable& from) {
  for (int i = 0; i < from.Count(); ++i) InsertItem(to, from.Get(i));
  to.Reverse();
}

// A join that passed the mapping's limit on combinations keeps only part
// of its lines, or none: the view made from it would be wrong.
void CheckJoin(const MapTable& j, Error* e) {
  const bool gaveUp = j.joinError || (j.emptyReason && j.emptyReason->code == MsgDb::TooWild.code);
  if (gaveUp && !e->Test()) e->Set(MsgDb::TooWild);
}

MapTable* Join2(MapTable* a, MapTableT da, MapTable* b, MapTableT db, Error* e) {
  MapTable* j = a->Join2(da, b, db);
  CheckJoin(*j, e);
  delete a;
  return j;
}

void DumpOrEmpty(MapTable* t, const char* label, const char* empty) {
  if (t && t->Count()) t->Dump(label);
  else qxdebug.printf("%s", empty);
}

}  // namespace

char StreamPathTypeChar(int type) {
  return type >= 0 && type < kTypeCount ? kTypes[type].flag : kNoType;
}

const char* StreamPathTypeShort(int type) {
  return type >= 0 && type < kTypeCount ? kTypes[type].shortName : "?";
}

const char* StreamPathTypeLong(int type) {
  return type >= 0 && type < kTypeCount ? kTypes[type].longName : "<invalid>";
}

TViewSpec::TViewSpec()
    : rootPaths(new MapTable),
      types(new MapTable),
      ignores(new MapTable),
      remaps(new MapTable),
      isVirtual(0) {}

void TViewSpec::Dump(const char* label, int withTables) {
  qxdebug.printf("%s: %s spec  %d lines\n", label, isVirtual ? "virtual" : "stream",
                 static_cast<int>(lines.size()));
  qxdebug.printf("      submit path '%s', donor path '%s'\n", submitPath.Text(), donorPath.Text());
  qxdebug.printf("      target path '%s', parent '%s'\n", targetPath.Text(), parent.Text());
  qxdebug.printf("spec lines\n");
  for (const StreamPathLine& l : lines)
    qxdebug.printf("\t %-2s   %s --> %s \n", StreamPathTypeShort(l.type), l.viewPath.Text(),
                   l.depotPath.Text());
  if (rootPaths->Count()) rootPaths->Dump("root path");
  if (!withTables) return;
  DumpOrEmpty(types.get(), "type map", "    type map empty\n");
  DumpOrEmpty(ignores.get(), "ignore map", "    ignore map empty\n");
  DumpOrEmpty(remaps.get(), "remap map", "    remap map empty\n");
}

ViewHash::ViewHash(int expected) : buckets(expected > 0 ? expected : 1), items(0), conflicts(0) {}

int ViewHash::PickPrime(int count) {
  int pick = count;
  for (int p : kPrimes) {
    if (p >= count) {
      pick = p;
      break;
    }
  }
  if (pick > kLargestPrime) qxdebug.printf("ViewHash::PickPrime() returns non-prime %d\n", pick);
  return pick;
}

unsigned int ViewHash::Hash(const StrPtr& key) {
  unsigned int h = kHashSeed;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(key.Text());
  for (int i = 0; i < key.Length(); ++i) h += p[i] * kHashFactor;
  return h;
}

void ViewHash::Add(const StrPtr* key, void* item) {
  unsigned int h = Hash(*key);
  HashNode& head = buckets[h % buckets.size()];
  if (!head.key) {
    head.hash = h;
    head.key = key;
    head.item = item;
    ++items;
    return;
  }
  for (HashNode* n = &head; n; n = n->next.get()) {
    if (n->hash != h || *n->key != *key) continue;
    if (Level() >= 7) {
      if (n->item == item)
        qxdebug.printf("    ViewHash::Add(%s, %p) already exists\n", key->Text(), item);
      else
        qxdebug.printf("    ViewHash::Add(%s, %p) already exists with different item %p\n",
                       key->Text(), item, n->item);
    }
    return;
  }
  ++conflicts;
  std::unique_ptr<HashNode> node(new HashNode);
  node->hash = h;
  node->key = key;
  node->item = item;
  node->next = std::move(head.next);
  head.next = std::move(node);
  ++items;
}

void* ViewHash::Find(const StrPtr& key) const {
  unsigned int h = Hash(key);
  const HashNode* n = &buckets[h % buckets.size()];
  if (!n->key) return nullptr;
  for (; n; n = n->next.get())
    if (n->hash == h && *n->key == key) return n->item;
  return nullptr;
}

void ViewHash::Dump(const char* label) const {
  std::printf("%s - %d buckets, %d items %d conflicts\n", label, Buckets(), items, conflicts);
  for (size_t b = 0; b < buckets.size(); ++b) {
    if (!buckets[b].key) continue;
    for (const HashNode* n = &buckets[b]; n; n = n->next.get())
      std::printf("hash bucket %-3d val %10d\tkey %s\n", static_cast<int>(b),
                  static_cast<int>(n->hash), n->key->Text());
  }
}

StreamViewGen::StreamViewGen() : view(nullptr), current(nullptr) {}

StreamViewGen::~StreamViewGen() = default;

StreamViewBuilder* StreamViewGen::Make() { return new StreamViewGen; }

void StreamViewGen::AddPath(const StrPtr& stream, const StrPtr& parent, int isVirtual, int type,
                            const StrPtr& viewPath, const StrPtr& depotPath, Error* e) {
  // A type outside the table has no type character and no place in any
  // view: the path set cannot be read, and no view is made from it.
  if (type > SptInclusive || type < 0) {
    qxdebug.printf("invalid out-of-bounds conversion of DmtStreamPathType value %d to StreamPathType\n",
                   type);
    e->Set(MsgDm::StreamPathTypeBad) << stream << type << viewPath;
    return;
  }
  if (!current || current->name != stream) {
    specs.emplace_back(new TViewSpec);
    current = specs.back().get();
    streamName = stream;
    depotRoot = "//";
    StrOps::GetDepotName(stream.Text(), depotRoot);
  }
  if (type == SptImport && depotPath.Length()) type = SptInclusive;

  StreamPathLine line;
  line.depotPath = depotPath;
  line.viewPath = viewPath;
  line.stream = stream;
  line.parent = parent;
  line.type = type;
  line.isVirtual = isVirtual;
  if (current->lines.empty()) {
    current->name = stream;
    current->isVirtual = isVirtual;
  }
  current->lines.push_back(line);
  if (Level() >= 7)
    qxdebug.printf("%s: %s (parent %s), %s, %s '%s --> %s'\n", ">>> new line", stream.Text(),
                   parent.Text(), isVirtual ? "virtual" : "stream", StreamPathTypeLong(type),
                   viewPath.Text(), depotPath.Text());
}

void StreamViewGen::JoinSpecs(Error* e) {
  // The levels' tables are rewritten in place: join them once only.
  if (joinedTypes) return;
  const int n = static_cast<int>(specs.size());
  for (int s = n - 1; s >= 0; --s) {
    TViewSpec& spec = *specs[s];
    const bool top = s == n - 1;
    for (int li = static_cast<int>(spec.lines.size()) - 1; li >= 0; --li) {
      const StreamPathLine& line = spec.lines[li];
      if (li == static_cast<int>(spec.lines.size()) - 1) {
        if (top) {
          spec.submitPath = spec.donorPath = spec.targetPath = spec.parent = spec.name;
        } else if (spec.isVirtual) {
          const TViewSpec& up = *specs[s + 1];
          spec.submitPath = up.submitPath;
          spec.donorPath = up.donorPath;
          spec.targetPath = up.targetPath;
          spec.parent = line.parent;
        } else {
          spec.submitPath = spec.targetPath = spec.name;
          spec.donorPath = specs[s + 1]->targetPath;
          spec.parent = line.parent;
        }
      }
      const StrBuf& v = line.viewPath;
      const StrBuf& d = line.depotPath.Length() ? line.depotPath : line.viewPath;
      if (Level() >= 7)
        qxdebug.printf("Starting line %d:  %-2s %s --> %s \n", li, StreamPathTypeShort(line.type),
                       d.Text(), v.Text());
      if (line.type == SptIgnored) {
        StrBuf left;
        left << depotRoot << "/" << d;
        spec.ignores->Insert(left, d, MapFlagUnmap);
      } else if (line.type == SptRemapped) {
        spec.remaps->Insert(line.depotPath, line.viewPath, MapFlagMap);
      } else {
        spec.rootPaths->Insert(v, d, MapFlagMap);
        StrBuf l, r;
        char c = StreamPathTypeChar(line.type);
        if (top) {
          l << v;
          r.Extend(c);
          r << "/" << v;
        } else {
          l << kCarry << "/" << v;
          r << kCarry << "!";
          r.Extend(c);
          r << "/" << v;
        }
        spec.types->Insert(l, r, MapFlagMap);
      }
    }
    spec.remaps->Insert(StrRef("..."), StrRef("..."), MapFlagMap);
    spec.rootPaths->Reverse();
    spec.types->Reverse();
    spec.remaps->Reverse();
    spec.types = CollapseByKey(*spec.types, RHS);
    spec.rootPaths = SortBySide(*spec.rootPaths, LHS);
  }

  MapTable* types = new MapTable;
  types->Insert(StrRef("..."), StrRef("..."), MapFlagMap);
  for (int s = n - 1; s >= 0; --s) types = Join2(types, RHS, specs[s]->types.get(), LHS, e);
  joinedTypes = CollapseByKey(*types, RHS);
  delete types;

  MapTable* remaps = new MapTable;
  remaps->Insert(StrRef("..."), StrRef("..."), MapFlagMap);
  for (int s = n - 1; s >= 0; --s) remaps = Join2(remaps, RHS, specs[s]->remaps.get(), LHS, e);
  joinedRemaps.reset(remaps);

  joinedIgnores.reset(new MapTable);
  for (int s = n - 1; s >= 0; --s) InsertTable(*joinedIgnores, *specs[s]->ignores);

  if (Level() >= 6) {
    joinedTypes->Dump("joined typeMaps");
    joinedRemaps->Dump("Joined Remapps");
    joinedIgnores->Dump("joined Ignoreds");
  }
}

const char* StreamViewGen::SpecName(int level) const {
  int k = static_cast<int>(specs.size()) - 1 - level;
  return k >= 0 && k < static_cast<int>(specs.size()) ? specs[k]->name.Text() : "";
}

MapTable* StreamViewGen::BuildClientView(const StrPtr& client, Error* e) {
  JoinSpecs(e);
  StrBuf clientRoot;
  if (client.Length()) clientRoot << "//" << client << "/...";
  else clientRoot = "...";
  view = new MapTable;
  const int trace = Level();
  const int n = static_cast<int>(specs.size());

  if (trace >= 7) {
    qxdebug.printf("-------------------------\n");
    DumpTypeMatrix("Type values");
    qxdebug.printf("-------------------------\n");
  }

  if (e->GetSeverity() < E_WARN) {
    for (int i = 0; i < joinedTypes->Count(); ++i) {
      MapItem* m = joinedTypes->Get(i);
      const StrBuf& l = m->Ths(LHS)->Text();
      const StrBuf& r = m->Ths(RHS)->Text();
      if (trace >= 7) qxdebug.printf("processing '%s -- %s'\n", l.Text(), r.Text());
      MinType t = FindMinType(r, 0);
      if (trace >= 7)
        qxdebug.printf("min type %c, pos %d, index %d (%s), end %d\n", t.flag, t.pos, t.level,
                       SpecName(t.level), t.end);
      StrBuf p;
      bool settled = false;
      switch (t.flag) {
        case '2': {
          int at = 0;
          while (at < t.end && r.Text()[at] != '2') ++at;
          int k = n - 1 - at / 2;
          if (k >= 0 && k < n) {
            const StrBuf& base = k == n - 1 ? specs[k]->submitPath : specs[k]->donorPath;
            if (trace >= 7) {
              qxdebug.printf("implicit import at %d, idx %d (%s)\n", at, k, specs[k]->name.Text());
              qxdebug.printf("  using %s and path %s\n", l.Text(), base.Text());
            }
            if (l.Text()[0] == '/') p = l;
            else p << base << "/" << l;
            settled = true;
          } else {
            if (trace >= 7) qxdebug.printf("no viewspec for index %d\n", k);
            e->Set(MsgDm::NoViewSpecForIndex);
          }
          break;
        }
        case '1': {
          int k = n - 1 - t.level;
          if (k >= 0 && k < n) {
            if (trace >= 7)
              qxdebug.printf("explicit import at %d, idx %d (%s)\n", t.pos, k, specs[k]->name.Text());
            // A path the level's own lines do not map has no depot side.
            settled = specs[k]->rootPaths->Translate(LHS, l, p) != nullptr;
            if (trace >= 7) qxdebug.printf("  translates to '%s'\n", p.Text());
          } else {
            if (trace >= 7) qxdebug.printf("no viewspec for index %d\n", k);
            e->Set(MsgDm::NoViewSpecForIndex);
          }
          break;
        }
        case '0':
        case '3':
        case '4':
          if (trace >= 7) qxdebug.printf("excluded, private, or public %c\n", t.flag);
          if (n) {
            p << specs[0]->submitPath << "/" << l;
            settled = true;
          } else {
            if (trace >= 7) qxdebug.printf("no viewspec for index %d\n", 0);
            e->Set(MsgDm::NoViewSpecForIndex);
          }
          break;
        case kNoType:
          if (trace >= 7) qxdebug.printf("no streampath type for '%s'\n", r.Text());
          e->Set(MsgDm::BadStreamMapType);
          break;
        default:
          break;
      }
      if (settled) {
        const char* rest = t.end + 1 <= r.Length() ? r.Text() + t.end + 1 : r.End();
        view->Insert(p, StrRef(rest), t.flag == '0' ? MapFlagUnmap : MapFlagMap);
      }
      if (e->Test()) break;
      if (trace >= 7) qxdebug.printf("-------------------------\n");
    }
  }

  view->Reverse();
  view = Join2(view, RHS, joinedRemaps.get(), LHS, e);
  view = RemoveDuplicates(view, LHS);
  view = RemoveDuplicates(view, RHS);
  InsertTable(*view, *joinedIgnores);
  view->Reverse();

  MapTable root;
  root.Insert(StrRef("..."), clientRoot, MapFlagMap);
  view = Join2(view, RHS, &root, LHS, e);

  if (trace >= 2) {
    if (trace >= 4) DumpAll("completed client view");
    else DumpTypeMatrix("Type values matrix");
    view->Dump("completed client map");
  }
  MapTable* result = view;
  view = nullptr;
  return result;
}

MapTable* StreamViewGen::BuildBranchView(Error* e, int keepAll) {
  JoinSpecs(e);
  view = new MapTable;
  const int trace = Level();
  if (specs.empty()) {
    e->Set(MsgDm::NoViewSpecForIndex);
    MapTable* result = view;
    view = nullptr;
    return result;
  }
  const TViewSpec& s0 = *specs[0];

  for (int i = 0; i < joinedTypes->Count(); ++i) {
    MapItem* m = joinedTypes->Get(i);
    const StrBuf& l = m->Ths(LHS)->Text();
    const char* r = m->Ths(RHS)->GetText();
    bool partial = false;
    const char* at = r;
    for (; *at && *at != '/'; ++at)
      if (*at != '!' && *at != '4') partial = true;
    const char* tail = *at == '/' ? at : r;
    StrBuf left, right;
    left << s0.targetPath;
    if (l.Text()[0] == '/') left << tail;
    else left << "/" << l;
    right << s0.donorPath << tail;
    view->Insert(left, right, !keepAll && partial ? MapFlagUnmap : MapFlagMap);
  }

  view->Reverse();
  MapTable root;
  StrBuf depotAll;
  depotAll << depotRoot << "/...";
  root.Insert(StrRef("..."), depotAll, MapFlagMap);
  std::unique_ptr<MapTable> ignored(joinedIgnores->Join2(RHS, &root, LHS));
  CheckJoin(*ignored, e);
  InsertTable(*view, *ignored);
  view->Reverse();
  view = RemoveDuplicates(view, RHS);

  if (trace >= 2) {
    if (trace >= 4) DumpAll("completed branch view");
    else DumpTypeMatrix("Type values matrix");
    view->Dump("completed branch map");
  }
  MapTable* result = view;
  view = nullptr;
  return result;
}

void StreamViewGen::DumpTypeMatrix(const char* label) {
  qxdebug.printf("\n%s\n", label);
  if (joinedTypes) {
    for (int i = joinedTypes->Count() - 1; i >= 0; --i) {
      const char* r = joinedTypes->Get(i)->Ths(RHS)->GetText();
      const char* slash = std::strchr(r, '/');
      const char* body = slash ? slash : r + std::strlen(r);
      qxdebug.printf("%s\t", body);
      if (std::strlen(body) + 1 <= 8) qxdebug.printf("\t");
      for (const char* c = r; c < body; ++c)
        if (*c != '!') qxdebug.printf("%c ", *c);
      MinType t = FindMinType(StrRef(r), 1);
      qxdebug.printf("\tis %s (%c)\n", LongNameOfFlag(t.flag), t.flag);
    }
  }
  qxdebug.printf("\n");
}

void StreamViewGen::DumpAll(const char* label) {
  qxdebug.printf("%s\n", label);
  const int n = static_cast<int>(specs.size());
  for (int s = n - 1; s >= 0; --s) {
    StrBuf l;
    l << specs[s]->name << ": template " << (n - s);
    specs[s]->Dump(l.Text(), 1);
    if (specs[s]->rootPaths->Count()) specs[s]->rootPaths->Dump("root path");
  }
  if (joinedTypes && joinedTypes->Count()) joinedTypes->Dump("Joined type map");
  else qxdebug.printf("joined type map empty");
  DumpOrEmpty(joinedRemaps.get(), "joined remap map", "joined remap map empty\n");
  DumpOrEmpty(joinedIgnores.get(), "joined ignored map", "joined ignored map empty\n");
  DumpOrEmpty(view, "current joined view map", "joined view map empty\n");
}

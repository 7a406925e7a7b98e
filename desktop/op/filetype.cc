/*
 * Turns a type text such as "binary+x" into base type, modifier bits and revision count and
 * remembers the result for the whole process. Assignment from a text resets the fields, asks the
 * cache, and only on a miss parses and inserts. The first lookup fills the cache with older single
 * words such as "ktext", which the parser does not know. A text that is no type keeps its wording,
 * has type None and is not cached.
 */
#include "desktop/op/filetype.h"

#include <QMutexLocker>

namespace Op {

namespace {

const char* const kTypeNames[] = {"text", "binary", "symlink", "apple", "resource", "unicode",
                                  "utf16"};

bool AllowedRevisionCount(int n) {
  // S10 and S16 pass; S0 and S11 make the whole type text invalid. A bare S is not tested here and
  // leaves the count at 0.
  return (n >= 1 && n <= 10) || n == 16 || n == 32 || n == 64 || n == 128 || n == 256 || n == 512;
}

}  // namespace

VostrellFiletype::FiletypeCache& VostrellFiletype::Cache() {
  static FiletypeCache cache;
  return cache;
}

bool VostrellFiletype::FiletypeCache::lookup(const QString& text, VostrellFiletype& out) {
  QMutexLocker lock(&mutex);
  if (!primed) prime();
  auto it = types.constFind(text);
  // On a miss out stays untouched; operator= relies on this, as it has already reset its fields.
  if (it == types.constEnd()) return false;
  out = it.value();
  return true;
}

VostrellFiletype VostrellFiletype::FiletypeCache::insert(const QString& text,
                                                         const VostrellFiletype& value) {
  QMutexLocker lock(&mutex);
  auto it = types.constFind(text);
  // Another thread may have parsed the same text since the lookup. The first entry wins and is not
  // counted twice.
  if (it != types.constEnd()) return it.value();
  ++insertCount;
  types.insert(text, value);
  return value;
}

int VostrellFiletype::FiletypeCache::inserted() const {
  QMutexLocker lock(&mutex);
  return insertCount;
}

void VostrellFiletype::FiletypeCache::prime() {
  struct Old {
    const char* name;
    Type type;
    int bits;
  };
  static const Old olds[] = {
      {"text", Text, 0},           {"binary", Binary, 0},         {"symlink", Symlink, 0},
      {"apple", Apple, 0},         {"resource", Resource, 0},     {"unicode", Unicode, 0},
      {"utf16", Utf16, 0},         {"ctempobj", Binary, 0x202},   {"ctext", Text, 0x040},
      {"cxtext", Text, 0x044},     {"ktext", Text, 0x008},        {"kxtext", Text, 0x00C},
      {"ltext", Text, 0x100},      {"tempobj", Binary, 0x302},    {"ubinary", Binary, 0x100},
      {"uresource", Resource, 0x100}, {"uxbinary", Binary, 0x104}, {"xbinary", Binary, 0x004},
      {"xltext", Text, 0x104},     {"xtempobj", Binary, 0x206},   {"xtext", Text, 0x004},
      {"xunicode", Unicode, 0x004}, {"xutf16", Utf16, 0x004}};
  for (const Old& o : olds) {
    const QString name = QLatin1String(o.name);
    // This constructor does not touch the cache. The one taking only a text would call lookup()
    // and ask again for the lock already held. The bits are sums of Attribute values: 0x044 for
    // cxtext is FullCopies and Executable.
    types.insert(name, VostrellFiletype(name, o.type, static_cast<Attribute>(o.bits)));
  }
  primed = true;
}

VostrellFiletype::Type VostrellFiletype::TypeFromString(const QString& name) {
  // The names stand in the order of the enum, shifted by one because None is 0: "symlink" at index
  // 2 gives 3.
  for (int i = 0; i < 7; ++i)
    if (name == QLatin1String(kTypeNames[i])) return static_cast<Type>(i + 1);
  return None;
}

QString VostrellFiletype::TypeToString(Type type) {
  if (type < Text || type > Utf16) return QString("");
  return QLatin1String(kTypeNames[type - 1]);
}

QStringList VostrellFiletype::TypeStrings(int) {
  QStringList out;
  for (const char* n : kTypeNames) out.append(QLatin1String(n));
  return out;
}

VostrellFiletype& VostrellFiletype::operator=(const QString& t) {
  text = t;
  base = None;
  bits = NoAttributes;
  revisions = 0;
  if (Cache().lookup(t, *this)) return *this;
  if (parse(t)) *this = Cache().insert(t, *this);
  return *this;
}

// Fills base, bits and count from the text; false (and all of them left 0)
// when the text is not a type.
bool VostrellFiletype::parse(const QString& t) {
  const int plus = t.indexOf(QLatin1Char('+'));
  const Type b = TypeFromString(plus < 0 ? t : t.left(plus));
  if (b == None) return false;
  if (plus < 0) {
    base = b;
    return true;
  }
  const QString mods = t.mid(plus + 1);
  if (mods.isEmpty()) return false;
  int found = 0;
  int count = 0;
  auto once = [&found](int bit) {
    if (found & bit) return false;
    found |= bit;
    return true;
  };
  for (int i = 0; i < mods.size(); ++i) {
    const QChar c = mods[i];
    bool ok = true;
    switch (c.unicode()) {
      case 'm': ok = once(Modtime); break;
      case 'w': ok = once(Writable); break;
      case 'x': ok = once(Executable); break;
      case 'l': ok = once(Exclusive); break;
      case 'k':
        if (found & (Keywords | KeywordsOld)) return false;
        if (i + 1 < mods.size() && mods[i + 1] == QLatin1Char('o')) {
          found |= KeywordsOld;
          ++i;
        } else {
          found |= Keywords;
        }
        break;
      case 'C': case 'D': case 'F': {
        if (found & (FullCopies | Deltas | Compressed)) return false;
        found |= c == QLatin1Char('C') ? FullCopies : c == QLatin1Char('D') ? Deltas : Compressed;
        break;
      }
      case 'S': {
        if (!once(StoredRevisions)) return false;
        int j = i + 1;
        while (j < mods.size() && mods[j].isDigit() && mods[j].unicode() < 128) ++j;
        if (j > i + 1) {
          bool num = false;
          count = mods.mid(i + 1, j - i - 1).toInt(&num, 10);
          if (!num || !AllowedRevisionCount(count)) return false;
          // For "text+kS10", S is at 1 and j stops at 4; i goes to 3 so that the loop's own step
          // lands behind the digits. The result is bits 0x208 and count 10.
          i = j - 1;
        }
        break;
      }
      default: break;
    }
    if (!ok) return false;
  }
  // With modifiers, the members are set only after the whole text has passed, so a refused one
  // leaves them at 0.
  base = b;
  bits = found;
  revisions = count;
  return true;
}

}  // namespace Op

/*
 * Groups paths that differ just in case, marks or ligatures, which a disk may take for one name.
 * Each path is reduced to a key, and the key's hash leads through a directory of buckets to
 * chained pages whose entries number the paths in a separate list. Pages sit in a bounded set of
 * frames and spill to a file, so a Page pointer holds only until its frame is reused. Add fills
 * this index and Twins asks it; OnOneArchive does both for a list of files. RowsOfKey needs no
 * index: it walks a sorted table for the spellings of one key.
 */
#include "server/rh/rhcasetwins.h"

#include <algorithm>
#include <cctype>
#include <functional>

#include "server/db/dbjournalspill.h"
#include "server/db/dbspilllist.h"
#include "server/dm/dmarchivenames.h"
#include "support/charset.h"
#include "support/error.h"

namespace {

// The base letter of each Latin letter with marks from U+00C0 and from
// U+1E00 on, '.' where there is none.
const char kLatin1[] =
    "aaaaaa.ceeeeiiii.nooooo..uuuuy..aaaaaa.ceeeeiiii.nooooo..uuuuy.y"
    "aaaaaaccccccccdd..eeeeeeeeeegggggggghh..iiiiiiiii...jjkk.llllll."
    "...nnnnnn...oooooo..rrrrrrsssssssstttt..uuuuuuuuuuuuwwyyyzzzzzz."
    "................................oo.............uu..............."
    ".............aaiioouuuuuuuuuu.aaaa....ggkkoooo..j...gg..nnaa...."
    "aaaaeeeeiiiioooorrrruuuusstt..hh......aaeeooooooooyy............"
    "................";
// Indexed by the code point less 0x1E00; like kLatin1, its length sets the range that Key looks up
// here, so a row cannot be dropped without shifting all letters after it.
const char kLatinExtra[] =
    "aabbbbbbccddddddddddeeeeeeeeeeffgghhhhhhhhhhiiiikkkkkkllllllllmm"
    "mmmmnnnnnnnnoooooooopppprrrrrrrrssssssssssttttttttuuuuuuuuuuvvvv"
    "wwwwwwwwwwxxxxyyzzzzzzhtwy......aaaaaaaaaaaaaaaaaaaaaaaaeeeeeeee"
    "eeeeeeeeiiiioooooooooooooooooooooooouuuuuuuuuuuuuuyyyyyyyy......";
// Indexed by the code point less 0xFB00, up to 0xFB06; the last two both read "st".
const char* const kLigatures[] = {"ff", "fi", "fl", "ffi", "ffl", "st", "st"};

// Greek and Cyrillic letters with marks, and the letter beneath.
struct Marked {
  unsigned short cp, base;
};
// Must stay in ascending order of cp, since Key searches it by halving. Capitals with marks lead
// straight to the small base letter, as 0x386 to 0x3B1.
const Marked kMarked[] = {
    {0x385, 0xA8}, {0x386, 0x3B1}, {0x388, 0x3B5}, {0x389, 0x3B7}, {0x38A, 0x3B9}, {0x38C, 0x3BF},
    {0x38E, 0x3C5}, {0x38F, 0x3C9}, {0x390, 0x3B9}, {0x3AA, 0x3B9}, {0x3AB, 0x3C5}, {0x3AC, 0x3B1},
    {0x3AD, 0x3B5}, {0x3AE, 0x3B7}, {0x3AF, 0x3B9}, {0x3B0, 0x3C5}, {0x3CA, 0x3B9}, {0x3CB, 0x3C5},
    {0x3CC, 0x3BF}, {0x3CD, 0x3C5}, {0x3CE, 0x3C9}, {0x3D3, 0x3D2}, {0x3D4, 0x3D2}, {0x400, 0x435},
    {0x401, 0x435}, {0x403, 0x433}, {0x407, 0x456}, {0x40C, 0x43A}, {0x40D, 0x438}, {0x40E, 0x443},
    {0x419, 0x438}, {0x439, 0x438}, {0x450, 0x435}, {0x451, 0x435}, {0x453, 0x433}, {0x457, 0x456},
    {0x45C, 0x43A}, {0x45D, 0x438}, {0x45E, 0x443}, {0x476, 0x475}, {0x477, 0x475}, {0x4C1, 0x436},
    {0x4C2, 0x436}, {0x4D0, 0x430}, {0x4D1, 0x430}, {0x4D2, 0x430}, {0x4D3, 0x430}, {0x4D6, 0x435},
    {0x4D7, 0x435}, {0x4DA, 0x4D9}, {0x4DB, 0x4D9}, {0x4DC, 0x436}, {0x4DD, 0x436}, {0x4DE, 0x437},
    {0x4DF, 0x437}, {0x4E2, 0x438}, {0x4E3, 0x438}, {0x4E4, 0x438}, {0x4E5, 0x438}, {0x4E6, 0x43E},
    {0x4E7, 0x43E}, {0x4EA, 0x4E9}, {0x4EB, 0x4E9}, {0x4EC, 0x44D}, {0x4ED, 0x44D}, {0x4EE, 0x443},
    {0x4EF, 0x443}, {0x4F0, 0x443}, {0x4F1, 0x443}, {0x4F2, 0x443}, {0x4F3, 0x443}, {0x4F4, 0x447},
    {0x4F5, 0x447}, {0x4F8, 0x44B}, {0x4F9, 0x44B}, {0x1F00, 0x3B1}, {0x1F01, 0x3B1},
    {0x1F02, 0x3B1}, {0x1F03, 0x3B1}, {0x1F04, 0x3B1}, {0x1F05, 0x3B1}, {0x1F06, 0x3B1},
    {0x1F07, 0x3B1}, {0x1F08, 0x3B1}, {0x1F09, 0x3B1}, {0x1F0A, 0x3B1}, {0x1F0B, 0x3B1},
    {0x1F0C, 0x3B1}, {0x1F0D, 0x3B1}, {0x1F0E, 0x3B1}, {0x1F0F, 0x3B1}, {0x1F10, 0x3B5},
    {0x1F11, 0x3B5}, {0x1F12, 0x3B5}, {0x1F13, 0x3B5}, {0x1F14, 0x3B5}, {0x1F15, 0x3B5},
    {0x1F18, 0x3B5}, {0x1F19, 0x3B5}, {0x1F1A, 0x3B5}, {0x1F1B, 0x3B5}, {0x1F1C, 0x3B5},
    {0x1F1D, 0x3B5}, {0x1F20, 0x3B7}, {0x1F21, 0x3B7}, {0x1F22, 0x3B7}, {0x1F23, 0x3B7},
    {0x1F24, 0x3B7}, {0x1F25, 0x3B7}, {0x1F26, 0x3B7}, {0x1F27, 0x3B7}, {0x1F28, 0x3B7},
    {0x1F29, 0x3B7}, {0x1F2A, 0x3B7}, {0x1F2B, 0x3B7}, {0x1F2C, 0x3B7}, {0x1F2D, 0x3B7},
    {0x1F2E, 0x3B7}, {0x1F2F, 0x3B7}, {0x1F30, 0x3B9}, {0x1F31, 0x3B9}, {0x1F32, 0x3B9},
    {0x1F33, 0x3B9}, {0x1F34, 0x3B9}, {0x1F35, 0x3B9}, {0x1F36, 0x3B9}, {0x1F37, 0x3B9},
    {0x1F38, 0x3B9}, {0x1F39, 0x3B9}, {0x1F3A, 0x3B9}, {0x1F3B, 0x3B9}, {0x1F3C, 0x3B9},
    {0x1F3D, 0x3B9}, {0x1F3E, 0x3B9}, {0x1F3F, 0x3B9}, {0x1F40, 0x3BF}, {0x1F41, 0x3BF},
    {0x1F42, 0x3BF}, {0x1F43, 0x3BF}, {0x1F44, 0x3BF}, {0x1F45, 0x3BF}, {0x1F48, 0x3BF},
    {0x1F49, 0x3BF}, {0x1F4A, 0x3BF}, {0x1F4B, 0x3BF}, {0x1F4C, 0x3BF}, {0x1F4D, 0x3BF},
    {0x1F50, 0x3C5}, {0x1F51, 0x3C5}, {0x1F52, 0x3C5}, {0x1F53, 0x3C5}, {0x1F54, 0x3C5},
    {0x1F55, 0x3C5}, {0x1F56, 0x3C5}, {0x1F57, 0x3C5}, {0x1F59, 0x3C5}, {0x1F5B, 0x3C5},
    {0x1F5D, 0x3C5}, {0x1F5F, 0x3C5}, {0x1F60, 0x3C9}, {0x1F61, 0x3C9}, {0x1F62, 0x3C9},
    {0x1F63, 0x3C9}, {0x1F64, 0x3C9}, {0x1F65, 0x3C9}, {0x1F66, 0x3C9}, {0x1F67, 0x3C9},
    {0x1F68, 0x3C9}, {0x1F69, 0x3C9}, {0x1F6A, 0x3C9}, {0x1F6B, 0x3C9}, {0x1F6C, 0x3C9},
    {0x1F6D, 0x3C9}, {0x1F6E, 0x3C9}, {0x1F6F, 0x3C9}, {0x1F70, 0x3B1}, {0x1F71, 0x3B1},
    {0x1F72, 0x3B5}, {0x1F73, 0x3B5}, {0x1F74, 0x3B7}, {0x1F75, 0x3B7}, {0x1F76, 0x3B9},
    {0x1F77, 0x3B9}, {0x1F78, 0x3BF}, {0x1F79, 0x3BF}, {0x1F7A, 0x3C5}, {0x1F7B, 0x3C5},
    {0x1F7C, 0x3C9}, {0x1F7D, 0x3C9}, {0x1F80, 0x3B1}, {0x1F81, 0x3B1}, {0x1F82, 0x3B1},
    {0x1F83, 0x3B1}, {0x1F84, 0x3B1}, {0x1F85, 0x3B1}, {0x1F86, 0x3B1}, {0x1F87, 0x3B1},
    {0x1F88, 0x3B1}, {0x1F89, 0x3B1}, {0x1F8A, 0x3B1}, {0x1F8B, 0x3B1}, {0x1F8C, 0x3B1},
    {0x1F8D, 0x3B1}, {0x1F8E, 0x3B1}, {0x1F8F, 0x3B1}, {0x1F90, 0x3B7}, {0x1F91, 0x3B7},
    {0x1F92, 0x3B7}, {0x1F93, 0x3B7}, {0x1F94, 0x3B7}, {0x1F95, 0x3B7}, {0x1F96, 0x3B7},
    {0x1F97, 0x3B7}, {0x1F98, 0x3B7}, {0x1F99, 0x3B7}, {0x1F9A, 0x3B7}, {0x1F9B, 0x3B7},
    {0x1F9C, 0x3B7}, {0x1F9D, 0x3B7}, {0x1F9E, 0x3B7}, {0x1F9F, 0x3B7}, {0x1FA0, 0x3C9},
    {0x1FA1, 0x3C9}, {0x1FA2, 0x3C9}, {0x1FA3, 0x3C9}, {0x1FA4, 0x3C9}, {0x1FA5, 0x3C9},
    {0x1FA6, 0x3C9}, {0x1FA7, 0x3C9}, {0x1FA8, 0x3C9}, {0x1FA9, 0x3C9}, {0x1FAA, 0x3C9},
    {0x1FAB, 0x3C9}, {0x1FAC, 0x3C9}, {0x1FAD, 0x3C9}, {0x1FAE, 0x3C9}, {0x1FAF, 0x3C9},
    {0x1FB0, 0x3B1}, {0x1FB1, 0x3B1}, {0x1FB2, 0x3B1}, {0x1FB3, 0x3B1}, {0x1FB4, 0x3B1},
    {0x1FB6, 0x3B1}, {0x1FB7, 0x3B1}, {0x1FB8, 0x3B1}, {0x1FB9, 0x3B1}, {0x1FBA, 0x3B1},
    {0x1FBB, 0x3B1}, {0x1FBC, 0x3B1}, {0x1FC1, 0xA8}, {0x1FC2, 0x3B7}, {0x1FC3, 0x3B7},
    {0x1FC4, 0x3B7}, {0x1FC6, 0x3B7}, {0x1FC7, 0x3B7}, {0x1FC8, 0x3B5}, {0x1FC9, 0x3B5},
    {0x1FCA, 0x3B7}, {0x1FCB, 0x3B7}, {0x1FCC, 0x3B7}, {0x1FCD, 0x1FBF}, {0x1FCE, 0x1FBF},
    {0x1FCF, 0x1FBF}, {0x1FD0, 0x3B9}, {0x1FD1, 0x3B9}, {0x1FD2, 0x3B9}, {0x1FD3, 0x3B9},
    {0x1FD6, 0x3B9}, {0x1FD7, 0x3B9}, {0x1FD8, 0x3B9}, {0x1FD9, 0x3B9}, {0x1FDA, 0x3B9},
    {0x1FDB, 0x3B9}, {0x1FDD, 0x1FFE}, {0x1FDE, 0x1FFE}, {0x1FDF, 0x1FFE}, {0x1FE0, 0x3C5},
    {0x1FE1, 0x3C5}, {0x1FE2, 0x3C5}, {0x1FE3, 0x3C5}, {0x1FE4, 0x3C1}, {0x1FE5, 0x3C1},
    {0x1FE6, 0x3C5}, {0x1FE7, 0x3C5}, {0x1FE8, 0x3C5}, {0x1FE9, 0x3C5}, {0x1FEA, 0x3C5},
    {0x1FEB, 0x3C5}, {0x1FEC, 0x3C1}, {0x1FED, 0xA8}, {0x1FEE, 0xA8}, {0x1FF2, 0x3C9},
    {0x1FF3, 0x3C9}, {0x1FF4, 0x3C9}, {0x1FF6, 0x3C9}, {0x1FF7, 0x3C9}, {0x1FF8, 0x3BF},
    {0x1FF9, 0x3BF}, {0x1FFA, 0x3C9}, {0x1FFB, 0x3C9}, {0x1FFC, 0x3C9},
};

// Writes at most three bytes, so cp must be below 0x10000; the 16-bit bases of kMarked and the
// Hangul letters are. For example 0x3B1 becomes the bytes 0xCE 0xB1.
void AppendUtf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The code point at s (n bytes left) and its length; 0 for a byte that
// starts no valid sequence.
int Decode(const unsigned char* s, int n, unsigned& cp) {
  // The lead byte's high bits give the length; a continuation byte at the start gives 0.
  int len = s[0] < 0x80 ? 1 : (s[0] >> 5) == 6 ? 2 : (s[0] >> 4) == 14 ? 3 : (s[0] >> 3) == 30 ? 4 : 0;
  // A sequence cut off by the end of the text counts as invalid too, so no byte past n is read.
  if (!len || len > n) return 0;
  // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07 for
  // four.
  cp = len == 1 ? s[0] : s[0] & (0x7F >> len);
  for (int i = 1; i < len; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (s[i] & 0x3F);
  }
  return len;
}

// One file to the server: the same path in its own case mode (a server
// that folds case takes "README" and "readme" for one file, not twins).
bool OneFile(const std::string& a, const std::string& b) { return !StrPtr::SCompare(a.c_str(), b.c_str()); }

}  // namespace

// Two paths are twins when their keys are equal byte for byte. The key drops case and marks and
// spells ligatures out, so "Caf" followed by U+00E9 and "cafe" both give "cafe". It serves for
// comparison only and is no path to open.
std::string RhCaseTwins::Key(const StrPtr& path) {
  StrBuf folded;
  const StrPtr* text = &path;
  // Pure ASCII needs no folding table, as the loop below lowers it; the first byte past ASCII has
  // the whole path folded once. If the folding fails, the path is taken as it stands.
  for (int i = 0; i < path.Length(); ++i)
    if (path.UText()[i] >= 0x80) {
      if (CharSetCvt::Utf8Fold(path, folded) == 0) text = &folded;
      break;
    }
  const unsigned char* s = text->UText();
  const int n = text->Length();
  std::string key;
  key.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n;) {
    unsigned cp = 0;
    const int len = Decode(s + i, n - i, cp);
    // A byte that is not valid UTF-8 goes into the key unchanged and the loop moves on by one, so
    // broken names still get a key and differ where their bytes do.
    if (!len) {
      key += static_cast<char>(s[i++]);
      continue;
    }
    // The dot stands for "no base letter": the character's own bytes are then copied at the end. A
    // real dot in the path takes that way too and comes out as a dot.
    char base = '.';
    if (cp < 0x80) {
      base = static_cast<char>(std::tolower(static_cast<int>(cp)));
    } else if (cp >= 0x300 && cp < 0x370) {
      // Dropped, so that a letter followed by a mark gets the same key as the single code point
      // for both.
      i += len;  // a combining mark
      continue;
    } else if (cp == 0xDF || cp == 0x1E9E) {
      // Has to come before the Latin tables, which hold a dot for these two and would leave the
      // letter as its own bytes, apart from "ss".
      key += "ss";
      i += len;
      continue;
    } else if (cp >= 0xFB00 && cp <= 0xFB06) {
      key += kLigatures[cp - 0xFB00];
      i += len;
      continue;
    } else if (cp == 0x212A) {
      base = 'k';
    } else if (cp == 0x212B) {
      base = 'a';
    } else if (cp >= 0xC0 && cp < 0xC0 + sizeof kLatin1 - 1) {
      // The range test leaves out the string's closing null. U+00E9 is at index 41, an 'e'.
      base = kLatin1[cp - 0xC0];
    } else if (cp >= 0x1E00 && cp < 0x1E00 + sizeof kLatinExtra - 1) {
      base = kLatinExtra[cp - 0x1E00];
    } else if (cp >= 0xAC00 && cp <= 0xD7A3) {
      // A Hangul syllable as the letters it decomposes to.
      const unsigned s = cp - 0xAC00;
      // There are 588 syllables to each first letter and 28 to each vowel. U+D55C is 10588 from
      // the start: 18, 0 and 4 give 0x1112, 0x1161 and 0x11AB, the same bytes a path spelled in
      // separate letters yields.
      AppendUtf8(key, 0x1100 + s / 588);
      AppendUtf8(key, 0x1161 + (s % 588) / 28);
      // Remainder 0 is a syllable without a final letter.
      if (s % 28) AppendUtf8(key, 0x11A7 + s % 28);
      i += len;
      continue;
    } else {
      const Marked* end = kMarked + sizeof kMarked / sizeof *kMarked;
      const Marked* m =
          std::lower_bound(kMarked, end, cp, [](const Marked& a, unsigned c) { return a.cp < c; });
      // The search gives the first entry not below cp, which may be another letter; one that is
      // not in the table keeps its bytes.
      if (m != end && m->cp == cp) {
        AppendUtf8(key, m->base);
        i += len;
        continue;
      }
    }
    if (base != '.')
      key += base;
    else
      key.append(reinterpret_cast<const char*>(s + i), static_cast<size_t>(len));
    i += len;
  }
  return key;
}

namespace {

// The hash used when the constructor is given none. It need not be unique: Matching compares the
// keys themselves.
uint64_t HashOfKey(const std::string& key) { return std::hash<std::string>()(key); }

// One spelling of a key while Twins puts its answer in order, with whether the workspace had it.
struct Entry {
  std::string file;
  bool had;
};

}  // namespace

// memory bounds the page frames alone, and even 0 leaves two of them; the list of paths is given a
// bound of its own.
RhCaseTwins::RhCaseTwins(Hash h, size_t memory)
    : hash(h ? h : HashOfKey),
      frameBound(std::max<size_t>(2, memory / kPage)),
      paths(new DbSpillList("case-twins.spill", kPathMemory)) {
  // FreeFrame writes and Fetch reads a Page as kPage raw bytes; a larger Page would lose its tail
  // and a smaller one would be overrun.
  static_assert(sizeof(Page) == kPage, "a page is written whole");
}

RhCaseTwins::~RhCaseTwins() = default;

// An estimate that counts vectors by capacity and adds three pointers a frame for its node in the
// used list. Pages that are out in the spill file cost just their Where.
size_t RhCaseTwins::MemoryBytes() const {
  return paths->InMemoryBytes() + frames.capacity() * sizeof(Frame) +
         frames.size() * (sizeof(Page) + 3 * sizeof(void*)) + where.capacity() * sizeof(Where) +
         buckets.capacity() * sizeof(uint32_t);
}

// Gives a frame that holds no page, at the recent end of used: a new one while the bound allows,
// else the one least recently used, written out first when dirty. The caller must then tie frame
// and page together in both directions.
int32_t RhCaseTwins::FreeFrame() const {
  if (frames.size() < frameBound || keepPages) {
    frames.emplace_back();
    Frame& f = frames.back();
    // The page has its own allocation, so Page pointers stay good when the vector of frames grows.
    f.page.reset(new Page());
    const int32_t n = static_cast<int32_t>(frames.size() - 1);
    f.used = used.insert(used.end(), n);
    return n;
  }
  const int32_t n = used.front();
  Frame& f = frames[n];
  if (f.number != kNone) {
    Where& w = where[f.number];
    // A clean page already has an up-to-date copy in its slot and can simply be dropped.
    if (f.dirty) {
      if (!file) file.reset(new DbJournalSpill("listspill"));
      // A page keeps its first slot for good, and a page not yet written goes to the end. Writes
      // are one page long, so the end falls on a page boundary: with two pages in the file, the
      // next gets slot 2.
      const long long at = w.slot != kNone ? static_cast<long long>(w.slot) * kPage : file->Length();
      Error ignored;
      if (!file->Write(at, reinterpret_cast<const char*>(f.page.get()), static_cast<int>(kPage),
                       "case-twin-hashes.spill", &ignored)) {
        // This page and all to come stay in memory.
        keepPages = true;
        // Nothing about the chosen page has changed yet, so it stays usable where it is; with
        // keepPages set the second call adds a frame, beyond the bound, and recurses no further.
        return FreeFrame();
      }
      w.slot = static_cast<uint32_t>(at / static_cast<long long>(kPage));
    }
    w.frame = -1;
  }
  f.number = kNone;
  f.dirty = false;
  // Splicing moves the node without copying it, so the iterator the frame keeps stays valid.
  used.splice(used.end(), used, f.used);
  return n;
}

// Brings page n into memory, or returns null when it cannot be read back. Pass change when the
// page will be written to, or the edit is lost once its frame is reused. A page from NewPage must
// go through Fresh first, having no copy in the file to read.
RhCaseTwins::Page* RhCaseTwins::Fetch(uint32_t n, bool change) const {
  Where& w = where[n];
  if (w.frame < 0) {
    if (w.slot == kLost) return nullptr;
    const int32_t k = FreeFrame();
    Frame& f = frames[k];
    char* to = reinterpret_cast<char*>(f.page.get());
    size_t got = 0;
    // A read may return less than asked for, so it is repeated until the page is full or nothing
    // more comes.
    while (got < kPage) {
      const int r = file->Read(static_cast<long long>(w.slot) * kPage + static_cast<long long>(got), to + got,
                               static_cast<int>(kPage - got));
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    if (got < kPage) {
      // Never trusted again: an entry meant for it may have gone nowhere.
      w.slot = kLost;
      // The frame still holds no page, so it goes to the front to be the next one reused.
      used.splice(used.begin(), used, f.used);
      return nullptr;
    }
    f.number = n;
    w.frame = k;
  }
  Frame& f = frames[w.frame];
  used.splice(used.end(), used, f.used);
  // Added to the mark, not put in its place: a later look without change must not hide an earlier
  // edit.
  f.dirty = f.dirty || change;
  return f.page.get();
}

// Like Fetch, but without reading, for a page about to be rewritten whole. It may hold another
// page's leftovers, so the caller must set count, depth, next and the entries.
RhCaseTwins::Page* RhCaseTwins::Fresh(uint32_t n) {
  Where& w = where[n];
  if (w.frame < 0) {
    w.frame = FreeFrame();
    frames[w.frame].number = n;
  }
  Frame& f = frames[w.frame];
  used.splice(used.end(), used, f.used);
  f.dirty = true;
  return f.page.get();
}

// Grows where, which may move its elements: hold no Where reference across the call.
uint32_t RhCaseTwins::NewPage() {
  // A split's halves need at least the pages of the chain it parts, so no
  // page is ever left without a bucket: pages are only added.
  where.emplace_back();
  return static_cast<uint32_t>(where.size() - 1);
}

// Collects the stored paths whose key is key, in the order they were added; at and found stay in
// step, index by index. False means that a page or a path could not be read and the answer may be
// incomplete.
bool RhCaseTwins::Matching(const std::string& key, uint64_t h, std::vector<Hit>& at,
                           std::vector<std::string>& found) const {
  bool whole = true;
  if (buckets.empty()) return whole;
  std::vector<Hit> hits;
  // The directory's size is a power of two, so the mask takes the hash's low bits: with 8 buckets,
  // a hash ending in binary 1101 falls in bucket 5.
  for (uint32_t n = buckets[static_cast<size_t>(h) & (buckets.size() - 1)]; n != kNone;) {
    const Page* page = Fetch(n, false);
    if (!page) {
      whole = false;
      break;
    }
    // A bucket's entries are in the order they were added, which a split
    // keeps.
    for (uint16_t i = 0; i < page->count; ++i)
      if (page->hash[i] == h) hits.push_back({page->entry[i] & ~kHad, (page->entry[i] & kHad) != 0, n, i});
    n = page->next;
  }
  std::string path;
  for (const Hit& hit : hits) {
    Error e;
    if (!paths->Get(hit.path, path, &e)) {
      // One unreadable path spoils only itself, whereas an unreadable page ends the chain, as it
      // holds the link to the next.
      whole = false;
      continue;
    }
    // A hash two keys share makes no twins.
    if (Key(StrRef(path.data(), static_cast<int>(path.size()))) != key) continue;
    at.push_back(hit);
    found.push_back(path);
  }
  return whole;
}

// Parts the bucket of h by the hash bit numbered depth, the first bit its entries do not yet share
// by position. All entries are copied out before a page is rewritten, so an unreadable page makes
// it fail with nothing changed.
bool RhCaseTwins::Split(uint64_t h, int depth) {
  const uint32_t first = buckets[static_cast<size_t>(h) & (buckets.size() - 1)];
  std::vector<uint32_t> chain;
  // The entries of each half, the bit clear first.
  std::vector<std::pair<uint64_t, uint32_t>> half[2];
  const uint64_t bit = uint64_t(1) << depth;
  for (uint32_t n = first; n != kNone;) {
    const Page* page = Fetch(n, false);
    if (!page) return false;
    chain.push_back(n);
    for (uint16_t i = 0; i < page->count; ++i)
      half[(page->hash[i] & bit) != 0].emplace_back(page->hash[i], page->entry[i]);
    n = page->next;
  }
  // A bucket as deep as the directory has one slot in it, and two halves need two.
  if (static_cast<size_t>(1) << depth == buckets.size()) {
    // The directory doubles: each new bucket starts as its twin below.
    const size_t n = buckets.size();
    buckets.resize(2 * n);
    std::copy_n(buckets.begin(), n, buckets.begin() + static_cast<long>(n));
  }
  size_t reused = 0;
  uint32_t heads[2] = {first, first};
  for (int side = 0; side < 2; ++side) {
    const auto& those = half[side];
    // The page count rounds up, and an empty half still gets one page, since every slot in the
    // directory must lead to a page.
    std::vector<uint32_t> pages(std::max<size_t>(1, (those.size() + kPerPage - 1) / kPerPage));
    // The numbers are all settled before filling starts, because each page stores the number of
    // the one after it.
    for (uint32_t& n : pages) n = reused < chain.size() ? chain[reused++] : NewPage();
    for (size_t k = 0; k < pages.size(); ++k) {
      Page* page = Fresh(pages[k]);
      const size_t from = k * kPerPage;
      const size_t count = std::min(kPerPage, those.size() - from);
      page->count = static_cast<uint16_t>(count);
      page->depth = static_cast<uint8_t>(depth + 1);
      page->next = k + 1 < pages.size() ? pages[k + 1] : kNone;
      for (size_t i = 0; i < count; ++i) {
        page->hash[i] = those[from + i].first;
        page->entry[i] = those[from + i].second;
      }
    }
    // The directory slots that share the low depth bits of h and have the new bit set now take the
    // second half. With depth 1, an odd h and 8 buckets, slots 3 and 7 change while 1 and 5 keep
    // the old head.
    heads[side] = pages[0];
  }
  // The first half keeps the bucket's first page.
  for (size_t i = (static_cast<size_t>(h) & (bit - 1)) | bit; i < buckets.size(); i += 2 * bit) buckets[i] = heads[1];
  return true;
}

// Puts one entry at the end of its bucket's chain, splitting a full bucket as long as that can
// separate hashes. Needs at least one bucket; false means a page could not be read.
bool RhCaseTwins::Insert(uint64_t h, uint32_t entry) {
  for (;;) {
    // The chain's last page, and whether a bit below kMaxDepth parts its
    // hashes from h.
    int depth = -1;
    bool parted = false;
    uint32_t last = kNone;
    for (uint32_t n = buckets[static_cast<size_t>(h) & (buckets.size() - 1)]; n != kNone;) {
      const Page* page = Fetch(n, false);
      if (!page) return false;
      if (depth < 0) depth = page->depth;
      // The bits from depth up to, but not including, kMaxDepth. At kMaxDepth the mask is empty,
      // so the bucket is not split again and the directory stops growing.
      const uint64_t parts = ((uint64_t(1) << kMaxDepth) - 1) & ~((uint64_t(1) << depth) - 1);
      for (uint16_t i = 0; i < page->count && !parted; ++i) parted = ((page->hash[i] ^ h) & parts) != 0;
      last = n;
      n = page->next;
    }
    Page* page = Fetch(last, true);
    if (!page) return false;
    if (page->count < kPerPage) {
      page->hash[page->count] = h;
      page->entry[page->count++] = entry;
      return true;
    }
    if (parted) {
      if (!Split(h, depth)) return false;
      // All old entries may have landed on h's side, leaving it as full as before, so the bucket
      // is looked at afresh, one bit deeper.
      continue;
    }
    // No bit parts them: one page more on the chain.
    const uint32_t more = NewPage();
    Page* added = Fresh(more);
    added->count = 1;
    added->depth = static_cast<uint8_t>(depth);
    added->next = kNone;
    added->hash[0] = h;
    added->entry[0] = entry;
    // Fetched again because Fresh may have taken the frame that the earlier pointer led to.
    page = Fetch(last, true);
    if (!page) return false;
    page->next = more;
    return true;
  }
}

// Records a path once: a path already there gains the had mark when wasHad is set, but does not
// lose it when it is not.
void RhCaseTwins::Add(const StrPtr& file, bool wasHad) {
  const std::string key = Key(file);
  const uint64_t h = hash(key);
  const std::string path(file.Text(), static_cast<size_t>(file.Length()));
  std::vector<Hit> at;
  std::vector<std::string> found;
  Matching(key, h, at, found);
  for (size_t k = 0; k < found.size(); ++k)
    if (OneFile(found[k], path)) {
      // The place found by Matching is still right here, as no entry has moved since.
      if (wasHad)
        if (Page* page = Fetch(at[k].page, true)) page->entry[at[k].at] |= kHad;
      return;
    }
  // The first bucket has depth 0 and the directory a single slot, so every hash leads to it.
  if (buckets.empty()) {
    const uint32_t n = NewPage();
    Page* page = Fresh(n);
    page->count = 0;
    page->depth = 0;
    page->next = kNone;
    buckets.push_back(n);
  }
  // The entry stores the place the path will take in the list, so the size has to be read before
  // the path is appended. The had mark shares the word with it.
  const uint32_t number = static_cast<uint32_t>(paths->Size());
  // A bucket that could not take it no longer reads back whole; its path
  // is not kept, so that no path is held that no entry names.
  if (Insert(h, number | (wasHad ? kHad : 0))) paths->Append(path);
}

// Fills out with the other spellings of file, those the workspace has before the rest. True means
// that file itself was had and the index could be read whole; after a false, out may lack twins.
bool RhCaseTwins::Twins(const StrPtr& file, const std::vector<std::string>& hadRows,
                        std::vector<std::string>& out) const {
  out.clear();
  const std::string path(file.Text(), static_cast<size_t>(file.Length()));
  const std::string key = Key(file);
  std::vector<Hit> at;
  std::vector<std::string> found;
  const bool whole = Matching(key, hash(key), at, found);
  bool wasHad = false;
  std::vector<Entry> same;
  for (const std::string& row : hadRows) same.push_back({row, true});
  for (size_t k = 0; k < found.size(); ++k) {
    bool known = false;
    // A path that is also among hadRows is listed once, from there, and counts as had.
    for (const std::string& row : hadRows) known = known || OneFile(row, found[k]);
    if (!known) same.push_back({found[k], at[k].had});
  }
  for (int pass = 0; pass < 2; ++pass)
    for (const Entry& e : same) {
      // The file's own path is no twin of itself; it only tells whether it was had.
      if (OneFile(e.file, path)) {
        wasHad = wasHad || e.had;
        continue;
      }
      if (e.had == (pass == 0)) out.push_back(e.file);
    }
  return wasHad && whole;
}

namespace {

// Whether row begins with q, in the table's order: byte for byte, or with
// ASCII letters folded on a server that folds them.
bool Begins(const std::string& row, const std::string& q) {
  if (row.size() < q.size()) return false;
  for (size_t i = 0; i < q.size(); ++i)
    if (StrPtr::SCompareF(static_cast<unsigned char>(row[i]), static_cast<unsigned char>(q[i])))
      return false;
  return true;
}

// Searches a sorted table for rows with the target's key, going down one character at a time and
// following only prefixes that some row has. It relies on first giving the first row at or after a
// string, or strictly after it when the flag is true.
struct Walk {
  RhCaseTwins::FirstFrom first;
  void* source;
  const std::string& target;
  const std::string key;
  // A set, because the ranges searched can overlap and give a row twice.
  std::set<std::string>& found;

  // Every row beginning with p whose key is the target's.
  void Range(const std::string& p, const std::string& from) {
    std::string row;
    // The next search is handed a copy, since row is also where it writes its answer.
    for (bool ok = first(source, from, false, &row); ok && Begins(row, p);
         ok = first(source, std::string(row), true, &row))
      if (RhCaseTwins::Key(StrRef(row.c_str(), static_cast<int>(row.size()))) == key) found.insert(row);
  }
  // A spelling that parts from the target's ASCII at p does so with a byte
  // past ASCII (a letter with a mark, a mark, a ligature, the sharp s).
  void PastAscii(const std::string& p) { Range(p, p + '\x80'); }
  // p is a spelling of the target's first i characters that at least one row may begin with.
  void From(const std::string& p, size_t i) {
    if (i == target.size()) {
      // Every row of p's length beginning with p: one, or on a server that
      // keeps case apart while it sorts folded, each spelling of it.
      std::string row;
      for (bool ok = first(source, p, false, &row); ok && Begins(row, p) && row.size() == p.size();
           ok = first(source, std::string(row), true, &row))
        found.insert(row);
      // The target is used up, but a row may still go on with a combining mark, which its key
      // drops.
      PastAscii(p);
      return;
    }
    const unsigned char c = static_cast<unsigned char>(target[i]);
    if (c >= 0x80) {
      // Beyond ASCII the spellings are many: every row of the prefix.
      Range(p, p);
      return;
    }
    // A row may leave ASCII at any point: for the target "cafe", a row ending in U+00E9 is met
    // here when p ends in "caf".
    PastAscii(p);
    char variants[2] = {static_cast<char>(c), 0};
    int n = 1;
    if (std::isalpha(c)) {
      // A folding server holds both cases together, from the upper one on.
      if (StrPtr::caseUse) {
        variants[0] = static_cast<char>(std::toupper(c));
      } else {
        variants[0] = static_cast<char>(std::tolower(c));
        variants[1] = static_cast<char>(std::toupper(c));
        n = 2;
      }
    }
    for (int v = 0; v < n; ++v) {
      const std::string q = p + variants[v];
      std::string row;
      // Without this test a name of n letters would mean two to the power n spellings; with it,
      // branches that no row has end at once.
      if (first(source, q, false, &row) && Begins(row, q)) From(q, i + 1);
    }
  }
};

}  // namespace

// The prefix is taken as spelled and only what follows it is varied; a file that does not begin
// with it gives no rows.
void RhCaseTwins::RowsOfKey(FirstFrom first, void* source, const std::string& prefix,
                            const StrPtr& file, std::vector<std::string>& out) {
  out.clear();
  const std::string target(file.Text(), static_cast<size_t>(file.Length()));
  if (target.compare(0, prefix.size(), prefix)) return;
  std::set<std::string> found;
  Walk w{first, source, target, Key(file), found};
  w.From(prefix, prefix.size());
  // Another workspace spelled apart by case sorts among them on a server
  // that sorts folded: only this one's rows.
  for (const std::string& row : found)
    if (!row.compare(0, prefix.size(), prefix)) out.push_back(row);
}

// Names, for a file, the first other path whose archive name the disk at dir would not keep apart
// from its own. All files are added before the first is asked about, so a pair within the list can
// be reported from both sides.
std::vector<std::pair<std::string, std::string>> RhCaseTwins::OnOneArchive(const std::vector<std::string>& files,
                                                                           const Held& held, const std::string& dir) {
  RhCaseTwins those;
  for (const std::string& f : files) those.Add(StrRef(f.c_str(), static_cast<int>(f.size())), false);
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const std::string& file : files) {
    std::vector<std::string> others;
    those.Twins(StrRef(file.c_str(), static_cast<int>(file.size())), {}, others);
    // held may be empty; otherwise it adds rows from outside the list, less the file itself.
    if (held)
      for (const std::string& row : held(file))
        if (!OneFile(row, file)) others.push_back(row);
    // Below "//": the names the archives are made of.
    for (const std::string& other : others)
      if (file.size() > 2 && other.size() > 2 && DmDiskTakesForOne(dir, file.substr(2), other.substr(2))) {
        pairs.emplace_back(file, other);
        // One clash is enough for a file, so it appears at most once as the first of a pair for
        // each time it is listed.
        break;
      }
  }
  return pairs;
}

#include "server/rh/rhcasetwins.h"

#include <cctype>

#include "support/charset.h"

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
const char kLatinExtra[] =
    "aabbbbbbccddddddddddeeeeeeeeeeffgghhhhhhhhhhiiiikkkkkkllllllllmm"
    "mmmmnnnnnnnnoooooooopppprrrrrrrrssssssssssttttttttuuuuuuuuuuvvvv"
    "wwwwwwwwwwxxxxyyzzzzzzhtwy......aaaaaaaaaaaaaaaaaaaaaaaaeeeeeeee"
    "eeeeeeeeiiiioooooooooooooooooooooooouuuuuuuuuuuuuuyyyyyyyy......";
const char* const kLigatures[] = {"ff", "fi", "fl", "ffi", "ffl", "st", "st"};

// The code point at s (n bytes left) and its length; 0 for a byte that
// starts no valid sequence.
int Decode(const unsigned char* s, int n, unsigned& cp) {
  int len = s[0] < 0x80 ? 1 : (s[0] >> 5) == 6 ? 2 : (s[0] >> 4) == 14 ? 3 : (s[0] >> 3) == 30 ? 4 : 0;
  if (!len || len > n) return 0;
  cp = len == 1 ? s[0] : s[0] & (0x7F >> len);
  for (int i = 1; i < len; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (s[i] & 0x3F);
  }
  return len;
}

}  // namespace

std::string RhCaseTwins::Key(const StrPtr& path) {
  StrBuf folded;
  const StrPtr* text = &path;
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
    if (!len) {
      key += static_cast<char>(s[i++]);
      continue;
    }
    char base = '.';
    if (cp < 0x80) {
      base = static_cast<char>(std::tolower(static_cast<int>(cp)));
    } else if (cp >= 0x300 && cp < 0x370) {
      i += len;  // a combining mark
      continue;
    } else if (cp == 0xDF || cp == 0x1E9E) {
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
      base = kLatin1[cp - 0xC0];
    } else if (cp >= 0x1E00 && cp < 0x1E00 + sizeof kLatinExtra - 1) {
      base = kLatinExtra[cp - 0x1E00];
    }
    if (base != '.')
      key += base;
    else
      key.append(reinterpret_cast<const char*>(s + i), static_cast<size_t>(len));
    i += len;
  }
  return key;
}

void RhCaseTwins::Add(const StrPtr& file, bool had) {
  std::vector<Entry>& same = byKey[Key(file)];
  const std::string path(file.Text(), static_cast<size_t>(file.Length()));
  for (const Entry& e : same)
    if (e.file == path) return;
  same.push_back({path, had});
}

bool RhCaseTwins::Twins(const StrPtr& file, std::vector<std::string>& out) const {
  out.clear();
  const auto it = byKey.find(Key(file));
  if (it == byKey.end()) return false;
  const std::string path(file.Text(), static_cast<size_t>(file.Length()));
  bool had = false;
  for (int pass = 0; pass < 2; ++pass)
    for (const Entry& e : it->second) {
      if (e.file == path) {
        had = had || e.had;
        continue;
      }
      if (e.had == (pass == 0)) out.push_back(e.file);
    }
  return had;
}

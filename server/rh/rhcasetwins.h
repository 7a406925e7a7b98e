// The files of one workspace that a disk folding names may take for one:
// the client paths of its have list, and of the files delivered since, kept
// by a key that the spellings such a disk folds together share. A sieve
// only: the client asks its disk whether two of them are one entry.

#ifndef QX_SERVER_RH_RHCASETWINS_H
#define QX_SERVER_RH_RHCASETWINS_H

#include <string>
#include <unordered_map>
#include <vector>

#include "support/strbuf.h"

class RhCaseTwins {
 public:
  // Letters folded by case, Latin, Greek and Cyrillic letters without
  // their marks, Hangul syllables as their letters, the sharp s and the
  // Latin ligatures spelled out, combining marks dropped: one key for
  // "README" and "readme", "é" in either normal form and "e", "K" and the
  // KELVIN SIGN, "Straße" and "STRASSE". Foldings it does not know give
  // two keys, and those names are not sent as twins.
  static std::string Key(const StrPtr& path);

  // had: in the have list before the command.
  void Add(const StrPtr& file, bool had);
  // The other paths of file's key, those had before the command first
  // (a path the server takes for file itself, in its own case mode, is
  // file); whether file itself was had before it.
  bool Twins(const StrPtr& file, std::vector<std::string>& out) const;

 private:
  struct Entry {
    std::string file;
    bool had;
  };
  std::unordered_map<std::string, std::vector<Entry>> byKey;
};

#endif

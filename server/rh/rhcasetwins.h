// The files of one workspace that a disk folding names may take for one:
// the client paths of its have list, and of the files delivered since, kept
// by a key that the spellings such a disk folds together share. A sieve
// only: the client asks its disk whether two of them are one entry.

#ifndef QX_SERVER_RH_RHCASETWINS_H
#define QX_SERVER_RH_RHCASETWINS_H

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <unordered_map>
#include <vector>

#include "support/strbuf.h"

class RhCaseTwins {
 public:
  // The first row at (unless after) or after a key in the order of the
  // table it reads (the server's case mode), into row; false past the last.
  using FirstFrom = bool (*)(void* source, const std::string& from, bool after, std::string* row);

  // The rows of a sorted list (one workspace's have list, each beginning
  // with prefix) whose key is file's: found by walking the list along
  // file's spellings, a few reads for each of its letters, whatever the
  // list's length.
  static void RowsOfKey(FirstFrom first, void* source, const std::string& prefix, const StrPtr& file,
                        std::vector<std::string>& out);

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
  // file); whether file itself was had before it. hadRows: the have
  // list's rows of that key, when the list was not loaded whole.
  bool Twins(const StrPtr& file, const std::vector<std::string>& hadRows,
             std::vector<std::string>& out) const;

  // Of depot files whose archives one command writes at once in a root
  // that names its archives as its depot files are, on a disk that folds
  // names: each file with another the disk under dir takes for it (another
  // of them, or one held(file) gives), as (file, other). The key picks the
  // candidates; the disk decides.
  using Held = std::function<std::vector<std::string>(const std::string& file)>;
  static std::vector<std::pair<std::string, std::string>> OnOneArchive(const std::vector<std::string>& files,
                                                                       const Held& held, const std::string& dir);

  // Whether the whole have list was added; the last row of it added so
  // far, empty before the first.
  bool Loaded() const { return loaded; }
  void SetLoaded() { loaded = true; }
  const std::string& ReadUpTo() const { return readUpTo; }
  void SetReadUpTo(const std::string& row) { readUpTo = row; }

 private:
  struct Entry {
    std::string file;
    bool had;
  };
  std::unordered_map<std::string, std::vector<Entry>> byKey;
  bool loaded = false;
  std::string readUpTo;
};

#endif

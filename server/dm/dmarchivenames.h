// How the disk under the server root takes names, and the archive names a
// root keeps on such a disk. A disk that folds names (case, Unicode case,
// normal form, short aliases) takes depot files the depot keeps apart
// (README and readme, é composed and not, Straße and STRASSE) for one file;
// a root made on it names its archives so that no two of them can meet:
// each byte such a disk may fold is written as "%xx".

#ifndef QX_SERVER_DM_DMARCHIVENAMES_H
#define QX_SERVER_DM_DMARCHIVENAMES_H

#include <string>

#include "support/strbuf.h"

class MapTable;

enum DmDiskFolding : unsigned {
  kDmFoldsAsciiCase = 1,   // "A" is "a"
  kDmFoldsOtherCase = 2,   // "É" is "é", or "Ж" is "ж"
  kDmFoldsNormalForm = 4,  // "é" composed is "e" and a combining acute
  kDmFoldsSpelledOut = 8,  // "ß" is "ss"
  kDmFoldsShortNames = 16, // a long name is found by its 8.3 alias too
};

// The counter that records a root's archive naming, fixed when the root is
// made: 1 when its archive names are escaped.
extern const char kDmArchiveNamesCounter[];

// How the disk holding dir folds names, learned by making names in a
// folder of its own there and looking up other spellings; 0 for a disk
// that tells every name apart, or where nothing can be made.
unsigned DmProbeFolding(const std::string& dir);

// Whether the disk holding dir takes two "/"-separated paths below one
// folder for one: each pair of their names that differ made and looked up
// in a folder of its own there. False where nothing can be made.
bool DmDiskTakesForOne(const std::string& dir, const std::string& a, const std::string& b);

// The foldings as words for a log line ("ASCII case, normal form").
std::string DmFoldingText(unsigned folding);

// The depot path as a root that escapes its archive names maps it: in a
// server that folds case its letters lower-cased first (so that both
// spellings of one file name one archive), then every byte of its part
// below the depot's name that a folding disk may take for another (letters
// A-Z, bytes past ASCII, '~' of short aliases, and '%' itself) written as
// '%' and two lower-case hex digits: names no folding can make equal
// unless the paths are.
void DmEscapeArchivePath(const StrPtr& depotFile, StrBuf& out);

// The archive path of a depot path by the depots' map (escaped first when
// the root escapes its archive names); false when the map has none.
bool DmArchivePath(MapTable* map, bool escape, const StrPtr& depotFile, StrBuf& out);

#endif

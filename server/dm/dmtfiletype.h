// The file-type word of revisions, opened files, have rows and locks: its
// names and "+modifier" text form, how a partial type applies to a set one,
// the three-way merge of resolve, and the three-character code clients get.
// Formatted texts live in the result pools of dmtpool.h. Pure functions over
// the word; the pools make formatting single-threaded.

#ifndef QX_SERVER_DM_DMTFILETYPE_H
#define QX_SERVER_DM_DMTFILETYPE_H

#include "support/strbuf.h"

class Error;

// Bits of the file-type word.
enum : int {
  kFtUnset = 0xFFFF,          // no type at all
  kFtStorageMask = 0xF,       // how the archive keeps the content
  kFtStorageDelta = 0x0,      // +D
  kFtStorageFull = 0x1,       // +F
  kFtStorageTiny = 0x2,       // +T, full file kept in the database
  kFtStorageCompress = 0x3,   // +C
  kFtStorageNone = 0x5,       // partial types only: no storage given
  kFtStorageTrigger = 0x8,    // +X
  kFtKeywordMask = 0x30,
  kFtKeywordAll = 0x20,       // +k
  kFtKeywordOld = 0x10,       // +ko
  kFtExclusive = 0x40,        // +l
  kFtLimited = 0x80,          // +S
  kFtCountMask = 0xF00,       // revision count code of +S
  kFtCountShift = 8,
  kFtBaseMask = 0x10D0000,
  kFtExec = 0x20000,          // +x
  kFtWritable = 0x100000,     // +w
  kFtModTime = 0x200000,      // +m
  kFtFlag22 = 0x400000,       // no letter; the client code's third character
  kFtHighBase = 0x1000000,    // bit 24 of the base
};

// Base types (word & kFtBaseMask).
enum : int {
  kFtText = 0x0000000,
  kFtBinary = 0x0010000,
  kFtSymlink = 0x0040000,
  kFtUnicode = 0x0080000,
  kFtResource = 0x0050000,
  kFtApple = 0x00D0000,
  kFtUtf16 = 0x1080000,
  kFtAuto = 0x1010000,
  kFtPartial = 0x1000000,
};

// Parses a type name with optional +modifiers; the type keeps what was
// parsed when an error is set.
void DmtScanFileType(int& type, const StrPtr& text, Error* e);
// As DmtScanFileType, refusing an automatic base.
void DmtScanFileTypeNoAuto(int& type, const StrPtr& text, Error* e);
// As DmtScanFileType, refusing partial and automatic bases.
void DmtScanFileTypeFull(int& type, const StrPtr& text, Error* e);

// The type's text: its own name when one fits exactly (decompose 0, no
// revision count), else a base name with the modifiers that differ.
const StrPtr& DmtFmtFileType(const int* type, int decompose);

// Applies a new or partial type onto the current one; with replaceCount 0
// the current +S count survives a full replacement.
void DmtMergeFileType(int& current, const int* applied, int replaceCount);
// Three-way merge of resolve: the merged word, or kFtUnset for a conflict.
int DmtMergeFileTypes3(const int* base, const int* theirs, const int* yours);

// Revisions kept by the type's +S count (1 without one).
int DmtFileTypeStoredRevs(const int* type);
// Whether the content diffs as text.
int DmtFileTypeDiffsAsText(const int* type);
// Whether the type is a symlink's: a workspace keeps it as a link, not a file.
inline bool DmtFileTypeIsLink(int type) { return (type & kFtBaseMask) == kFtSymlink; }
// Whether content of one type may be compared with content of the other.
int DmtFileTypesCompatible(const int* a, const int* b);

// The three-character type code sent to a client with these domain options.
const StrPtr& DmtFmtClientFileType(const int* type, const unsigned* domainOptions,
                                   int binaryAsText, int deltaBinaryAsText);

#endif

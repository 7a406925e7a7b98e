// Temporary archives a server process left in the depot folders when it
// died between writing them and renaming them in (a kill during a submit's
// transfer or renames): plain files named "tmp.<pid>.<n>".

#ifndef QX_SERVER_LBR_LBRSTRANDED_H
#define QX_SERVER_LBR_LBRSTRANDED_H

#include <set>
#include <string>
#include <utility>
#include <vector>

// How deep a walk of archive folders goes: they are a few levels deep, and
// a loop of bind mounts is not followed for ever.
constexpr int kLbrFolderDepth = 256;

// A process that makes temporaries beside archives holds them
// (DbHoldTemps, server/db/dbtemps.h) before the first is made.

// Replacements held back (LbrDurable::HoldReplacements) by processes now
// dead: the replacement's path and its archive file's key
// (LbrDurable::ReplacementKey), each.
using LbrReplacements = std::vector<std::pair<std::string, std::string>>;

// The temporaries under dir (not through links) that no live process
// holds, this one's aside; removed when remove is set. Their paths go to
// found when given; replacements no live process holds go to held when
// given, left in place for their records to settle; the other live
// processes that hold temporaries there go to holders when given.
// Without below, dir's own files alone, not its folders'.
int LbrStrandedTemps(const std::string& dir, bool remove, std::vector<std::string>* found,
                     LbrReplacements* held = nullptr, std::set<long>* holders = nullptr,
                     bool below = true);

// The folder of a depot's archives from its map ("depot/..." gives
// "depot"); empty when the map is no such folder.
std::string LbrDepotFolder(const std::string& map);

#endif

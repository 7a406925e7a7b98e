// Temporary archives a server process left in the depot folders when it
// died between writing them and renaming them in (a kill during a submit's
// transfer or renames): plain files named "tmp.<pid>.<n>".

#ifndef QX_SERVER_LBR_LBRSTRANDED_H
#define QX_SERVER_LBR_LBRSTRANDED_H

#include <ctime>
#include <string>
#include <vector>

// The temporaries under dir (not through links) last changed before the
// time; removed when remove is set. Their paths go to found when given.
int LbrStrandedTemps(const std::string& dir, time_t before, bool remove,
                     std::vector<std::string>* found);

// The folder of a depot's archives from its map ("depot/..." gives
// "depot"); empty when the map is no such folder.
std::string LbrDepotFolder(const std::string& map);

#endif

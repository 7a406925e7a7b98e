// The external programs the user named for comparing and merging files,
// kept in the application settings as two association lists, and the one
// that applies to a file. Every object returned is a copy the caller owns;
// each call reads the settings anew. GUI thread only.

#ifndef QX_DESKTOP_SHELL_EXTERNALASSOCIATIONS_H
#define QX_DESKTOP_SHELL_EXTERNALASSOCIATIONS_H

#include <QString>

class AssociationDefinition;
class Associations;

namespace Gui {

extern const char* const DIFF_ASSOCS;   // "ApplicationSettings.xml:DiffAssociations"
extern const char* const MERGE_ASSOCS;  // "ApplicationSettings.xml:MergeAssociations"

// Never null: a new empty list when nothing, or a value of another type,
// is stored (which then stays stored).
Associations* DiffAssociations();
Associations* MergeAssociations();
void SetDiffAssociations(const Associations& associations);
void SetMergeAssociations(const Associations& associations);

// The program for the file by its suffix, or the default; null when none
// applies.
AssociationDefinition* GetExternalDiffAssociation(const QString& fileName);
AssociationDefinition* GetExternalMergeAssociation(const QString& fileName);

}  // namespace Gui

#endif

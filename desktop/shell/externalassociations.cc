/*
 * Loads and stores the two association lists under their preference paths; the list getters hand
 * out what Read returns, while Pick reads a list just long enough to find the definition for one
 * file name.
 */
#include "desktop/shell/externalassociations.h"

#include <memory>

#include "desktop/definitions/associations.h"
#include "desktop/settings/prefs.h"

namespace Gui {

const char* const DIFF_ASSOCS = "ApplicationSettings.xml:DiffAssociations";
const char* const MERGE_ASSOCS = "ApplicationSettings.xml:MergeAssociations";

namespace {

Associations* Read(const char* path) {
  std::unique_ptr<XMLSerializable> stored(Prefs::CopyXMLSerializable(Prefs::FQ(path)));
  // The cast gives null both for a missing object and for one of another type; in the latter case
  // the unique_ptr deletes it.
  if (auto* list = dynamic_cast<Associations*>(stored.get())) {
    // Ownership passes to the caller here; without the release the returned list would be deleted
    // on return.
    stored.release();
    return list;
  }
  return new Associations;
}

AssociationDefinition* Pick(const char* path, const QString& fileName) {
  std::unique_ptr<Associations> list(Read(path));
  // The list is destroyed on return, so the definition has to be a copy that does not point into
  // it.
  return Associations::definitionFor(*list, fileName);
}

}  // namespace

Associations* DiffAssociations() { return Read(DIFF_ASSOCS); }
Associations* MergeAssociations() { return Read(MERGE_ASSOCS); }

void SetDiffAssociations(const Associations& associations) {
  Prefs::SetXMLSerializable(Prefs::FQ(DIFF_ASSOCS), associations);
}

void SetMergeAssociations(const Associations& associations) {
  Prefs::SetXMLSerializable(Prefs::FQ(MERGE_ASSOCS), associations);
}

AssociationDefinition* GetExternalDiffAssociation(const QString& fileName) { return Pick(DIFF_ASSOCS, fileName); }
AssociationDefinition* GetExternalMergeAssociation(const QString& fileName) { return Pick(MERGE_ASSOCS, fileName); }

}  // namespace Gui

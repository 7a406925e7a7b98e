/*
 * Gives the prefix one definition for its writer and readers.
 */
#include "desktop/widgets/formfilters/filtereditorvalues.h"

const char FILTER_EDITOR_VALUES[] = "%:SpecLists/%1/FilterEditorValues/";

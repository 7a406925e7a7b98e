// Where the filter rows' recent values live: a workspace settings path
// prefix, "%1" filled with Obj::Object::ObjectTypeString of the list's type
// by the editor that writes them and by the delegates that read them back;
// the field name follows the prefix.

#ifndef QX_DESKTOP_WIDGETS_FORMFILTERS_FILTEREDITORVALUES_H
#define QX_DESKTOP_WIDGETS_FORMFILTERS_FILTEREDITORVALUES_H

extern const char FILTER_EDITOR_VALUES[];

#endif

// Turns a filter query tree into the one-line job view the server filters
// jobs and streams with: terms side by side for "and", " | " for "or", "^"
// for negation, "*" as the wildcard. Runs on the GUI thread.

#ifndef QX_DESKTOP_OP_QUERYJOBVIEWCONVERTER_H
#define QX_DESKTOP_OP_QUERYJOBVIEWCONVERTER_H

#include <QString>

#include "desktop/core/util/query.h"

namespace Op {

class FormDesc;

extern const char* const STREAM;
extern const char* const JOBVIEW;

class QueryJobViewConverter {
 public:
  // A null string when the query gives no view; with a form, fields it lacks give none.
  static QString JobViewFromQuery(const Query& query, const FormDesc* form);
  static QString JobViewOperatorForComparison(Query::ComparisonType type);
};

}  // namespace Op

#endif

// Spec forms built in the tests for the spec form delegate, and the
// sentence of a query as the delegate builds it, with its widgets deleted.

#ifndef QX_TESTS_DESKTOP_WIDGETS_FORMFILTERS_TESTUTIL_FORMFILTERS_H
#define QX_TESTS_DESKTOP_WIDGETS_FORMFILTERS_TESTUTIL_FORMFILTERS_H

#include <QWidget>

#include "desktop/op/formdesc.h"
#include "desktop/widgets/formfilters/formdescqueryeditordelegate.h"

namespace FormFiltersTest {

inline Op::FormDesc Form(const char* specdef) {
  Op::FormDesc form;
  form.setSpecdef(specdef, "");
  return form;
}

// A label form with one field of each kind the delegate tells apart.
inline Op::FormDesc LabelForm() {
  return Form("Label;code:651;rq;;Owner;code:653;;Update;code:652;type:date;rq;;Options;code:655;type:select;val:x/y/z;;"
              "Files;code:656;type:llist;;Description;code:654;type:text;;");
}

inline void DeleteWidgets(const QList<QVariant>& values) {
  for (const QVariant& v : values) {
    if (v.userType() == qMetaTypeId<QWidget*>()) delete v.value<QWidget*>();
    else if (v.userType() == QMetaType::QVariantList) DeleteWidgets(v.toList());
  }
}

struct Sentence {
  QStringList keys;
  QList<QVariant> values;
};

inline Sentence SentenceOf(const QueryEditorDelegate& d, const Query& q, const QueryEditor* editor = nullptr) {
  Sentence s;
  d.getSentenceKeyPathAndDisplayableValuesForQuery(editor, q, s.keys, s.values);
  return s;
}

}  // namespace FormFiltersTest

#endif

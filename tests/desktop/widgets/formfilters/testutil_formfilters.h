// Spec forms built in the tests for the spec form delegate, the sentence
// of a query as the delegate builds it, with its widgets deleted, and the
// field names of a form the server sends.

#ifndef QX_TESTS_DESKTOP_WIDGETS_FORMFILTERS_TESTUTIL_FORMFILTERS_H
#define QX_TESTS_DESKTOP_WIDGETS_FORMFILTERS_TESTUTIL_FORMFILTERS_H

#include <QRegularExpression>
#include <QWidget>
#include <map>
#include <string>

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

// The field names in the tagged output of "spec -o", in the form's order.
inline QStringList FormFieldNames(const std::string& tagged) {
  std::map<int, QString> byIndex;
  static const QRegularExpression line(QStringLiteral("^\\.\\.\\. Fields(\\d+) \\d+ (\\S+)"),
                                       QRegularExpression::MultilineOption);
  auto it = line.globalMatch(QString::fromStdString(tagged));
  while (it.hasNext()) {
    const QRegularExpressionMatch m = it.next();
    byIndex[m.captured(1).toInt()] = m.captured(2);
  }
  QStringList out;
  for (const auto& f : byIndex) out << f.second;
  return out;
}

}  // namespace FormFiltersTest

#endif

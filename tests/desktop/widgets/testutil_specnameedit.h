// A spec name field that records what it would open the spec picker with
// instead of opening it.

#ifndef QX_TESTS_DESKTOP_WIDGETS_TESTUTIL_SPECNAMEEDIT_H
#define QX_TESTS_DESKTOP_WIDGETS_TESTUTIL_SPECNAMEEDIT_H

#include <QList>

#include "desktop/widgets/specnameedit.h"

class PickerRecordingEdit : public SpecNameEdit {
 public:
  struct Pick {
    ShowPage page;
    Shell::Workspace* workspace;
    Query query;
  };
  using SpecNameEdit::SpecNameEdit;

  void showFormPicker(const ShowPage& page, Shell::Workspace* workspace, const Query& query) override {
    picks.append(Pick{page, workspace, query});
  }

  QList<Pick> picks;
};

#endif

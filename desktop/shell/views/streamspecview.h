// The shell's stream list: the stream model gets the stream's name, its
// parent's name and its submit access as columns before the spec list
// view takes it. GUI thread only.

#ifndef QX_DESKTOP_SHELL_VIEWS_STREAMSPECVIEW_H
#define QX_DESKTOP_SHELL_VIEWS_STREAMSPECVIEW_H

#include "desktop/shell/views/speclistview.h"

namespace Shell {

class StreamSpecView : public SpecListView {
  Q_OBJECT
 public:
  explicit StreamSpecView(QWidget* parent = nullptr);
  void setModel(QAbstractItemModel* model) override;
};

}  // namespace Shell

#endif

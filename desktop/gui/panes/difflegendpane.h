// The "Legend" tab of the folder diff window: a fixed explanation of how it
// marks files whose workspace copy differs from the depot, one row per case
// with a sample icon, a red sample name (struck out for files missing from
// the workspace) and the plain status text of the case. It ignores the
// selected object and the filter. Widgets are children of the pane. GUI
// thread only.

#ifndef QX_DESKTOP_GUI_PANES_DIFFLEGENDPANE_H
#define QX_DESKTOP_GUI_PANES_DIFFLEGENDPANE_H

#include "desktop/gui/panes/revpane.h"

class DiffLegendPane : public RevPane {
  Q_OBJECT
 public:
  explicit DiffLegendPane(QWidget* parent);

 protected:
  void createUI() override;
};

#endif

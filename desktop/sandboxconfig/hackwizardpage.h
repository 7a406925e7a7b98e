// A wizard page whose controls can be hidden and shown as a whole, and
// which asks its wizard to step on towards the start page each time it is
// shown, so that a wizard opening on a later page still runs every earlier
// page's validatePage. The wizard has the slot startPageHack(). GUI thread
// only; owned by the wizard.

#ifndef QX_DESKTOP_SANDBOXCONFIG_HACKWIZARDPAGE_H
#define QX_DESKTOP_SANDBOXCONFIG_HACKWIZARDPAGE_H

#include <QWizardPage>

class QGridLayout;

class HackWizardPage : public QWizardPage {
  Q_OBJECT

 public:
  using QWizardPage::QWizardPage;

  virtual void setControlsVisible(bool visible) = 0;
  // Every widget in a cell of grid; one spanning cells is set once per cell.
  void setControlsVisible(QGridLayout* grid, bool visible);

 protected:
  void showEvent(QShowEvent* event) override;
};

#endif

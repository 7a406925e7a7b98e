// The wizard's first page: create a sandbox, or edit one the broker lists,
// picked by its location. On Next with Edit it checks the sandbox through
// the executor and loads its central server link, replication and local
// properties into the wizard through ISandboxActionOutputProvider. Owned by
// the wizard; GUI thread only; init must run before the other calls.

#ifndef QX_DESKTOP_SANDBOXCONFIG_SANDBOXACTIONPAGE_H
#define QX_DESKTOP_SANDBOXCONFIG_SANDBOXACTIONPAGE_H

#include <QString>

#include "desktop/sandboxconfig/hackwizardpage.h"
#include "desktop/sandboxconfig/sandboxinfo.h"

class ISandboxActionOutputProvider;
class QComboBox;
class QGridLayout;
class QLabel;
class QRadioButton;

class SandboxActionPage : public HackWizardPage {
  Q_OBJECT

 public:
  enum EAction { eNoAction = 0, eCreate = 1, eEdit = 2 };

  SandboxActionPage(ISandboxActionOutputProvider* provider, QWidget* parent = nullptr);

  EAction action() const;
  // The depot that mirrors the central server, "remote" when not known.
  QString depot() const;
  SandboxInfo sandboxInfo() const;
  bool hasSandboxes() const { return sandboxesListed; }

  using HackWizardPage::setControlsVisible;
  void setControlsVisible(bool visible) override;
  bool validatePage() override;
  bool validate(QString& error);

 public slots:
  // False only when the broker program cannot be used.
  bool init(EAction action, const QString& location);

 protected slots:
  void editSandboxToggled(bool checked);

 private:
  void showError(const QString& text);

  ISandboxActionOutputProvider* provider;
  QRadioButton* createButton = nullptr;
  QRadioButton* editButton = nullptr;
  QLabel* locationLabel = nullptr;
  QComboBox* locationCombo = nullptr;
  QGridLayout* grid = nullptr;
  QString depotName;
  QString validatedLocation;
  // The sandbox, central server and user of the broker's last check of
  // central that took it.
  QString centralTaken;
  bool sandboxesListed = false;
  bool controlsShown = true;
};

#endif

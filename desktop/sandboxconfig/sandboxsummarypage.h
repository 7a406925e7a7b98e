// The wizard's last page: the central server, how many files the
// replication copies and their size (arriving while the page is shown, in
// a colour from green to red as the size grows), the local server and the
// sandbox's folder, and what Finish and Cancel do. With QXVDEVELOPER=1 or
// QXVQA=1 in the environment it also lists the numbered command steps and
// puts them on the clipboard. Owned by the wizard; GUI thread only.

#ifndef QX_DESKTOP_SANDBOXCONFIG_SANDBOXSUMMARYPAGE_H
#define QX_DESKTOP_SANDBOXCONFIG_SANDBOXSUMMARYPAGE_H

#include <QColor>
#include <QWizardPage>

#include "desktop/sandboxconfig/tempfilesizesagent.h"

class ElidedLabel;
class ISandboxSummaryInputProvider;
class QLabel;
class QListWidget;

class SandboxSummaryPage : public QWizardPage {
  Q_OBJECT
 public:
  SandboxSummaryPage(ISandboxSummaryInputProvider* provider, QWidget* parent = nullptr);

  void initializePage() override;
  bool isComplete() const override { return complete; }
  // The file count last shown; -1 when the count could not be had.
  int files() const;

  // The colour of a size: red grows by one step per 4 MiB up to 512 MiB.
  static QColor SizeColor(qint64 size);

 public slots:
  void init();

 protected slots:
  void updateFileSize(TempFileSizesAgent::ESummaryType type, quint32 mCount, qint64 mSize);

 private:
  ISandboxSummaryInputProvider* provider;
  QLabel* centralServerLabel = nullptr;
  ElidedLabel* centralServerValueLabel = nullptr;
  QLabel* filesLabel = nullptr;
  QLabel* filesValueLabel = nullptr;
  ElidedLabel* localServerValueLabel = nullptr;
  ElidedLabel* sandboxLocationValueLabel = nullptr;
  QLabel* sandboxLocationNameLabel = nullptr;
  // Where an edit's new folders go.
  QLabel* filesDestinationLabel = nullptr;
  QLabel* notReplicatedLabel = nullptr;
  QListWidget* commandList = nullptr;
  QLabel* actionLabel = nullptr;
  bool hideCommandList = true;
  bool complete = false;
  int fileCount = 0;
  bool unknown = false;
};

#endif

#include "desktop/widgets/simplestreampicker.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/gui/views/objecttreeitems.h"
#include "desktop/obj/streamhierarchymodel.h"
#include "desktop/settings/platform.h"
#include "desktop/shell/application.h"
#include "desktop/shell/views/streamspecview.h"

SimpleStreamPicker::SimpleStreamPicker(Obj::Stash* stash, QWidget* parent)
    : QDialog(parent, Platform::ID() == 1 ? Qt::Sheet : Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint) {
  setObjectName(QStringLiteral("SimpleStreamPicker"));
  setWindowTitle(QCoreApplication::translate("SimpleStreamPicker", "Select Stream"));
  setMinimumSize(600, 100);
  if (Platform::ID() == 1)
    setWindowIcon(QIcon());
  else if (Shell::Application::dApp)
    setWindowIcon(QIcon(Shell::Application::dApp->appIcon()));

  streamModel = new Obj::StreamHierarchyModel(stash, this);
  streamModel->setRootItem(new Gui::Form(stash));

  streamView = new Shell::StreamSpecView(this);
  streamView->setObjectName(QStringLiteral("WorkspaceSimpleStreamPicker"));
  streamView->init(nullptr);
  streamView->setModel(streamView->createProxy(streamModel));
  streamView->setContextMenuPolicy(Qt::PreventContextMenu);
  streamView->setIgnoreDoubleClick();
  streamView->configureDefaultColumns();

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(streamView);
  layout->addWidget(buttons);
  connect(buttons->button(QDialogButtonBox::Ok), &QPushButton::clicked, this, &SimpleStreamPicker::streamPicked);
  connect(buttons->button(QDialogButtonBox::Cancel), &QPushButton::clicked, this, &QDialog::reject);
}

void SimpleStreamPicker::streamPicked() {
  const QVector<Ptr<Obj::Object>> selected = streamView->currentSelections();
  if (selected.isEmpty()) return;
  if (auto* stream = qobject_cast<Obj::Stream*>(selected.first().get())) emit selectedStream(Ptr<Obj::Stream>(stream));
  accept();
}

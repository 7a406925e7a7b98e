/*
 * Builds three message dialogs. The FileListMessageDialog constructors reduce their input to path
 * strings and share one init, while the revert and identical files dialogs each fill a two-column
 * table made by Table. Every dialog sets WA_DeleteOnClose, so it has to be created with new and
 * must not be used after it has closed. Prepare comes first in each constructor, because it
 * replaces the window flags that later steps adjust.
 */
#include "desktop/gui/filelistmessagedialog.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTextEdit>
#include <QTreeView>
#include <QVBoxLayout>

#include "desktop/core/util/stringutil.h"
#include "desktop/gui/actionstore.h"
#include "desktop/gui/cmdaction.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/dialogbuttonbox.h"
#include "desktop/gui/dialogutil.h"
#include "desktop/gui/objectnameutil.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/object.h"
#include "desktop/obj/objecttype.h"
#include "desktop/obj/simpletextmodel.h"
#include "desktop/obj/stash.h"
#include "desktop/settings/platform.h"

namespace Gui {

namespace {

const char kObjectName[] = "FileListMessageDialog";

// Objects that are neither file nor directory yield a null path and are left out. If none remain,
// init gets an empty list and shows no list at all.
QStringList Paths(const QVector<Ptr<Obj::Object>>& objects) {
  QStringList out;
  for (const Ptr<Obj::Object>& o : objects) {
    const QString path = FileListMessageDialog::DisplayPath(o.get());
    if (!path.isNull()) out << path;
  }
  return out;
}

// The two-column table both tables share: a text model under a sorting
// proxy, shown sorted by the first column.
QTreeView* Table(QDialog* dialog, SimpleTextModel** model, const QString& first, const QString& second) {
  auto* text = new SimpleTextModel(dialog);
  text->mColumnCount = 2;
  text->setHeaderData(0, Qt::Horizontal, first, Qt::DisplayRole);
  text->setHeaderData(1, Qt::Horizontal, second, Qt::DisplayRole);
  auto* proxy = new QSortFilterProxyModel(dialog);
  proxy->setSortLocaleAware(true);
  proxy->setSourceModel(text);
  auto* view = new QTreeView(dialog);
  view->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  view->header()->setSortIndicatorShown(true);
  view->setRootIsDecorated(false);
  view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view->setAllColumnsShowFocus(true);
  view->setModel(proxy);
  view->setSortingEnabled(true);
  // Switching sorting on sorts at once by whatever the header's indicator says, so column and
  // direction are set explicitly afterwards.
  view->sortByColumn(0, Qt::AscendingOrder);
  *model = text;
  return view;
}

// The button box sorts clicks by role: Ok and Yes arrive as accepted, Cancel and No as rejected,
// so callers need no connection for each button.
DialogButtonBox* Buttons(QDialog* dialog, QDialogButtonBox::StandardButtons buttons) {
  auto* box = new DialogButtonBox(buttons, Qt::Horizontal, dialog);
  ObjectNameUtil::ApplyStandardButtonNames(box);
  QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return box;
}

void Prepare(QDialog* dialog) {
  // Set before the callers use setModal(true), which keeps a modality already chosen; the dialog
  // thus blocks its parent window and not the whole application.
  dialog->setWindowModality(Qt::WindowModal);
  dialog->setWindowFlags(DialogUtil::MessageWindowFlags());
}

}  // namespace

FileListMessageDialog::FileListMessageDialog(QWidget* parent, QDialogButtonBox::StandardButtons buttons,
                                             const QString& message, const QString& secondText,
                                             const QStringList& paths)
    : QDialog(parent) {
  Prepare(this);
  init(buttons, message, secondText, paths);
}

FileListMessageDialog::FileListMessageDialog(QWidget* parent, QDialogButtonBox::StandardButtons buttons,
                                             const QString& message, const QString& secondText)
    : QDialog(parent) {
  Prepare(this);
  init(buttons, message, secondText, QStringList());
}

FileListMessageDialog::FileListMessageDialog(QWidget* parent, QDialogButtonBox::StandardButtons buttons,
                                             const QString& message, const QString& secondText,
                                             const Ptr<Obj::Object>& object)
    : QDialog(parent) {
  Prepare(this);
  // A null object, or one that is not a file or directory, gives the message without a list.
  init(buttons, message, secondText, Paths({object}));
}

FileListMessageDialog::FileListMessageDialog(QWidget* parent, QDialogButtonBox::StandardButtons buttons,
                                             const QString& message, const QString& secondText,
                                             const QVector<Ptr<Obj::FileSpec>>& files)
    : QDialog(parent) {
  Prepare(this);
  QVector<Ptr<Obj::Object>> objects;
  for (const Ptr<Obj::FileSpec>& f : files) objects << Ptr<Obj::Object>(f.get());
  init(buttons, message, secondText, Paths(objects));
}

FileListMessageDialog::FileListMessageDialog(QWidget* parent, QDialogButtonBox::StandardButtons buttons,
                                             const QString& message, const QString& secondText,
                                             const QVector<Ptr<Obj::Object>>& objects)
    : QDialog(parent) {
  Prepare(this);
  init(buttons, message, secondText, Paths(objects));
}

// The cast of a null object is null as well, so null is a valid argument. The null string returned
// for it and for other object types is what Paths takes as the sign to skip the entry.
QString FileListMessageDialog::DisplayPath(const Obj::Object* object) {
  const auto* spec = dynamic_cast<const Obj::FileSpec*>(object);
  if (!spec) return QString();
  switch (spec->objectType()) {
    case Obj::DIRECTORY: return CoreStringUtil::EnsureTrailingSlash(spec->path());
    case Obj::FILE: return spec->path();
    default: return QString();
  }
}

void FileListMessageDialog::init(QDialogButtonBox::StandardButtons buttons, const QString& message,
                                 const QString& secondText, const QStringList& paths) {
  setAttribute(Qt::WA_DeleteOnClose);
  // Works on the flags that Prepare has set; in the reverse order the help button flag could come
  // back.
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  setModal(true);
  setObjectName(QLatin1String(kObjectName));
  setWindowTitle(Platform::ApplicationName());
  setSizeGripEnabled(true);

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(10, 10, 10, 10);
  grid->setSpacing(6);
  grid->setColumnStretch(2, 10);

  // A question asks after the list, a statement explains before it.
  const bool question = buttons.testFlag(QDialogButtonBox::Yes);
  if (!message.isEmpty()) grid->addWidget(new QLabel(message, this), 0, 2);
  // The next free row; row 0 stays reserved for the message even if that is empty. With both texts
  // and paths, a statement has its explanation in row 1, list in 2 and buttons in 3, while a
  // question has the list in row 1, second text in 2 and buttons in 3.
  int row = 1;
  if (!question && !secondText.isEmpty()) {
    grid->addWidget(new QLabel(secondText, this), 1, 2);
    row = 2;
  }
  if (!paths.isEmpty()) {
    auto* list = new QTextEdit(this);
    list->setReadOnly(true);
    // Keeps one path to a line, so that a long path scrolls sideways and does not look like two.
    list->setLineWrapMode(QTextEdit::NoWrap);
    list->setPlainText(paths.join(QLatin1Char('\n')));
    grid->addWidget(list, row++, 2);
    // The size is forced only when there is a list; otherwise the layout sizes the dialog to its
    // texts.
    resize(400, 200);
  }
  if (question && !secondText.isEmpty()) grid->addWidget(new QLabel(secondText, this), row++, 2);

  buttonBox = Buttons(this, buttons);
  grid->addWidget(buttonBox, row, 1, 1, 2);
}

// A button the dialog was not created with is null here, and the focus stays where it was.
void FileListMessageDialog::setDefaultButton(QDialogButtonBox::StandardButton which) {
  if (QPushButton* b = buttonBox->button(which)) b->setFocus(Qt::OtherFocusReason);
}

RevertMessageDialog::RevertMessageDialog(QWidget* parent, const QHash<QString, QString>& fileActions)
    : QDialog(parent), Responder(this) {
  Prepare(this);
  setMinimumSize(400, 100);
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(true);
  setObjectName(QLatin1String(kObjectName));
  setWindowTitle(Platform::ApplicationName());
  setSizeGripEnabled(true);

  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(tr("Reverting will overwrite your changes to the following files:"), this);
  SimpleTextModel* model = nullptr;
  mView = Table(this, &model, Obj::Object::ObjectTypeString(Obj::FILE), tr("Pending Action"));
  // A QHash has no fixed order; the rows come out in order because the proxy sorts them by the
  // first column.
  for (auto it = fileActions.begin(); it != fileActions.end(); ++it) model->addRow({it.key(), it.value()});
  DialogButtonBox* box = Buttons(this, QDialogButtonBox::Ok | QDialogButtonBox::Cancel);

  layout->addWidget(label, 0, Qt::AlignLeft);
  layout->addWidget(mView, 1);
  layout->addWidget(box, 0);

  // Belonging to the dialog lets the action's shortcut work while the dialog is active. If the
  // store has no such action, the dialog simply does without.
  if (CmdAction* copyAction = ActionStore::Global()->findAction(CMD_COPY, QVariant())) addAction(copyAction);
}

// Walks the rows in the order shown, so the copied names follow the sorting the user has chosen.
// The pending action in the second column is not copied. With nothing selected the clipboard
// receives an empty text.
void RevertMessageDialog::copy(const QVariant&) {
  QAbstractItemModel* model = mView->model();
  QItemSelectionModel* selection = mView->selectionModel();
  // The names as given: the text model pads what it displays.
  auto* proxy = qobject_cast<QSortFilterProxyModel*>(model);
  auto* text = proxy ? dynamic_cast<SimpleTextModel*>(proxy->sourceModel()) : nullptr;
  QStringList names;
  for (int row = 0; row < model->rowCount(); ++row) {
    const QModelIndex index = model->index(row, 0);
    if (!selection->isSelected(index)) continue;
    // If the file shown first was added third, view row 0 maps to source row 2 and the name is
    // read from rows.at(2). When there is no text model or the row is out of range, the displayed
    // text is taken instead.
    const int source = text ? proxy->mapToSource(index).row() : -1;
    names << (source >= 0 && source < text->rows.size() ? text->rows.at(source).value(0)
                                                         : index.data(Qt::DisplayRole).toString());
  }
  QApplication::clipboard()->setText(names.join(QLatin1Char('\n')).trimmed(), QClipboard::Clipboard);
}

IgnoredFilesDialog::IgnoredFilesDialog(QWidget* parent, const QVector<Ptr<Obj::Object>>& items) : QDialog(parent) {
  Prepare(this);
  init(items);
}

void IgnoredFilesDialog::init(const QVector<Ptr<Obj::Object>>& items) {
  Prepare(this);
  setMinimumSize(600, 100);
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(true);
  setObjectName(QLatin1String(kObjectName));
  setWindowTitle(tr("Identical Files"));
  setSizeGripEnabled(true);
  auto* layout = new QVBoxLayout(this);

  auto* label =
      new QLabel(tr("No differences found for the following %n file comparison(s):", nullptr, items.size()), this);
  SimpleTextModel* model = nullptr;
  mView = Table(this, &model, tr("File 1"), tr("File 2"));
  mView->setTextElideMode(Qt::ElideNone);
  // Table sizes both columns to their contents. This has to come after it, when the model has
  // given the header its columns, and lets the user drag the first one while the second fills the
  // rest.
  mView->header()->setSectionResizeMode(0, QHeaderView::Interactive);
  mView->header()->setStretchLastSection(true);
  for (const Ptr<Obj::Object>& item : items) {
    // A workspace file is listed by its local path against the revision held, a file revision
    // against its predecessor: revision 5 is paired with "#4". The cast precedes the subtraction,
    // so that is done in signed arithmetic. An item of another type adds no row.
    if (const auto* file = dynamic_cast<const Obj::File*>(item.get())) {
      model->addRow({file->localPath(nullptr),
                     file->depotPath(nullptr) + QLatin1Char('#') + file->haveRevisionString()});
    } else if (const auto* revision = dynamic_cast<const Obj::FileRevision*>(item.get())) {
      // Compared with the revision before it.
      model->addRow({revision->nameRevision(),
                     revision->depotPath() + QLatin1Char('#') + QString::number(static_cast<qlonglong>(revision->revision()) - 1)});
    }
  }
  DialogButtonBox* box = Buttons(this, QDialogButtonBox::Ok);

  layout->addWidget(label, 0, Qt::AlignLeft);
  layout->addWidget(mView, 1);
  layout->addWidget(box, 0);
  setLayout(layout);
}

}  // namespace Gui

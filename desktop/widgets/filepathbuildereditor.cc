/*
 * Turns a set of controls into one path and, through init(), a path back into the controls. No
 * control's change signal is connected to a rebuild: event() refreshes the preview whenever the
 * dialog receives an event, and that calls buildPath(), which joins folderName() and fileName(),
 * adds the revision limit and stores the result in current. pathChanged goes out only when the new
 * path differs from the stored one. PatternKind() and fileName() are counterparts, one taking the
 * stars off a name and the other putting them back. The command handler at the end opens the
 * dialog on its own.
 */
#include "desktop/widgets/filepathbuildereditor.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "desktop/core/util/path.h"
#include "desktop/core/util/platform.h"
#include "desktop/core/util/wildcard.h"
#include "desktop/gui/dialogbuttonbox.h"
#include "desktop/gui/displaylabel.h"
#include "desktop/gui/objectnameutil.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/stash.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/widgets/filepathlimitwidget.h"
#include "desktop/widgets/filespecpicker.h"
#include "desktop/widgets/rule.h"

FilePathBuilderEditor::FilePathBuilderEditor(Shell::Workspace* ws, QWidget* parent, bool showLimit)
    : QDialog(parent), workspace(ws) {
  qRegisterMetaType<Op::QXPath>("OpQXPath");
  setModal(true);
  setObjectName(QStringLiteral("File Path Builder"));
  setWindowTitle(tr("File Path Builder"));
  setSizeGripEnabled(true);

  // Built before anything else: event() reads it from the first rebuild on.
  limits = new FilePathLimitWidget(workspace, this);

  folder = new QLineEdit(this);
  folder->setObjectName(QStringLiteral("folderEdit"));
  browseBtn = new QPushButton(tr("&Browse..."), this);
  browseBtn->setObjectName(QStringLiteral("browseButton"));
  subfolders = new QCheckBox(tr("&Include subfolders"), this);
  subfolders->setObjectName(QStringLiteral("subfoldersCheck"));
  allFiles = new QRadioButton(tr("&All files"), this);
  allFiles->setObjectName(QStringLiteral("allFilesRadio"));
  fileNameBtn = new QRadioButton(tr("File &name"), this);
  fileNameBtn->setObjectName(QStringLiteral("FileNameRadio"));
  kindCombo = new QComboBox(this);
  kindCombo->setObjectName(QStringLiteral("FileNameCombo"));
  nameEdit = new QLineEdit(this);
  nameEdit->setObjectName(QStringLiteral("fileNameEdit"));

  QVBoxLayout* layout = new QVBoxLayout(this);
  QGridLayout* folderGrid = new QGridLayout;
  folderGrid->setContentsMargins(0, 0, 0, 0);
  folderGrid->addWidget(new DisplayLabel(this, tr("&Folder:"), folder), 0, 0);
  folderGrid->addWidget(folder, 0, 1, 1, 6);
  folderGrid->addWidget(browseBtn, 0, 7);
  folderGrid->addWidget(subfolders, 1, 1);
  folderGrid->setColumnStretch(1, 2);
  layout->addLayout(folderGrid);

  layout->addWidget(Rule::CreateLabelRule(this, tr("File:"), Qt::black));
  QGridLayout* fileGrid = new QGridLayout;
  fileGrid->setContentsMargins(0, 0, 0, 0);
  fileGrid->addItem(new QSpacerItem(13, 0), 0, 0);
  fileGrid->addWidget(allFiles, 0, 1, 1, 3);
  fileGrid->addWidget(fileNameBtn, 1, 1);
  fileGrid->addWidget(kindCombo, 1, 2);
  fileGrid->addWidget(nameEdit, 1, 3, 1, -1);
  filesGroup = new QButtonGroup(this);
  filesGroup->addButton(allFiles);
  filesGroup->addButton(fileNameBtn);
  layout->addLayout(fileGrid);

  QGroupBox* rangeRule = Rule::CreateLabelRule(this, tr("Revision range:"), Qt::black);
  rangeRule->setObjectName(QStringLiteral("rangeRule"));
  layout->addWidget(rangeRule);
  layout->addWidget(limits);
  rangeRule->setVisible(showLimit);
  limits->setVisible(showLimit);

  layout->addSpacing(20);
  QLabel* previewLabel = new QLabel(tr("Path preview:"), this);
  previewLabel->setObjectName(QStringLiteral("previewLabel"));
  layout->addWidget(previewLabel, 1);
  // event() takes a non-null preview as the sign that the controls can be read, so whatever
  // refreshPreview() uses, such as folder, nameEdit and the radio buttons, must be created above
  // this line.
  preview = new QLineEdit(this);
  preview->setObjectName(QStringLiteral("previewEdit"));
  preview->setReadOnly(true);
  layout->addWidget(preview);
  layout->addSpacing(10);

  DialogButtonBox* buttons = new DialogButtonBox(this);
  cancel = new QPushButton(tr("Cancel"));
  cancel->setAutoDefault(false);
  ok = new QPushButton(tr("OK"));
  ok->setAutoDefault(true);
  ok->setDefault(true);
  buttons->addButton(cancel, QDialogButtonBox::RejectRole);
  buttons->addButton(ok, QDialogButtonBox::AcceptRole);
  ObjectNameUtil::ApplyStandardButtonNames(buttons);
  layout->addWidget(buttons);

  // The order must match the Kind enum, whose values are row numbers. Filling an empty combo
  // selects its first row, so "contains" is the starting kind.
  kindCombo->addItems({fileContainsString(), fileIsString(), fileBeginsWithString(), fileEndsWithString()});

  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(ok, &QPushButton::clicked, this, &FilePathBuilderEditor::okClicked);
  connect(browseBtn, &QPushButton::clicked, this, &FilePathBuilderEditor::browse);

  // It only grows sideways.
  setMaximumHeight(layout->minimumSize().height());
}

QString FilePathBuilderEditor::fileContainsString() { return tr("contains"); }
QString FilePathBuilderEditor::fileIsString() { return tr("is"); }
QString FilePathBuilderEditor::fileBeginsWithString() { return tr("starts with"); }
QString FilePathBuilderEditor::fileEndsWithString() { return tr("ends with"); }

// Both sides of the comparison come from the same translated strings, so it works in any language.
// A text that matches no row leaves the kind as it was.
void FilePathBuilderEditor::setKind(const QString& text) {
  const int row = kindCombo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (row >= 0) kindCombo->setCurrentIndex(row);
}

// The kind that rebuilds the name exactly: "*x*", "x*" or "*x" with no other
// star; any other name with a star (such as "a*b") stays as typed under "is".
QString FilePathBuilderEditor::PatternKind(const QString& name) {
  const QString& star = Core::Wildcard::Star();
  const int stars = name.count(star);
  // A name made only of stars leaves no text for the name field: "**" has length 2 and 2 stars, so
  // no kind is returned.
  if (stars == 0 || name.length() <= stars) return QString();
  const bool front = name.startsWith(star), back = name.endsWith(star);
  if (stars == 2 && front && back) return fileContainsString();
  if (stars == 1 && back) return fileBeginsWithString();
  if (stars == 1 && front) return fileEndsWithString();
  return QString();
}

void FilePathBuilderEditor::init(const Op::QXPath& path) {
  current = path;
  const QString base = path.qxvEscapedBasePath();
  const QChar d = Core::Path::Delimiter(base);
  const QString last = Core::Path::LastElement(base, d);
  // Keeps its trailing delimiter.
  const QString folderText = base.left(base.length() - last.length());
  const QString& star = Core::Wildcard::Star();

  if (last == Core::Wildcard::Recurse()) {
    subfolders->setChecked(true);
    allFiles->setChecked(true);
  } else if (last == star) {
    subfolders->setChecked(false);
    allFiles->setChecked(true);
  } else if (const QString kind = PatternKind(last); !kind.isEmpty()) {
    setKind(kind);
    subfolders->setChecked(false);
    fileNameBtn->setChecked(true);
    nameEdit->setText(QString(last).remove(star));
  } else if (!folderText.isEmpty()) {
    fileNameBtn->setChecked(true);
    setKind(fileIsString());
    nameEdit->setText(last);
  } else {
    subfolders->setChecked(true);
    allFiles->setChecked(true);
  }
  folder->setText(folderText);
  // The widget takes a range's end first and its start second.
  const Op::FileSpecLimit limit = path.specLimit();
  // Entry 0 of a range is its start and entry 1 its end. A single or empty limit goes in as the
  // end, with an empty start.
  if (limit.count() >= 2) {
    Op::FileSpecLimit start, end;
    start.addRange(limit, 0);
    end.addRange(limit, 1);
    limits->setLimit(end, start);
  } else {
    limits->setLimit(limit, Op::FileSpecLimit());
  }
}

QString FilePathBuilderEditor::folderName() const {
  const QString text = folder->text();
  if (!subfolders->isChecked()) return text;
  return Core::Path::PathConcat(text, Core::Wildcard::Recurse(), Core::Path::Delimiter(text));
}

QString FilePathBuilderEditor::fileName() const {
  const QString& star = Core::Wildcard::Star();
  // With subfolders on, the folder part already ends in the recursive wildcard, which covers the
  // files, so nothing is added; otherwise a star selects the files of that one folder.
  if (!fileNameBtn->isChecked()) return subfolders->isChecked() ? QString() : star;
  const QString kind = kindCombo->currentText();
  auto is = [&kind](const QString& text) { return kind.compare(text, Qt::CaseInsensitive) == 0; };
  QString name = nameEdit->text();
  // "contains" passes both tests, so "x" becomes "*x*"; "ends with" gives "*x", "starts with"
  // gives "x*", and "is" leaves the name as typed.
  if (is(fileContainsString()) || is(fileEndsWithString())) name.prepend(star);
  if (is(fileContainsString()) || is(fileBeginsWithString())) name.append(star);
  return name;
}

// The limit is set before the comparison, so a change of revision alone counts as a new path. The
// early return matters because this runs on event after event, and pathChanged would otherwise be
// emitted each time.
void FilePathBuilderEditor::buildPath() {
  const QString folderPart = folderName();
  Op::QXPath built = Op::QXPath::FromQXvEscapedPath(
      Core::Path::PathConcat(folderPart, fileName(), Core::Path::Delimiter(folderPart)));
  built.setSpecLimit(limits->limit());
  if (built == current) return;
  current = built;
  emit pathChanged(current);
}

// With no folder and no name there is nothing to show, so the preview is cleared and buildPath()
// is skipped; current keeps its last value until one of the two fields has text.
void FilePathBuilderEditor::refreshPreview() {
  if (folder->text().isEmpty() && nameEdit->text().isEmpty()) {
    if (!preview->text().isEmpty()) preview->clear();
    return;
  }
  buildPath();
  // Setting the same text again would drop a selection the user is copying.
  const QString text = current.qxEscapedPath();
  if (preview->text() != text) preview->setText(text);
}

// The refresh comes before the event is handled, so the preview shows the controls as they stood
// when the event arrived. Code added to refreshPreview() runs very often and should stay cheap.
bool FilePathBuilderEditor::event(QEvent* e) {
  // Events arrive while the constructor still adds the widgets.
  if (preview) refreshPreview();
  return QDialog::event(e);
}

void FilePathBuilderEditor::setPath(Op::QXPath p) {
  if (p == current) return;
  current = p;
  preview->setText(current.qxvEscapedPath());
  emit pathChanged(current);
}

void FilePathBuilderEditor::okClicked() { accept(); }

void FilePathBuilderEditor::browse() {
  // exec() runs its own event loop, in which this dialog can be destroyed along with its child
  // picker. The QPointer then turns null, and no member may be touched after that.
  QPointer<UIFileAllSpecsPicker> picker = new UIFileAllSpecsPicker(this);
  picker->setObjectName(QStringLiteral("picker"));
  picker->init(workspace, UIFileSpecPicker::SelectOne, UIFileSpecPicker::FilesAndFolders,
               UIFileSpecPicker::AllDepotFiles, UIFileSpecPicker::HideDeletedDepotFiles);
  const int result = picker->exec();
  // Null when the builder, and the picker with it, went while it ran.
  if (!picker) return;
  Obj::FileSpec* spec = result == QDialog::Accepted ? picker->fileSpec() : nullptr;
  if (spec) {
    current = spec->qxPath();
    const QString base = current.qxvEscapedBasePath();
    if (qobject_cast<Obj::File*>(spec)) {
      // For "//depot/a/b.txt" the last delimiter is at index 9, so cut is 10: the folder becomes
      // "//depot/a/" and the name "b.txt". Without a delimiter lastIndexOf() gives -1, cut is 0
      // and the whole text goes into the name.
      const int cut = base.lastIndexOf(Core::Path::Delimiter(base)) + 1;
      folder->setText(base.left(cut));
      nameEdit->setText(base.mid(cut));
      fileNameBtn->setChecked(true);
      subfolders->setChecked(false);
    } else {
      folder->setText(base);
      nameEdit->clear();
      allFiles->setChecked(true);
      subfolders->setChecked(true);
    }
    // A picked file is meant literally. A kind left at "contains" would put stars around its name
    // at the next rebuild.
    setKind(fileIsString());
  }
  delete picker;
}

// Without a workspace the stash is null and the action is disabled; the result is true either way.
bool FBHandler::customizeAction(const Gui::Command&, Gui::Workspace* workspace, QAction* action) {
  Obj::Stash* stash = workspace ? workspace->stash() : nullptr;
  action->setEnabled(stash && stash->isClientValid());
  return true;
}

bool FBHandler::handle(const Gui::Command&, Gui::Workspace* workspace, const QVariant&) {
  QWidget* parent = Platform::ID() == Platform::MacID ? nullptr : QApplication::activeWindow();
  auto* dialog = new FilePathBuilderEditor(qobject_cast<Shell::Workspace*>(workspace), parent, true);
  // The dialog is freed once it closes, so the pointer must not be used after exec() returns. That
  // is why nothing here reads a result from it.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->init();
  // What the user takes away is the preview's text.
  dialog->exec();
  return true;
}

/*
 * Fills the pane with one grid of labels: a heading in row 0, a row for each mismatch case, a
 * stretching spacer row and a footnote. The cases come from a local table that joins object names,
 * a picture and a strike-out flag to the plain sentence from FileDetailsPane::StatusString, so
 * both panes share one wording. No widget is kept in a member; the pane owns them as their Qt
 * parent.
 */
#include "desktop/gui/panes/difflegendpane.h"

#include <QGridLayout>
#include <QLabel>
#include <QPalette>
#include <QPixmap>

#include "desktop/core/util/wildcard.h"
#include "desktop/gui/panes/filedetailspane.h"
#include "desktop/gui/iconmanager.h"

DiffLegendPane::DiffLegendPane(QWidget* parent) : RevPane(parent) {}

void DiffLegendPane::createUI() {
  // Comes before the table below, which loads pixmaps from ":/" paths: an unregistered resource
  // gives a null pixmap without an error, and its row would have no icon.
  Gui::InitImageResources();
  auto* grid = new QGridLayout(this);
  grid->setSpacing(3);

  auto* top = new QLabel(tr("Red text indicates files that were modified offline:"), this);
  top->setObjectName(QStringLiteral("topLabel"));
  top->setWordWrap(true);
  top->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  grid->addWidget(top, 0, 0, 1, -1);

  struct Row {
    const char* icon;
    const char* text;
    const char* desc;
    QPixmap image;
    bool struckOut;
    QString description;
  };
  using Icons = Gui::IconManager;
  // Goes only on the modified case, the one the footnote explains. The footnote carries its own
  // "*" inside the translated text, so the two marks have to be changed together.
  const QString star = Core::Wildcard::Star();
  const Row rows[] = {
      {"localIcon", "localText", "localDesc", QPixmap(QStringLiteral(":/file_local_icon.png")), false,
       FileDetailsPane::StatusString(FileDetailsPane::StatusTextNotAdded, true)},
      {"delAddIcon", "delAddText", "delAddDesc", Icons::FileIcon(Icons::FileState_OpenForDelete), false,
       FileDetailsPane::StatusString(FileDetailsPane::StatusTextNameOfDeleted, true)},
      {"modifyIcon", "modifyText", "modifyDesc", QPixmap(QStringLiteral(":/file_changed_icon.png")), false,
       FileDetailsPane::StatusString(FileDetailsPane::StatusTextModifiedNotCheckedOut, true) + star},
      {"deleteIcon", "deleteText", "deleteDesc", QPixmap(QStringLiteral(":/file_depot_icon.png")), true,
       FileDetailsPane::StatusString(FileDetailsPane::StatusTextMissing, true)},
      {"addIcon", "addText", "addDesc", Icons::FileIcon(Icons::FileState_OpenForAdd), true,
       FileDetailsPane::StatusString(FileDetailsPane::StatusTextAddedMissing, true)},
      {"editIcon", "editText", "editDesc", Icons::FileIcon(Icons::FileState_OpenForEdit), true,
       FileDetailsPane::StatusString(FileDetailsPane::StatusTextCheckedOutMissing, true)},
  };

  QPalette red;
  QFont struck;
  int row = 1;
  for (const Row& r : rows) {
    auto* icon = new QLabel(this);
    icon->setObjectName(QLatin1String(r.icon));
    icon->setPixmap(r.image);
    auto* sample = new QLabel(QStringLiteral("file.txt"), this);
    sample->setObjectName(QLatin1String(r.text));
    // The first sample lends its palette and font, so the samples keep the label's own look apart
    // from colour and strike-out. This relies on row starting at 1.
    if (row == 1) {
      red = sample->palette();
      red.setColor(QPalette::All, QPalette::WindowText, QColor(Qt::red));
      struck = sample->font();
      struck.setStrikeOut(true);
    }
    sample->setPalette(red);
    if (r.struckOut) sample->setFont(struck);
    auto* desc = new QLabel(r.description, this);
    desc->setObjectName(QLatin1String(r.desc));
    desc->setTextFormat(Qt::PlainText);
    desc->setWordWrap(true);
    sample->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    desc->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(icon, row, 0, Qt::AlignTop);
    grid->addWidget(sample, row, 1, Qt::AlignTop);
    grid->addWidget(desc, row, 3, 1, 1, Qt::AlignTop);
    grid->setRowMinimumHeight(row, 10);
    grid->setRowStretch(row, 0);
    ++row;
  }

  auto* hSpacer = new QWidget(this);
  hSpacer->setObjectName(QStringLiteral("hSpacer"));
  grid->addWidget(hSpacer, 1, 2);
  grid->setColumnMinimumWidth(2, 20);
  grid->setColumnStretch(3, 10);

  auto* vSpacer = new QWidget(this);
  vSpacer->setObjectName(QStringLiteral("vSpacer"));
  grid->addWidget(vSpacer, row, 0);
  // Six cases fill rows 1 to 6 with stretch 0, so row is 7 here and the footnote lands in row 8.
  // Spare height therefore goes below the cases instead of pulling them apart.
  grid->setRowStretch(row, 10);
  ++row;

  // The text format stays automatic, which lets QLabel recognise the tags while translators see
  // only the sentence.
  auto* foot = new QLabel(QStringLiteral("<i>") +
                              tr("*If the file is read only or if the visual cue for modified files has been turned "
                                 "off in preferences, the icon will not appear blue.") +
                              QStringLiteral("</i>"),
                          this);
  foot->setObjectName(QStringLiteral("footText"));
  foot->setWordWrap(true);
  foot->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  grid->addWidget(foot, row, 0, -1, -1, Qt::AlignTop);
  grid->setRowMinimumHeight(row, 10);
  grid->setRowStretch(row, 10);
  grid->setRowStretch(row + 1, 10);
}

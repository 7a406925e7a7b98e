/*
 * Lays out the whole about box in the constructor: logo at the left, rich text at the right,
 * optional rows for the sandbox configuration program, and the revision line at the bottom. The
 * anchors in the texts carry no address; a click on one raises its label's linkActivated signal,
 * which is connected to a slot that opens one of the constant addresses. The picture resources are
 * registered before the first pixmap is loaded, and that order has to stay.
 */
#include "desktop/gui/uiaboutdialog.h"

#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QUrl>

#include "desktop/settings/platform.h"

// A static library's resources are registered only when asked for. At
// global scope: Q_INIT_RESOURCE declares its function in the enclosing one.
static void InitDialogImages() {
  // The lambda runs on the first call; later dialogs find the static set and skip it.
  static const bool done = [] {
    Q_INIT_RESOURCE(dialogs);
    return true;
  }();
  (void)done;
}

const char UIAboutDialog::kHomePage[] = "https://www.vostrell.com/";
const char UIAboutDialog::kIntroVideo[] = "https://www.vostrell.com/videos/sandbox-intro";
const char UIAboutDialog::kBranchingVideo[] = "https://www.vostrell.com/videos/sandbox-branching";
const char UIAboutDialog::kUserGuide[] = "https://www.vostrell.com/docs/qxsandbox.pdf";

namespace {

// Without a link flag a label would not react to its anchors, so linkActivated would not come. The
// keyboard flag lets the links be reached without a mouse.
const Qt::TextInteractionFlags kLinks =
    Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard;

// Empty flags leave QLabel's own interaction setting untouched.
QLabel* Label(QWidget* parent, const char* name, const QString& text, Qt::TextInteractionFlags flags = {}) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QLatin1String(name));
  if (flags) label->setTextInteractionFlags(flags);
  return label;
}

QLabel* Image(QWidget* parent, const char* name, const QString& path) {
  auto* label = new QLabel(parent);
  label->setObjectName(QLatin1String(name));
  label->setPixmap(QPixmap(path));
  return label;
}

}  // namespace

UIAboutDialog::UIAboutDialog(const QString& image, QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags) {
  // Must precede the Image() calls: a pixmap loaded from a resource path that is not registered
  // yet comes out null.
  InitDialogImages();
  setObjectName(QStringLiteral("about"));
  setWindowTitle(tr("About %1").arg(Platform::ApplicationName()));
  QPalette white = palette();
  white.setBrush(QPalette::All, QPalette::Window, QBrush(Qt::white, Qt::SolidPattern));
  setPalette(white);
  setAutoFillBackground(true);

  QLabel* logo = Image(this, "logo_image", image);
  // One arg() call fills all three places at once, so a percent sign inside a name is not taken
  // for a further place. Name and date are escaped because the label reads the text as HTML.
  const QString text = tr("<h2>The %1</h2>"
                          "<p>Copyright &copy; 2009-%2 <a href>Vostrell Software</a>. All rights reserved.</p>"
                          "<hr width=10000>%3 <br>")
                           .arg(Platform::LongApplicationName().toHtmlEscaped(), Platform::BuildYear(),
                                Platform::BuildDate().toHtmlEscaped());
  QLabel* about = Label(this, "aboutText", text, kLinks);
  connect(about, &QLabel::linkActivated, this, &UIAboutDialog::openVostrellPage);

  auto* grid = new QGridLayout(this);
  // Ties the window to the layout's size hint, so the user cannot resize it.
  grid->setSizeConstraint(QLayout::SetFixedSize);
  grid->addWidget(logo, 0, 0, Qt::AlignVCenter);
  grid->addWidget(about, 0, 1);

  // The revision line goes to row base + 2: row 3 normally, row 5 when the video rows 1 and 2 are
  // filled and base becomes 3. Unused rows between stay empty.
  int base = 1;
  if (Platform::ApplicationName() == QLatin1String("QXSandboxConfig")) {
    grid->addWidget(
        Label(this, "sandboxConfigVideoText",
              tr("Watch the videos or download the user guide to learn more about QX Sandbox:")),
        1, 1);
    auto* links = new QHBoxLayout;
    QLabel* intro = Label(this, "play_intro_text", tr("<A href>Sandbox intro video</A>"), kLinks);
    QLabel* branching = Label(this, "play_branching_text", tr("<A href>Sandbox branching video</A>"), kLinks);
    QLabel* guide = Label(this, "download_pdf_text", tr("<A href>qxsandbox.pdf</A>"), kLinks);
    // The pictures are plain labels without link flags; the text beside each one takes the click.
    links->addWidget(Image(this, "play_intro_image", QStringLiteral(":/play.png")), 0);
    links->addWidget(intro, 0);
    links->addWidget(Image(this, "play_branching_image", QStringLiteral(":/play.png")), 0);
    links->addWidget(branching, 0);
    links->addWidget(Image(this, "download_pdf_image", QStringLiteral(":/download.png")), 0);
    links->addWidget(guide, 0);
    grid->addLayout(links, 2, 1, Qt::AlignLeft);
    connect(intro, &QLabel::linkActivated, this, &UIAboutDialog::openSandboxIntroVideo);
    connect(branching, &QLabel::linkActivated, this, &UIAboutDialog::openSandboxBranchingVideo);
    connect(guide, &QLabel::linkActivated, this, &UIAboutDialog::openSandboxPdf);
    base = 3;
  }
  grid->addWidget(Label(this, "rev", tr("Rev. %1").arg(Platform::LongApplicationNameAndVersion()),
                        Qt::TextSelectableByMouse),
                  base + 2, 1);
}

void UIAboutDialog::openVostrellPage() { QDesktopServices::openUrl(QUrl(QLatin1String(kHomePage))); }

void UIAboutDialog::openSandboxIntroVideo() { QDesktopServices::openUrl(QUrl(QLatin1String(kIntroVideo))); }

void UIAboutDialog::openSandboxBranchingVideo() {
  QDesktopServices::openUrl(QUrl(QLatin1String(kBranchingVideo)));
}

void UIAboutDialog::openSandboxPdf() { QDesktopServices::openUrl(QUrl(QLatin1String(kUserGuide))); }

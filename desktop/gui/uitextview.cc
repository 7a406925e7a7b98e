/*
 * Shows a file as source text or, for HTML, in a web view; both sit in the same grid cell and one
 * is hidden while the other shows. loadFileContents() picks the side, and the context menu entries
 * switch it through showWeb() and showText(). clear() and loadFileContents() work as a pair: the
 * first saves the scroll position, the second restores it if the same path is loaded again.
 */
#include "desktop/gui/uitextview.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QScrollBar>

#include "desktop/core/util/path.h"
#include "desktop/gui/displayfield.h"
#include "desktop/gui/displaylabel.h"
#include "desktop/obj/stash.h"
#include "desktop/op/filesystem.h"
#include "desktop/settings/platform.h"

namespace {

// Read once in each UITextView constructor, so a factory must be installed before the view is
// made; null means no web view.
UIPreviewWebView::Factory webFactory = nullptr;

}  // namespace

void UIPreviewContextMenuHelper::appendPreviewOptions(QObject* target, QMenu* menu, tagOptions shown) {
  menu->addSeparator();
  QAction* web = menu->addAction(QObject::tr("Browser Preview"));
  web->setCheckable(true);
  web->setChecked(shown == WebPreviewShown);
  QAction* source = menu->addAction(QObject::tr("Source Text"));
  source->setCheckable(true);
  source->setChecked(shown == SourceTextShown);
  // Without a target the entries appear but do nothing.
  if (!target) return;
  // The target is any widget with the two slots, found by name.
  QObject::connect(web, SIGNAL(triggered(bool)), target, SLOT(showWeb()));
  QObject::connect(source, SIGNAL(triggered(bool)), target, SLOT(showText()));
}

UILWTextView::UILWTextView(QWidget* parent) : LightweightTextView(parent) {}

QMenu* UILWTextView::previewContextMenu() {
  QMenu* menu = createStandardContextMenu();
  // The parent receives the switch, so this view must remain a direct child of the widget that has
  // both slots.
  if (menu && offer)
    UIPreviewContextMenuHelper::appendPreviewOptions(parent(), menu, UIPreviewContextMenuHelper::SourceTextShown);
  return menu;
}

void UILWTextView::contextMenuEvent(QContextMenuEvent* event) {
  if (QMenu* menu = previewContextMenu()) menu->exec(event->globalPos());
  event->accept();
}

UIPreviewWebView::Factory UIPreviewWebView::InstalledFactory() { return webFactory; }

void UIPreviewWebView::InstallFactory(Factory factory) { webFactory = factory; }

UITextView::UITextView(QWidget* parent) : QWidget(parent) {
  auto* grid = new QGridLayout(this);
  grid->setObjectName(QStringLiteral("grid"));
  edit = new UILWTextView(this);
  edit->setObjectName(QStringLiteral("edit"));
  webFrame = new QFrame(this);
  webFrame->setObjectName(QStringLiteral("webFrame"));
  webFrame->setFrameShape(QFrame::StyledPanel);
  auto* webLayout = new QHBoxLayout(webFrame);
  webLayout->setContentsMargins(0, 0, 0, 0);
  // Without a factory web stays null, and loadFileContents() then shows HTML as source text.
  if (webFactory) {
    web = webFactory(webFrame);
    web->widget()->setObjectName(QStringLiteral("web"));
    web->setContextTarget(this);
    webLayout->addWidget(web->widget());
  }
  filename = new DisplayField(this);
  filename->setObjectName(QStringLiteral("filename"));
  filenameLabel = new DisplayLabel(tr("File:"), this);
  filenameLabel->setObjectName(QStringLiteral("filenameLabel"));
  grid->addWidget(filenameLabel, 0, 0);
  grid->addWidget(filename, 0, 1);
  grid->addWidget(edit, 1, 0, 1, 2);
  // Same cell and span as the text view, so whichever is visible fills the area.
  grid->addWidget(webFrame, 1, 0, 1, 2);
  webFrame->hide();
  grid->setColumnStretch(1, 10);
  grid->setRowStretch(1, 10);
}

void UITextView::showText() {
  webFrame->hide();
  edit->show();
}

void UITextView::showWeb() {
  edit->hide();
  webFrame->show();
}

void UITextView::resetScrollbar() { edit->verticalScrollBar()->setValue(0); }

void UITextView::setTextFont(const QFont& font) { edit->setFont(font); }

void UITextView::setCaption(const QString& caption) { filename->setText(caption); }

void UITextView::setLabel(const QString& label) { filenameLabel->setText(label); }

void UITextView::clear() {
  // Saved before the text goes, because emptying it moves the scroll bar to 0. currentPath is
  // kept, so reloading that path is recognised as a reload.
  clearedScrollValue = edit->verticalScrollBar()->value();
  edit->setPlainText(QString());
  filename->clear();
}

void UITextView::loadFileContents(const QString& path, Obj::Stash* stash, Op::VostrellFiletype::Type type) {
  if (path.isEmpty()) return;
  QString contents;
  const bool textLike = type == Op::VostrellFiletype::Text || type == Op::VostrellFiletype::Unicode ||
                        type == Op::VostrellFiletype::Utf16;
  if (textLike && stash) contents = stash->fileForType(path, type).read();
  // Covers binary types, a missing stash and an empty result alike.
  if (contents.isEmpty()) contents = tr("No preview available");

  const int dot = Core::Path::FindExtensionPosition(path);
  const QString extension = dot < 0 ? QString() : path.mid(dot);
  const bool isNew = path != currentPath;
  const bool html = extension == QLatin1String(".htm") || extension == QLatin1String(".html");
  if (html && web && Platform::IsWebkitCompatible()) {
    edit->setOfferPreviewOptions(true);
    // Filled even when the web view is in front, so that switching to the source text needs no
    // reload.
    edit->setPlainText(contents);
    web->load(path);
    // A reload leaves the side the user chose; a new path starts with the web view.
    if (isNew) showWeb();
  } else {
    webFrame->hide();
    edit->setOfferPreviewOptions(false);
    edit->setPlainText(contents);
    edit->show();
  }
  // Runs after the text is set, since the scroll range depends on it. If clear() saved 120, the
  // same path returns to 120 while another path starts at 0.
  if (isNew) {
    resetScrollbar();
    currentPath = path;
  } else if (clearedScrollValue >= 0) {
    edit->verticalScrollBar()->setValue(clearedScrollValue);
  }
  // Minus one means nothing is saved, so a position is used for one load at most.
  clearedScrollValue = -1;
}

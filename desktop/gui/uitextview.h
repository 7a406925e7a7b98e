// The text preview of a local file: a caption row over either a lightweight
// text view of the file's text or, for an HTML file, a web view of the
// rendered page, switched from the context menu of either. The web view
// comes from the factory that desktop/gui/web installs; a program without
// it shows HTML files as text. GUI thread only.

#ifndef QX_DESKTOP_GUI_UITEXTVIEW_H
#define QX_DESKTOP_GUI_UITEXTVIEW_H

#include <QString>
#include <QWidget>

#include "desktop/gui/lightweighttextview.h"
#include "desktop/op/filetype.h"

class DisplayField;
class DisplayLabel;
class QFrame;
class QMenu;

namespace Obj {
class Stash;
}

class UIPreviewContextMenuHelper {
 public:
  enum tagOptions { WebPreviewShown = 0, SourceTextShown = 1 };
  // A separator, then "Browser Preview" and "Source Text", checked as
  // shown, which call the target's showWeb() and showText().
  static void appendPreviewOptions(QObject* target, QMenu* menu, tagOptions shown);
};

// The text view of a preview; for the source of an HTML file its menu
// offers the rendered page too.
class UILWTextView : public LightweightTextView {
 public:
  explicit UILWTextView(QWidget* parent = nullptr);

  bool offerPreviewOptions() const { return offer; }
  void setOfferPreviewOptions(bool offerThem) { offer = offerThem; }
  // The menu contextMenuEvent runs.
  QMenu* previewContextMenu();

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  bool offer = false;
};

// The web side of a preview.
class UIPreviewWebView {
 public:
  typedef UIPreviewWebView* (*Factory)(QWidget* parent);

  virtual ~UIPreviewWebView() = default;
  virtual QWidget* widget() = 0;
  virtual void load(const QString& path) = 0;
  // Its menu's preview choice calls target's showText() and showWeb().
  virtual void setContextTarget(QWidget* target) = 0;

  // Null until a web engine installs one.
  static Factory InstalledFactory();
  static void InstallFactory(Factory factory);
};

class UITextView : public QWidget {
  Q_OBJECT

 public:
  explicit UITextView(QWidget* parent = nullptr);

  // Reads a text-like file through the stash, as its type says.
  void loadFileContents(const QString& path, Obj::Stash* stash, Op::VostrellFiletype::Type type);
  void resetScrollbar();
  void setTextFont(const QFont& font);
  void setCaption(const QString& caption);
  void setLabel(const QString& label);
  // Empties the text and the caption; a reload of the same path goes back
  // to where the text was.
  void clear();

  UILWTextView* textView() const { return edit; }
  // Null without a web engine.
  UIPreviewWebView* webView() const { return web; }
  QString currentFile() const { return currentPath; }

 public slots:
  void showText();
  void showWeb();

 private:
  UILWTextView* edit;
  DisplayField* filename;
  DisplayLabel* filenameLabel;
  QString currentPath;
  UIPreviewWebView* web = nullptr;
  QFrame* webFrame;
  int clearedScrollValue = -1;
};

#endif

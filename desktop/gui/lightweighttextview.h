// A read-only view of plain text of any length. The text lives in a
// reference-counted document (Doc) addressed by line and column, which
// several views may share; the view lays out only the lines in sight, in a
// small QTextDocument of its own (the window) that it rebuilds when the
// first visible line or the number of visible lines changes. It selects by
// characters, words and lines, copies, drags the selection out, answers the
// copy commands of the responder chain and can be searched (Findable).
// GUI thread only; only a document's reference count is atomic.

#ifndef QX_DESKTOP_GUI_LIGHTWEIGHTTEXTVIEW_H
#define QX_DESKTOP_GUI_LIGHTWEIGHTTEXTVIEW_H

#include <QAbstractScrollArea>
#include <QColor>
#include <QFont>
#include <QList>
#include <QMetaType>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QTextDocument>
#include <QTextOption>
#include <QTimer>
#include <QVariant>
#include <QVector>

#include "desktop/core/util/ptr.h"
#include "desktop/core/util/stringid.h"
#include "desktop/gui/cursorpos.h"
#include "desktop/gui/findable.h"
#include "desktop/gui/responder.h"
#include "desktop/gui/textoptionmetatype.h"

class GutterWidget;
class LineNumbers;
class QAction;
class QMenu;
class QMimeData;
class QTextCursor;

class LightweightTextView : public QAbstractScrollArea, public Responder, public Findable {
  Q_OBJECT
  Q_PROPERTY(int tabStop READ tabStop WRITE setTabStop)
  Q_PROPERTY(bool debugMode READ debugMode WRITE setDebugMode)
  Q_PROPERTY(bool lineNumbersVisible READ lineNumbersVisible WRITE setLineNumbersVisible)
  Q_PROPERTY(int totalLines READ totalLines)
  Q_PROPERTY(QTextOption defaultTextOption READ defaultTextOption WRITE setDefaultTextOption)

 public:
  // The text behind one or more views. Views register themselves; a
  // concrete document calls notifyViewsDocumentChanged after each change.
  class Doc : public PtrUtil::Countable {
   public:
    struct StyleRecord {
      enum { Bold = 1, Italic = 2, Underline = 4, StrikeOut = 8 };
      int attributes = 0;
      QColor background;  // invalid: none
      QColor foreground;  // invalid: the palette's text colour
    };

    enum DocumentChange { TextChanged = 1, AttributesChanged = 2 };
    typedef QFlags<DocumentChange> DocumentChanges;

    Doc() = default;
    ~Doc() override;

    // The characters from from up to, not including, to, line breaks
    // included. Requires ordered positions inside the document: read
    // through textWithChecks.
    virtual QString text(const CursorPos& from, const CursorPos& to) const = 0;
    // Just after the last character; (-1, -1) without lines.
    virtual CursorPos lastPosition() const = 0;
    // The next match of needle from from on, within one line; start and
    // end (either may be null) receive it.
    virtual bool find(const QString& needle, QTextDocument::FindFlags flags, const CursorPos& from, CursorPos* start,
                      CursorPos* end) const;
    // May overwrite records[k] with the style of line firstLine + k;
    // whether it set any. The base sets none.
    virtual bool attributesForLines(QVector<StyleRecord*>& records, int firstLine) const;

    CursorPos lastPositionWithChecks() const;
    // Clamps both positions into the document; to < from gives a null
    // string, equal positions an empty one.
    QString textWithChecks(const CursorPos& from, const CursorPos& to) const;
    StyleRecord recordForLine(int line) const;

    void registerView(LightweightTextView* view);
    void unregisterView(LightweightTextView* view);
    void notifyViewsDocumentChanged(DocumentChanges changes);

    static const StyleRecord& ZeroRecord();
    static QFont FontFromAttributes(const QFont& font, const StyleRecord& record);
    // Width of text measured character by character, tabs to the next
    // multiple of tabWidth; the same walk gives the character under x.
    static int StringWidth(const QFont& font, int tabWidth, const QString& text);
    static int CharAtPixel(const QFont& font, int tabWidth, const QString& text, int x);

   private:
    QList<LightweightTextView*> views;
  };

  explicit LightweightTextView(QWidget* parent = nullptr);
  ~LightweightTextView() override;

  void setDocument(Doc* document);
  Doc* document() const { return doc.get(); }
  void setPlainText(const QString& text);
  // Copies the whole text each time.
  void append(const QString& text);
  QString toPlainText() const;

  int tabStop() const { return tabStopChars; }
  bool debugMode() const { return debug; }
  bool lineNumbersVisible() const;
  int totalLines() const;
  QTextOption defaultTextOption() const;

  int firstVisibleLine() const { return firstLine; }
  int numberVisibleLines() const { return visibleLines; }
  int lineHeight() const;
  int documentWidth() const;
  QSize documentSize() const;
  LineNumbers* lineNumberGutter() const { return lineNumbers; }

  QPoint viewportPointForContentsPoint(const QPoint& point) const { return point - scrollOffset; }
  QPoint contentsPointForViewportPoint(const QPoint& point) const { return point + scrollOffset; }
  QPoint contentsPointForPosition(const CursorPos& pos) const;
  QPoint viewportPointForPosition(const CursorPos& pos) const;
  CursorPos positionForContentsPoint(const QPoint& point) const;
  CursorPos positionForViewportPoint(const QPoint& point) const;
  QRect contentsRectForTextRange(const CursorPos& a, const CursorPos& b, QPoint* pa = nullptr,
                                 QPoint* pb = nullptr) const;
  QRectF lineBoundingRectF(int line) const;
  // Old scroll values minus new ones.
  QPoint ensureTextRangeVisible(const CursorPos& a, const CursorPos& b);
  QPoint ensureSelectionVisible();

  Doc::StyleRecord recordForLine(int line) const;
  const QVector<Doc::StyleRecord*>& attributes();
  // The view paints the gutter's background, following the line styles.
  void registerToPaintGutterBackground(GutterWidget* gutter);
  void updateForDocumentChanges(Doc::DocumentChanges changes);
  virtual void layoutViewport();

  // Selection, in document positions; start < end counts as one.
  bool hasSelection() const;
  CursorPos selectionStartPosition() const { return selectionStart; }
  CursorPos selectionEndPosition() const { return selectionEnd; }
  void setSelection(const CursorPos& a, const CursorPos& b);
  void clearSelection();
  QString selectedText() const;
  CursorPos startOfWordUnderPosition(const CursorPos& pos) const;
  CursorPos endOfWordUnderPosition(const CursorPos& pos) const;
  void gotoPreviousLetter(CursorPos* pos) const;
  void gotoNextLetter(CursorPos* pos) const;
  void advanceCursor(CursorPos* pos, bool forward) const;
  void setSelectionForViewportPoint(const QPoint& point);
  QRect cursorRect() const;
  QMenu* createStandardContextMenu();

  bool find(const QString& text, const Findable::Options& options) override;
  virtual bool findMatchesExtendedOptions(const CursorPos& start, const CursorPos& end, QWidget* options) const;

 signals:
  void tabStopChanged(int tabStop);
  void lineNumbersVisibleChanged(bool visible);
  void debugModeChanged(bool debugMode);

 public slots:
  void clear();
  void setTabStop(int tabStop);
  void setLineNumbersVisible(bool visible);
  void setDebugMode(bool debugMode);
  void setDefaultTextOption(const QTextOption& option);
  void selectAndShowLine(int line);
  void customizeAction(const StringID& command, QAction* action) override;
  void copy(const QVariant& data = QVariant());
  void copyToFind(const QVariant& data = QVariant());
  void selectAll(const QVariant& data = QVariant());

 protected:
  // Runs the drag of the selected text and takes data; blocks until the
  // drop ends.
  virtual void startDrag(QMimeData* data);

  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void changeEvent(QEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private slots:
  void selectAndScrollForCurrentMousePoint();
  void startDragOfSelectedText();

 private:
  void tempSetTEContents(bool keepText);
  void updateFirstVisibleLine();
  void updateNumberVisibleLines();
  void updateDocumentWidth();
  void updateTabStopWidth();
  void updateScrollBarLineSize();
  void updateScrollBarPageSize();
  void updateScrollBarMaximums();
  void updateLocalSelection();
  QString lineText(int line) const;
  QFont fontForLine(int line) const;

  int tabStopChars = 4;
  int tabStopWidth = -1;
  bool debug = false;
  QTextDocument* windowDocument;
  Ptr<Doc> doc;
  QPoint scrollOffset;
  int firstLine = 0;
  int visibleLines = 0;
  LineNumbers* lineNumbers;
  QMenu* contextMenu = nullptr;
  CursorPos selectionStart;
  CursorPos selectionEnd;
  QTextCursor* windowCursor;
  int selectionMode = 0;  // 0 none, 1 characters, 2 words, 3 lines
  QTimer tripleClickTimer;
  QTimer autoScrollTimer;
  QTimer dragTimer;
  CursorPos anchorStart;
  CursorPos anchorEnd;
  QPoint pressPoint;
  int documentWidthCache = -1;
  QVector<Doc::StyleRecord*> styleRecords;
  bool recordsAreZero = false;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(LightweightTextView::Doc::DocumentChanges)

#endif

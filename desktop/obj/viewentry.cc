#include "desktop/obj/viewentry.h"

#include <QRegularExpression>

#include "desktop/core/util/escapedpath.h"
#include "desktop/obj/stash.h"
#include "desktop/op/formhandler.h"

namespace Obj {

namespace {

QString Unescaped(const QString& s) { return Core::EscapedPath::QXEscapedToUnescaped(s); }
QString Escaped(const QString& s) { return Core::EscapedPath::UnescapedToQXEscaped(s); }

}  // namespace

ViewEntry::ViewEntry(Ptr<Directory> directory, Stash* stash, Type type, State state)
    : Object(VIEW_ENTRY, stash), mEntryType(type), mEntryState(state), mDirectory(directory) {
  markValid(true);
}

Ptr<ViewEntry> ViewEntry::Opaque(const QString& line, Stash* stash) {
  Ptr<ViewEntry> e(new ViewEntry(Ptr<Directory>(), stash, NoType, NotMapped));
  e->mOpaque = true;
  e->mOpaqueText = line;
  return e;
}

QString ViewEntry::name() const { return mDirectory ? mDirectory->name() : QString(); }

QString ViewEntry::hashKey() const { return name(); }

QString ViewEntry::depotBasePath() const { return mDirectory ? mDirectory->path() : QString(); }

void ViewEntry::setDepotExpression(const QString& expression) {
  mDepotExpression = mEntryType == FileType ? Unescaped(expression) : expression;
}

void ViewEntry::setClientExpression(const QString& side) {
  static const QRegularExpression wild(QStringLiteral("\\*|\\.\\.\\.|%%"));
  const QRegularExpressionMatch m = wild.match(side);
  const QString before = m.hasMatch() ? side.left(m.capturedStart()) : side;
  const int p = before.lastIndexOf(QLatin1Char('/'));
  if (p < 0) {
    mClientExpression = side;
    mClientBasePath = QString();
    return;
  }
  const QString expression = side.mid(p);
  mClientExpression = mEntryType == FileType ? Unescaped(expression) : expression;
  mClientBasePath = Unescaped(side.left(p));
}

QString ViewEntry::depotText(bool withPath, bool escaped) const {
  if (mOpaque) return QString();
  QString text;
  switch (mEntryType) {
    case DirectoryType:
      if (!withPath) return name();
      text = QStringLiteral("...");
      break;
    case ExpressionType:
    case ExtensionType: text = mDepotExpression; break;
    case AllFilesType: text = QStringLiteral("*"); break;
    case FileType: text = escaped ? Escaped(mDepotExpression) : mDepotExpression; break;
    default: break;
  }
  if (!withPath) return text;
  if (!mDirectory) return QString();
  if (escaped) {
    QString base = Escaped(mDirectory->path());
    // The depot root already ends in the delimiter.
    if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
    text = base + text;
  } else {
    text = mDirectory->filePath(text);
  }
  if (mEntryState == Excluded) text.prepend(QLatin1Char('-'));
  if (mEntryState == Overlay) text.prepend(QLatin1Char('+'));
  return text;
}

QString ViewEntry::clientText(bool anyState, bool escaped) const {
  if (!anyState && !IsExplicit(mEntryState)) return QString();
  if (!escaped) return mClientBasePath + mClientExpression;
  int p = mClientBasePath.indexOf(QLatin1Char('/'), 2);
  if (p < 0) p = mClientBasePath.size();
  const QString tail = mClientBasePath.mid(p);
  const QString rest = mEntryType == FileType ? Escaped(tail + mClientExpression) : Escaped(tail) + mClientExpression;
  return mClientBasePath.left(p) + rest;
}

QString ViewEntry::QuoteIfSpaced(const QString& text) {
  if (!text.contains(QLatin1Char(' '))) return text;
  return QLatin1Char('"') + text + QLatin1Char('"');
}

QString ViewEntry::mapping(ObjectType specType) const {
  const bool twoSided = specType == BRANCH || specType == CLIENT;
  const bool oneSided = specType == LABEL || specType == USER;
  if (!twoSided && !oneSided) return QString();
  if (mOpaque) return mOpaqueText;
  const QString depot = QuoteIfSpaced(depotText(true, true));
  if (oneSided) return depot;
  return depot + QLatin1Char('\t') + QuoteIfSpaced(clientText(true, true));
}

bool ViewEntry::directoryLevelExpression() const {
  if (mEntryType != ExpressionType) return false;
  const int i = mDepotExpression.indexOf(QLatin1Char('/'));
  if (i < 0) return false;
  const QString first = mDepotExpression.left(i);
  return first.indexOf(QLatin1String("...")) > 0 || first.indexOf(QLatin1Char('*')) > 0;
}

bool ViewEntry::matches(const Ptr<ViewEntry>& other) const {
  return other && mDirectory && mDirectory == other->mDirectory && mEntryType == other->mEntryType &&
         mEntryState == other->mEntryState && mDepotExpression == other->mDepotExpression;
}

bool ViewEntry::sameAs(const Ptr<ViewEntry>& other) const {
  if (!other) return false;
  if (other.get() == this) return true;
  if (mOpaque || other->mOpaque || !mDirectory || !other->mDirectory) return false;
  if (mEntryType != other->mEntryType) return false;
  if (QString::compare(mDirectory->path(), other->mDirectory->path(), Qt::CaseSensitive) != 0) return false;
  // One folder may hold several patterns or single files: only an equal
  // expression is the same line.
  if (mEntryType == ExpressionType || mEntryType == ExtensionType || mEntryType == FileType)
    return mDepotExpression == other->mDepotExpression;
  return true;
}

bool ViewEntry::isLess(const Ptr<ViewEntry>& other) const {
  if (!other || !mDirectory || !other->mDirectory) return false;
  if (mEntryType != DirectoryType && !directoryLevelExpression()) return false;
  const QString mine = mDirectory->path();
  const QString theirs = other->mDirectory->path();
  if (theirs.startsWith(mine)) return true;
  if (other->mEntryType == DirectoryType) return false;
  if (!mine.startsWith(theirs)) return false;
  return !other->directoryLevelExpression();
}

QString ViewEntry::getCurrentClientName() const {
  const int end = mClientBasePath.indexOf(QLatin1Char('/'), 2);
  return end < 0 ? mClientBasePath.mid(2) : mClientBasePath.mid(2, end - 2);
}

void ViewEntry::setNewClientName(const QString& name) {
  if (mOpaque) {
    renameOpaqueClientSide(name);
    return;
  }
  const QString current = getCurrentClientName();
  if (current.isEmpty()) return;
  mClientBasePath.replace(QLatin1String("//") + current, QLatin1String("//") + name, Qt::CaseSensitive);
}

void ViewEntry::renameOpaqueClientSide(const QString& name) {
  // "//... //ws/..." is a whole default view: a renamed workspace must
  // still own its client side.
  QStringList words = Op::FormHandler::SplitWords(mOpaqueText);
  if (words.size() != 2 || !words.at(1).startsWith(QLatin1String("//"))) return;
  const int end = words.at(1).indexOf(QLatin1Char('/'), 2);
  if (end < 0 || words.at(1).mid(2, end - 2) == name) return;
  words[1] = QLatin1String("//") + name + words.at(1).mid(end);
  mOpaqueText = QuoteIfSpaced(words.at(0)) + QLatin1Char('\t') + QuoteIfSpaced(words.at(1));
}

void ViewEntry::setParentClientBase(const QString& base) {
  if (IsExplicit(mEntryState)) return;
  mClientBasePath = base + QLatin1Char('/') + name();
}

ViewEntry::State ViewEntry::ImplicitState(State parent) {
  switch (parent) {
    case Included:
    case ImplicitlyIncluded: return ImplicitlyIncluded;
    case Excluded:
    case ImplicitlyExcluded: return ImplicitlyExcluded;
    default: return NotMapped;
  }
}

}  // namespace Obj

/*
 * Describes the fields of a server form, built from one of two sources. setSpecdef lets the
 * library parse an encoded definition, while set gathers numbered dictionary entries and encodes
 * the definition itself. Both attach help texts found by CommentsByField and fill an ordered
 * element list plus an index for lookup by key. The list and the index must be changed together,
 * since isNull and the element lookups read only the index.
 */
#include "desktop/op/formdesc.h"

#include <QRegularExpression>

#include "support/error.h"
#include "support/spec.h"

namespace Op {

namespace {

// These tables are indexed by enum value, so their order must follow the enums. The empty first
// type word stands for None.
const char* const kTypeWords[] = {"", "word", "wlist", "select", "line", "llist", "date", "text", "bulk"};
const char* const kOptionWords[] = {"optional", "default", "required", "once", "always", "key"};
const char* const kFormatWords[] = {"normal", "L", "R", "I"};

// Words cut at every single space: two spaces give an empty word.
QString WordOf(const QString& line, int n) {
  const QStringList w = line.split(QLatin1Char(' '));
  return n < w.size() ? w[n] : QString();
}

// Everything after the first space: a preset or a list of values may hold
// spaces of its own.
QString RestOf(const QString& line) {
  const int space = line.indexOf(QLatin1Char(' '));
  return space < 0 ? QString() : line.mid(space + 1);
}

template <typename E, size_t N>
E Lookup(const char* const (&words)[N], const QString& word, E fallback) {
  // Empty table entries never match, so an absent word gives the fallback and not the entry for
  // None.
  for (size_t i = 0; i < N; ++i)
    if (word == QLatin1String(words[i]) && words[i][0]) return static_cast<E>(i);
  return fallback;
}

}  // namespace

struct FormDesc::Element::Data : QSharedData {
  QString name;
  int code = 0;
  Type type = None;
  Option option = Optional;
  signed char words = 1;
  short length = 0;
  QString preset;
  QString values;
  bool required = false;
  bool readOnly = false;
  Format format = Normal;
  int sequence = 0;
  QStringList comments;

  // Must run after each change of option, since both flags are derived from it. Key sets both;
  // Always and Once make a field read-only without requiring it.
  void setFlags() {
    required = option == Required || option == Key;
    readOnly = option == Once || option == Always || option == Key;
  }
};

FormDesc::Element::Element() : d(new Data) {}
// Copying and destroying need Data to be complete, so these are defaulted here, after its
// definition.
FormDesc::Element::Element(const Element&) = default;
FormDesc::Element& FormDesc::Element::operator=(const Element&) = default;
FormDesc::Element::~Element() = default;

FormDesc::Element::Element(const SpecElem* e, const StringTranslator& t, const QStringList& comments)
    : d(new Data) {
  SpecElem* elem = const_cast<SpecElem*>(e);  // the preset is computed into the element
  d->name = t.toQString(elem->tag.Text());
  d->code = elem->code;
  d->words = elem->words;
  d->length = elem->len;
  d->sequence = elem->seq;
  d->preset = t.toQString(elem->GetPreset().Text());
  d->values = t.toQString(elem->values.Text());
  const int ty = static_cast<int>(elem->type);
  // The library counts its types from 0, while None takes that place here, so 0 becomes 1 and 7
  // becomes 8. Values outside the range become None; options and formats need no shift.
  d->type = ty >= 0 && ty <= 7 ? static_cast<Type>(ty + 1) : None;
  const int op = static_cast<int>(elem->opt);
  d->option = op >= 0 && op <= 5 ? static_cast<Option>(op) : Optional;
  const int fm = static_cast<int>(elem->fmt);
  d->format = fm >= 1 && fm <= 3 ? static_cast<Format>(fm) : Normal;
  d->setFlags();
  d->comments = comments;
}

FormDesc::Element::Element(const QString& fields, const QString& words, const QString& formats,
                           const QString& values, const QString& presets,
                           const QStringList& comments)
    : d(new Data) {
  bool ok = false;
  // Fields "101 Change word 10 required" gives code 101, name Change, type Word, length 10 and
  // option Required. In the other lines word 0 repeats the name: formats "Change 1 L" gives
  // sequence 1 and the format of "L". Absent parts keep the defaults, and a number that cannot be
  // read becomes 0.
  const int code = WordOf(fields, 0).toInt(&ok, 10);
  d->code = ok ? code : 0;
  d->name = WordOf(fields, 1);
  d->type = Lookup(kTypeWords, WordOf(fields, 2), None);
  d->length = static_cast<short>(WordOf(fields, 3).toInt());
  d->option = Lookup(kOptionWords, WordOf(fields, 4), Optional);
  d->setFlags();
  const QString w = WordOf(words, 1);
  if (!w.isEmpty()) d->words = static_cast<signed char>(w.toInt());
  const QString seq = WordOf(formats, 1);
  if (!seq.isEmpty()) d->sequence = seq.toInt();
  d->format = Lookup(kFormatWords, WordOf(formats, 2), Normal);
  const QString v = RestOf(values);
  if (!v.isEmpty()) d->values = v;
  const QString p = RestOf(presets);
  if (!p.isEmpty()) d->preset = p;
  d->comments = comments;
}

QString FormDesc::Element::name() const { return d->name; }
int FormDesc::Element::code() const { return d->code; }
FormDesc::Type FormDesc::Element::type() const { return d->type; }
FormDesc::Option FormDesc::Element::option() const { return d->option; }
signed char FormDesc::Element::words() const { return d->words; }
short FormDesc::Element::length() const { return d->length; }
QString FormDesc::Element::preset() const { return d->preset; }
QString FormDesc::Element::values() const { return d->values; }
bool FormDesc::Element::isRequired() const { return d->required; }
// The spec text of a form that holds the element is not encoded anew.
void FormDesc::Element::setValues(const QString& values) { d->values = values; }
bool FormDesc::Element::isReadOnly() const { return d->readOnly; }
FormDesc::Format FormDesc::Element::format() const { return d->format; }
int FormDesc::Element::sequence() const { return d->sequence; }
QStringList FormDesc::Element::comments() const { return d->comments; }

QString FormDesc::Element::encode(int index) const {
  QString s = d->name;
  // What equals the default is left out, and the code is written only if it differs from the
  // position. The field Change with code 101 at position 0, required, format L, sequence 1 and
  // length 10 gives "Change;code:101;opt:required;fmt:L;rq;seq:1;len:10;;". Key has no opt word
  // and shows only as rq and ro.
  if (d->code != index) s += QLatin1String(";code:") + QString::number(d->code);
  if (d->type > Word && d->type <= Bulk) s += QLatin1String(";type:") + QLatin1String(kTypeWords[d->type]);
  if (d->option >= Default && d->option <= Always)
    s += QLatin1String(";opt:") + QLatin1String(kOptionWords[d->option]);
  if (d->format >= Left && d->format <= Indent)
    s += QLatin1String(";fmt:") + QLatin1String(kFormatWords[d->format]);
  if ((d->type == Word || d->type == WList || d->type == Select) && d->words != 1)
    s += QLatin1String(";words:") + QString::number(d->words);
  if (d->required) s += QLatin1String(";rq");
  if (d->readOnly) s += QLatin1String(";ro");
  if (d->sequence) s += QLatin1String(";seq:") + QString::number(d->sequence);
  if (d->length) s += QLatin1String(";len:") + QString::number(d->length);
  if (!d->preset.isEmpty()) s += QLatin1String(";pre:") + d->preset;
  if (!d->values.isEmpty()) s += QLatin1String(";val:") + d->values;
  return s + QLatin1String(";;");
}

bool FormDesc::Element::operator==(const Element& o) const {
  if (d == o.d) return true;
  const Data& a = *d;
  const Data& b = *o.d;
  return a.name == b.name && a.code == b.code && a.type == b.type && a.option == b.option &&
         a.words == b.words && a.length == b.length && a.preset == b.preset &&
         a.values == b.values && a.required == b.required && a.readOnly == b.readOnly &&
         a.format == b.format && a.sequence == b.sequence && a.comments == b.comments;
}

// The index may hold more keys than there are elements, because setSpecdef enters each one by name
// and by code.
struct FormDesc::Data : QSharedData {
  QString spec;
  QVector<Element> elements;
  QHash<QString, Element> index;
};

FormDesc::FormDesc() : d(new Data) {}
FormDesc::FormDesc(const FormDesc&) = default;
FormDesc& FormDesc::operator=(const FormDesc&) = default;
FormDesc::~FormDesc() = default;

QMap<QString, QStringList> FormDesc::CommentsByField(const QString& comments) {
  static const QRegularExpression keyLine(QStringLiteral("\\A#\\s*(\\S+):\\s*(.*)$\\z"));
  static const QRegularExpression contLine(QStringLiteral("\\A#(.*)$\\z"));
  QMap<QString, QStringList> out;
  QString key;
  QStringList lines;
  // Called when the next field name appears and once more after the loop, or the last field would
  // be lost. "# Client: The name." followed by "# More." stores both texts under Client. A name
  // without text is not stored, and a repeated one replaces the earlier entry.
  auto store = [&] {
    if (!key.isEmpty() && !lines.isEmpty()) out.insert(key, lines);
  };
  for (const QString& line : comments.split(QLatin1Char('\n'))) {
    const auto k = keyLine.match(line);
    if (k.hasMatch()) {
      store();
      key = k.captured(1);
      const QString first = k.captured(2).trimmed();
      lines = first.isEmpty() ? QStringList() : QStringList(first);
      continue;
    }
    if (key.isEmpty()) continue;
    const auto c = contLine.match(line);
    if (c.hasMatch()) {
      const QString more = c.captured(1).trimmed();
      if (!more.isEmpty()) lines.append(more);
    }
  }
  store();
  return out;
}

QString FormDesc::TypeToString(Type type) {
  return type > None && type <= Bulk ? QString(QLatin1String(kTypeWords[type])) : QString("");
}

void FormDesc::setSpecdef(const char* specdef, const char* comments) {
  Error e;
  Spec parsed(specdef ? specdef : "", "", &e);
  // Checked before anything is cleared, so a definition that fails to parse leaves the previous
  // contents in place.
  if (e.GetSeverity() >= E_WARN) return;
  Data& data = *d;
  data.spec = QString::fromLatin1(specdef ? specdef : "");
  data.elements.clear();
  data.index.clear();
  const QMap<QString, QStringList> help =
      CommentsByField(QString::fromLocal8Bit(comments ? comments : ""));
  const StringTranslator local(false);
  for (int i = 0; i < parsed.Count(); ++i) {
    const SpecElem* se = parsed.Get(i);
    const QString tag = local.toQString(se->tag.Text());
    const Element el(se, local, help.value(tag));
    data.elements.append(el);
    data.index.insert(el.name(), el);
    // The code is entered as text, so element("101") finds the field too. set() and setElements()
    // enter names only.
    data.index.insert(QString::number(el.code()), el);
  }
}

void FormDesc::set(const TagDict& dict) {
  Data& data = *d;
  data.elements.clear();
  data.index.clear();
  const QMap<QString, QStringList> help = CommentsByField(dict.value(QStringLiteral("Comments")));
  struct Lines {
    QString name, fields, words, formats, values, presets;
  };
  QVector<Lines> fields;
  for (int i = 0;; ++i) {
    const QString f = getValue(dict, "Fields", i);
    // The first absent or empty entry ends the list; entries with higher numbers are not read.
    if (f.isEmpty()) break;
    Lines l;
    l.fields = f;
    l.name = WordOf(f, 1);
    fields.append(l);
  }
  const char* const keys[] = {"Words", "Formats", "Values", "Presets"};
  for (int j = 0; j < fields.size(); ++j) {
    for (int k = 0; k < 4; ++k) {
      const QString line = getValue(dict, keys[k], j);
      if (line.isNull()) continue;
      const QString name = WordOf(line, 0);
      // Lines are matched by their first word and not by number: Words0 may describe the third
      // field. A gap in these lists is only skipped, and a name that fits no field is ignored. The
      // slot order below must match keys.
      for (Lines& l : fields) {
        if (l.name != name) continue;
        QString* slot[] = {&l.words, &l.formats, &l.values, &l.presets};
        *slot[k] = line;
        break;
      }
    }
  }
  QString spec;
  for (const Lines& l : fields) {
    const Element el(l.fields, l.words, l.formats, l.values, l.presets, help.value(l.name));
    // The size before the append is the element's own position, which encode() compares with its
    // code.
    spec += el.encode(data.elements.size());
    data.elements.append(el);
    data.index.insert(el.name(), el);
  }
  data.spec = spec;
}

void FormDesc::setElements(QVector<Element> elements) {
  // This also empties the spec text, which is not rebuilt from the elements. The argument is a
  // copy, so passing the form's own elements() survives the clearing.
  clear();
  Data& data = *d;
  data.elements = elements;
  for (const Element& el : elements) data.index.insert(el.name(), el);
}

void FormDesc::clear() {
  Data& data = *d;
  data.spec.clear();
  data.elements.clear();
  data.index.clear();
}

bool FormDesc::isNull() const { return d->index.isEmpty(); }
QString FormDesc::spec() const { return d->spec; }
QVector<FormDesc::Element> FormDesc::elements() const { return d->elements; }

FormDesc::Element FormDesc::element(const QString& key) const {
  return d->index.value(key, Element());
}

FormDesc::Element FormDesc::element(int code) const {
  // Scans the values, because only setSpecdef indexes codes. If two fields share a code, the hash
  // order decides which one is found; an unknown code gives a default Element.
  for (auto it = d->index.constBegin(); it != d->index.constEnd(); ++it)
    if (it.value().code() == code) return it.value();
  return Element();
}

FormDesc::Element FormDesc::identiferElement() const {
  return d->elements.isEmpty() ? Element() : d->elements.first();
}

bool FormDesc::operator==(const FormDesc& o) const {
  return d == o.d || (d->spec == o.d->spec && d->elements == o.d->elements);
}

QString getValue(const TagDict& dict, const char* key, int index) {
  // A null result means an absent key, and a key with an empty value stays distinct from it. set()
  // skips only null lines for Words, Formats, Values and Presets.
  const auto it = dict.constFind(QLatin1String(key) + QString::number(index));
  return it == dict.constEnd() ? QString() : it.value();
}

}  // namespace Op

// The selected object, the object or form on show, its spec values and its
// form's field definitions, as plain maps for the page.

#include "desktop/applets/detailitems.h"
#include "desktop/applets/strongbox.h"
#include "desktop/gui/panes/paneapplets.h"

namespace {

// A value outside the table gives a null string instead of a read past its end. The size is passed
// by hand, so it must change with the table's length.
QString FromTable(const char* const* table, int size, int value) {
  return value >= 0 && value < size ? QString::fromLatin1(table[value]) : QString();
}

// One field as a map the page can read. The values are cut at each slash: "a/b" gives two entries,
// and an empty text gives a list of one empty string, not an empty list.
QVariantMap FieldDefinition(const Op::FormDesc::Element& element) {
  QVariantMap record;
  record.insert(QStringLiteral("name"), element.name());
  record.insert(QStringLiteral("code"), element.code());
  record.insert(QStringLiteral("dataType"), FormDataTypeToString(element.type()));
  record.insert(QStringLiteral("length"), static_cast<int>(element.length()));
  record.insert(QStringLiteral("fieldType"), FormOptionToString(element.option()));
  record.insert(QStringLiteral("words"), static_cast<int>(element.words()));
  record.insert(QStringLiteral("fieldOrder"), element.sequence());
  record.insert(QStringLiteral("fieldFormat"), FormFieldFormatToString(element.format()));
  record.insert(QStringLiteral("values"), element.values().split(QLatin1Char('/')));
  record.insert(QStringLiteral("preset"), element.preset());
  record.insert(QStringLiteral("comments"), element.comments());
  return record;
}

}  // namespace

QMap<QString, QVariant> ObjToVariantMap(const Ptr<Obj::Object>& object) {
  QMap<QString, QVariant> map;
  if (!object) return map;
  // When a key comes up twice, its first value stays.
  for (const QString& key : object->objectPropertyKeys())
    if (!map.contains(key)) map.insert(key, object->propertyValue(key));
  return map;
}

QString FormDataTypeToString(Op::FormDesc::Type type) {
  // Indexed by the enum's number, so the order here must follow Op::FormDesc::Type: 3 gives
  // "select", 0 the empty text, 9 or more a null string.
  static const char* const kTexts[] = {"", "word", "wlist", "select", "line", "llist", "date", "text", "bulk"};
  return FromTable(kTexts, 9, type);
}

QString FormOptionToString(Op::FormDesc::Option option) {
  static const char* const kTexts[] = {"optional", "default", "required", "once", "always", "key"};
  return FromTable(kTexts, 6, option);
}

QString FormFieldFormatToString(Op::FormDesc::Format format) {
  static const char* const kTexts[] = {"normal", "L", "R", "I"};
  return FromTable(kTexts, 4, format);
}

QString AppletTypeKey(Obj::ObjectType type) { return ToJSKey(QString::fromLatin1(Gui::UntranslatedTypeName(type))); }

// Reports the first object alone, however many are selected, as a map of one entry: the type's key
// with the properties under it. No selection, or a null first object, gives an invalid variant.
QVariant StrongBox::getSelectedItem() const {
  if (selection.isEmpty()) return QVariant();
  const Ptr<Obj::Object>& first = selection.first();
  if (!first) return QVariant();
  QVariantMap item;
  item.insert(AppletTypeKey(first->objectType()), ObjToVariantMap(first));
  return item;
}

// Wrapped under the type's key like getSelectedItem. A form's properties go under the field names
// of formDesc; should two keys share a name, the later value replaces the earlier.
QVariant StrongBox::getDetailItem() const {
  if (!displayObject) return QVariant();
  QVariantMap fields;
  if (Obj::Object::IsFormType(displayObject->objectType())) {
    for (const QString& key : displayObject->objectPropertyKeys()) {
      // A field the stored description lacks keeps its own key.
      QString name = formDesc.element(key).name();
      if (name.isEmpty()) name = key;
      fields.insert(name, displayObject->propertyValue(key));
    }
  } else {
    fields = ObjToVariantMap(displayObject);
  }
  QVariantMap item;
  item.insert(AppletTypeKey(displayObject->objectType()), fields);
  return item;
}

// Answers for forms only, with the properties under their own keys, neither renamed nor wrapped in
// a type key as in getDetailItem.
QVariant StrongBox::getDetailSpec() const {
  if (!displayObject || !Obj::Object::IsFormType(displayObject->objectType())) return QVariant();
  return QVariantMap(ObjToVariantMap(displayObject));
}

QVariant StrongBox::getDetailSpecDef() const {
  QVariantMap definition;
  if (formDesc.isNull()) return definition;
  QVariantList data;
  for (const Op::FormDesc::Element& element : formDesc.elements()) data << FieldDefinition(element);
  // Only lower-cased: a space in a type name stays here, where AppletTypeKey turns it into an
  // underscore.
  definition.insert(QStringLiteral("objectType"), QString::fromLatin1(Gui::UntranslatedTypeName(mFormType)).toLower());
  definition.insert(QStringLiteral("data"), data);
  definition.insert(QStringLiteral("size"), data.size());
  return definition;
}

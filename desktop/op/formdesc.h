// What the fields of one kind of spec form look like on a server: name,
// code, type, option, layout, sizes, presets, allowed values and help
// lines. Built from the spec command's tagged output, from a definition
// string with its comment block, or from ready elements; the definition
// string is written back field by field. Values with implicit sharing.

#ifndef QX_DESKTOP_OP_FORMDESC_H
#define QX_DESKTOP_OP_FORMDESC_H

#include <QHash>
#include <QMap>
#include <QSharedDataPointer>
#include <QString>
#include <QStringList>
#include <QVector>

#include "desktop/op/stringtranslator.h"
#include "desktop/op/tagdict.h"

class SpecElem;

namespace Op {

class FormDesc {
 public:
  enum Type { None = 0, Word, WList, Select, Line, LList, Date, Text, Bulk };
  enum Option { Optional = 0, Default, Required, Once, Always, Key };
  enum Format { Normal = 0, Left, Right, Indent };

  class Element {
   public:
    Element();
    Element(const SpecElem* elem, const StringTranslator& t, const QStringList& comments);
    Element(const QString& fields, const QString& words, const QString& formats,
            const QString& values, const QString& presets, const QStringList& comments);
    Element(const Element&);
    Element& operator=(const Element&);
    ~Element();

    QString name() const;
    int code() const;
    Type type() const;
    Option option() const;
    signed char words() const;
    short length() const;
    QString preset() const;
    QString values() const;
    // The allowed values, comma-separated.
    void setValues(const QString& values);
    bool isRequired() const;
    bool isReadOnly() const;
    Format format() const;
    int sequence() const;
    QStringList comments() const;

    // This field's part of a definition string; index is its position.
    QString encode(int index) const;
    bool operator==(const Element& other) const;
    bool operator!=(const Element& other) const { return !(*this == other); }

   private:
    struct Data;
    QSharedDataPointer<Data> d;
  };

  FormDesc();
  FormDesc(const FormDesc&);
  FormDesc& operator=(const FormDesc&);
  ~FormDesc();

  // A definition the library rejects leaves the descriptor as it was.
  void setSpecdef(const char* specdef, const char* comments);
  void set(const TagDict& dict);
  void setElements(QVector<Element> elements);
  void clear();

  bool isNull() const;
  QString spec() const;
  QVector<Element> elements() const;
  Element element(const QString& key) const;
  Element element(int code) const;
  Element identiferElement() const;

  bool operator==(const FormDesc& other) const;
  bool operator!=(const FormDesc& other) const { return !(*this == other); }

  // Help lines by field name from a form's comment block.
  static QMap<QString, QStringList> CommentsByField(const QString& comments);
  static QString TypeToString(Type type);

 private:
  struct Data;
  QSharedDataPointer<Data> d;
};

// The value of the tag key followed by index ("Fields", 0: "Fields0"); null when absent.
QString getValue(const TagDict& dict, const char* key, int index);

}  // namespace Op

#endif

// A value of the desktop settings store that writes itself as exactly one
// XML element and reads itself back from one. The element's tag names the
// class and is the key of its factory in XMLManager, which turns elements
// back into objects. Objects are owned by whoever created them; they are
// used on the GUI thread only.

#ifndef QX_DESKTOP_SETTINGS_XMLSERIALIZABLE_H
#define QX_DESKTOP_SETTINGS_XMLSERIALIZABLE_H

#include <QDomDocument>
#include <QDomElement>
#include <QString>

class XMLSerializable {
 public:
  XMLSerializable() = default;
  virtual ~XMLSerializable();

  // The object's element, built in document and attached nowhere.
  virtual QDomElement createXMLNode(QDomDocument& document) const = 0;
  // Sets the state from an element of the object's own tag.
  virtual void initFromXMLNode(const QDomElement& element) = 0;
  virtual QString tag() const = 0;
  // Objects that stand on their own in a module write it as "varName".
  virtual QString varName() const = 0;

  // Kept for subclasses that want to look at their element again; the
  // handle is shared, not copied.
  const QDomElement& initialXmlDefinition() const { return initialDefinition; }
  void setInitialXmlDefinition(const QDomElement& element) { initialDefinition = element; }

  // The element as text, indented one space per level, ending in a line feed.
  QString toXMLString() const;

 protected:
  XMLSerializable(const XMLSerializable&) = default;
  XMLSerializable& operator=(const XMLSerializable&) = default;

 private:
  QDomElement initialDefinition;
};

class XMLSerializableFactory {
 public:
  virtual ~XMLSerializableFactory() = default;
  // A new object made by the class's default constructor; the caller owns it.
  virtual XMLSerializable* create() = 0;
  virtual QString tag() const = 0;
};

// The factory of a class T that offers a static Tag() equal to its tag().
template <typename T>
class XMLFactory : public XMLSerializableFactory {
 public:
  XMLSerializable* create() override { return new T; }
  QString tag() const override { return T::Tag(); }
};

#endif

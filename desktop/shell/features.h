// A workspace's feature switches: whole areas of the desktop client that may
// be hidden or disabled. Each workspace holds its own Gui::Features value,
// filled at construction by a Gui::FeaturesLoader from one preference per
// feature and the optional features file an administrator ships beside the
// program. A feature is the address of its name constant, not its text.
// GUI thread only; nothing is locked.

#ifndef QX_DESKTOP_SHELL_FEATURES_H
#define QX_DESKTOP_SHELL_FEATURES_H

#include <QDomElement>
#include <QHash>
#include <QList>
#include <QString>

#include "desktop/obj/objecttype.h"
#include "desktop/settings/propertylist.h"
#include "desktop/settings/xmlserializable.h"
#include "desktop/shell/showpage.h"

namespace Gui {

// The preference of each feature; the revision graph's ends in "Graph".
extern const char* const FEATURES_ADMIN;
extern const char* const FEATURES_QXVAPPLETS;
extern const char* const FEATURES_CLIENTS;
extern const char* const FEATURES_CONNECTIONWIZARD;
extern const char* const FEATURES_CUSTOMTOOLS;
extern const char* const FEATURES_DASHBOARD;
extern const char* const FEATURES_INTEGRATION;
extern const char* const FEATURES_JOBS;
extern const char* const FEATURES_LABELING;
extern const char* const FEATURES_REVISIONGRAPH;
extern const char* const FEATURES_TIMELAPSE;
extern const char* const FEATURES_STREAMS;
extern const char* const FEATURES_SANDBOX;

// The features file's module name, its list's "varName", and its texts.
extern const char* const FEATURESMODULE;
extern const char* const VISIBILITY;
extern const char* const S_TURNED_OFF;
extern const char* const S_TURNED_ON;

class Features {
 public:
  static const char* const ADMIN;
  static const char* const QXVAPPLETS;
  static const char* const CLIENTS;
  static const char* const CONNECTIONWIZARD;
  static const char* const CUSTOMTOOLS;
  static const char* const DASHBOARD;
  static const char* const INTEGRATION;
  static const char* const JOBS;
  static const char* const LABELING;
  static const char* const REVISIONGRAPH;
  static const char* const TIMELAPSE;
  static const char* const STREAMS;
  static const char* const SANDBOX;

  struct FeatureState {
    bool visible = true;
    bool enabled = true;
  };

  // Everything on, but applets where no web view can host them.
  Features();

  bool isFeatureVisible(const char* feature) const;
  // Never true for a hidden feature.
  bool isFeatureEnabled(const char* feature) const;
  // Names that are not one of the constants change nothing.
  void setFeatureVisible(const char* feature, bool visible);
  void setFeatureEnabled(const char* feature, bool enabled);
  // The features switched off, in the hash's order.
  QList<const char*> disabledFeatures() const;
  // Whether the feature behind the page (if any) is enabled.
  bool isPageEnabled(const ShowPage& page) const;

  // Whether the pointer is one of the name constants.
  static bool IsFeature(const char* feature);
  // The feature that gates an object type's list; null for none.
  static const char* ObjectTypeToFeature(Obj::ObjectType type);

 private:
  QHash<const char*, FeatureState> states;
};

// 0 shown (also for a key the list lacks), 1 hidden.
typedef int Visibility;

// The per-feature visibilities of the features file; never written.
class VisibilityList : public XMLSerializable {
 public:
  static QString Tag() { return QStringLiteral("Visibility"); }

  QDomElement createXMLNode(QDomDocument& document) const override;
  void initFromXMLNode(const QDomElement& element) override;
  QString tag() const override { return Tag(); }
  QString varName() const override { return name; }

  Visibility visibility(const PrefsKey& key) const { return values.value(key, 0); }

 private:
  QHash<PrefsKey, Visibility> values;
  QString name;
};

// The features file's top element; never written.
class QXVFeatures : public XMLSerializable {
 public:
  static QString Tag() { return QStringLiteral("FeaturesEnabled"); }

  QDomElement createXMLNode(QDomDocument& document) const override;
  void initFromXMLNode(const QDomElement& element) override;
  QString tag() const override { return Tag(); }
  QString varName() const override { return Tag(); }

  const VisibilityList& visibilityList() const { return list; }

 private:
  VisibilityList list;
};

// Sets the feature from the list's entry under key: shown and enabled, or
// hidden and disabled.
void initFeature(const VisibilityList& list, const PrefsKey& key, Features* features, const char* feature);

// Merges the preferences and the features file; lives while one workspace is
// built. Its destructor unloads the features module, whoever loaded it.
class FeaturesLoader {
 public:
  FeaturesLoader();
  ~FeaturesLoader();
  FeaturesLoader(const FeaturesLoader&) = delete;
  FeaturesLoader& operator=(const FeaturesLoader&) = delete;

  void load();
  const Features& features() const { return merged; }
  // What the features file alone says.
  const Features& externalFeatures() const { return external; }

  // Whether new loaders load when constructed; on at start.
  static void setEnabled(bool enabled);
  static bool enabled();

 private:
  Features merged;
  Features external;
};

// Registers the two factories of the features file (also done at start-up).
void RegisterFeaturesFactories();

}  // namespace Gui

#endif

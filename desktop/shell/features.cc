/*
 * Works out which features of the client are visible and enabled. At start-up the XML factories
 * are registered and the visibility keys built. A loader then reads the features file into a
 * QXVFeatures, whose VisibilityList is turned by initFeature into one Features value, and combines
 * that with the preferences into a second one. The table kFeatures ties the steps together: it
 * links each name constant to its preference and its file element, and its order is shared with
 * VisibilityKeys. Features itself stores just the states that were set and treats the rest as on.
 */
#include "desktop/shell/features.h"

#include <QFileInfo>
#include <QSet>
#include <memory>

#include "desktop/core/util/globalobjectmanager.h"
#include "desktop/settings/platform.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/settings/xmlmanager.h"

namespace Gui {

const char* const Features::ADMIN = "Administration";
const char* const Features::QXVAPPLETS = "QXApplets";
const char* const Features::CLIENTS = "Workspaces";
const char* const Features::CONNECTIONWIZARD = "ConnectionWizard";
const char* const Features::CUSTOMTOOLS = "CustomTools";
const char* const Features::DASHBOARD = "DashBoard";
const char* const Features::INTEGRATION = "Integration";
const char* const Features::JOBS = "Jobs";
const char* const Features::LABELING = "Labeling";
const char* const Features::REVISIONGRAPH = "RevisionGraph";
const char* const Features::TIMELAPSE = "Timelapse";
const char* const Features::STREAMS = "Streams";
const char* const Features::SANDBOX = "Sandbox";

const char* const FEATURES_ADMIN = "ApplicationSettings.xml:Features/Administration";
const char* const FEATURES_QXVAPPLETS = "ApplicationSettings.xml:Features/QXApplets";
const char* const FEATURES_CLIENTS = "ApplicationSettings.xml:Features/Workspaces";
const char* const FEATURES_CONNECTIONWIZARD = "ApplicationSettings.xml:Features/ConnectionWizard";
const char* const FEATURES_CUSTOMTOOLS = "ApplicationSettings.xml:Features/CustomTools";
const char* const FEATURES_DASHBOARD = "ApplicationSettings.xml:Features/DashBoard";
const char* const FEATURES_INTEGRATION = "ApplicationSettings.xml:Features/Integration";
const char* const FEATURES_JOBS = "ApplicationSettings.xml:Features/Jobs";
const char* const FEATURES_LABELING = "ApplicationSettings.xml:Features/Labeling";
const char* const FEATURES_REVISIONGRAPH = "ApplicationSettings.xml:Features/Graph";
const char* const FEATURES_TIMELAPSE = "ApplicationSettings.xml:Features/Timelapse";
const char* const FEATURES_STREAMS = "ApplicationSettings.xml:Features/Streams";
const char* const FEATURES_SANDBOX = "ApplicationSettings.xml:Features/Sandbox";

const char* const FEATURESMODULE = "QXVFeaturesModule";
const char* const VISIBILITY = "Functionality";
const char* const S_TURNED_OFF = "Off";
const char* const S_TURNED_ON = "On";

namespace {

const char kVarName[] = "varName";
// The same text as QXVFeatures::Tag(), which is also that object's varName; load asks for the
// object by this name.
const char kFeaturesVarName[] = "FeaturesEnabled";

// Name and preference point at the constants themselves, so *row.name yields the very address by
// which Features looks up a state. A new feature needs a row here, or the setters ignore it and
// the loader passes it over.
struct FeatureRow {
  const char* const* name;
  const char* const* preference;
  const char* element;  // also the visibility key
};

// In the order the loader treats them.
const FeatureRow kFeatures[] = {
    {&Features::ADMIN, &FEATURES_ADMIN, "Administration"},
    {&Features::QXVAPPLETS, &FEATURES_QXVAPPLETS, "QXApplets"},
    {&Features::CLIENTS, &FEATURES_CLIENTS, "Workspaces"},
    {&Features::CONNECTIONWIZARD, &FEATURES_CONNECTIONWIZARD, "ConnectionWizard"},
    {&Features::CUSTOMTOOLS, &FEATURES_CUSTOMTOOLS, "CustomTools"},
    {&Features::DASHBOARD, &FEATURES_DASHBOARD, "DashBoard"},
    {&Features::INTEGRATION, &FEATURES_INTEGRATION, "Integration"},
    {&Features::JOBS, &FEATURES_JOBS, "Jobs"},
    {&Features::LABELING, &FEATURES_LABELING, "Labeling"},
    {&Features::REVISIONGRAPH, &FEATURES_REVISIONGRAPH, "RevisionGraph"},
    {&Features::TIMELAPSE, &FEATURES_TIMELAPSE, "Timelapse"},
    {&Features::STREAMS, &FEATURES_STREAMS, "Streams"},
    {&Features::SANDBOX, &FEATURES_SANDBOX, "Sandbox"},
};

// The integration element also stands for these two.
const char kBranchesKey[] = "Branches";
const char kIntegrationOnlyKey[] = "IntegrationOnly";

// The element names as visibility keys, made once at start-up.
const QList<PrefsKey>& VisibilityKeys() {
  // Key i belongs to kFeatures[i]; load pairs the two by index, so nothing may be sorted or left
  // out here.
  static const QList<PrefsKey> keys = [] {
    QList<PrefsKey> made;
    for (const FeatureRow& row : kFeatures) made.append(PrefsKey(row.element));
    return made;
  }();
  return keys;
}

// VisibilityKeys is called for its side effect: the static list is built now instead of at the
// first features file.
qx::ECode RegisterAtStartUp() {
  RegisterFeaturesFactories();
  VisibilityKeys();
  return qx::ok;
}

// Any key serves: the registration depends on nothing else.
[[maybe_unused]] void* const registered = GlobalObjectManager::genericRegister(20, &RegisterAtStartUp, nullptr);

// One switch for the whole process. It is consulted when a loader is constructed; a direct call of
// load() ignores it.
bool loadOnConstruction = true;

}  // namespace

void RegisterFeaturesFactories() {
  XMLManager::registerFactory<VisibilityList>();
  XMLManager::registerFactory<QXVFeatures>();
}

Features::Features() {
  // Without web support the applets start hidden and disabled, and setFeatureVisible refuses to
  // change that later.
  if (!Platform::IsWebkitCompatible()) states.insert(QXVAPPLETS, FeatureState{false, false});
}

// A feature without a stored state counts as visible. So does a pointer that is no feature, null
// included, because the setters keep such pointers out of the hash.
bool Features::isFeatureVisible(const char* feature) const {
  const auto it = states.constFind(feature);
  return it == states.constEnd() || it->visible;
}

// Hiding wins over the enabled flag: a state with visible false and enabled true reports false
// here, yet the flag survives and counts again once the feature is shown.
bool Features::isFeatureEnabled(const char* feature) const {
  if (!isFeatureVisible(feature)) return false;
  const auto it = states.constFind(feature);
  return it == states.constEnd() || it->enabled;
}

void Features::setFeatureVisible(const char* feature, bool visible) {
  if (!IsFeature(feature)) return;
  if (feature == QXVAPPLETS && !Platform::IsWebkitCompatible()) return;
  // The index operator creates a missing state with both flags true, so hiding an untouched
  // feature leaves its enabled flag on.
  states[feature].visible = visible;
}

void Features::setFeatureEnabled(const char* feature, bool enabled) {
  if (!IsFeature(feature)) return;
  states[feature].enabled = enabled;
}

// Walking the stored states is enough, since a feature without one is on. Hidden features are
// listed too, because isFeatureEnabled is false for them.
QList<const char*> Features::disabledFeatures() const {
  QList<const char*> off;
  for (auto it = states.constBegin(); it != states.constEnd(); ++it)
    if (!isFeatureEnabled(it.key())) off.append(it.key());
  return off;
}

// Pages without a case here depend on no feature and stay enabled.
bool Features::isPageEnabled(const ShowPage& page) const {
  switch (page.type()) {
    case ShowPage::BranchesPage:
      return isFeatureEnabled(INTEGRATION);
    case ShowPage::WorkspacesPage:
      return isFeatureEnabled(CLIENTS);
    case ShowPage::JobsPage:
      return isFeatureEnabled(JOBS);
    case ShowPage::LabelsPage:
      return isFeatureEnabled(LABELING);
    case ShowPage::DashboardPage:
      return isFeatureEnabled(DASHBOARD);
    case ShowPage::StreamsPage:
      return isFeatureEnabled(STREAMS);
    default:
      return true;
  }
}

// The set holds addresses taken from kFeatures at the first call, so the text "Jobs" at another
// address is not accepted.
bool Features::IsFeature(const char* feature) {
  static const QSet<const char*> known = [] {
    QSet<const char*> names;
    for (const FeatureRow& row : kFeatures) names.insert(*row.name);
    return names;
  }();
  return known.contains(feature);
}

// Types without a case give null, which isFeatureEnabled reports as enabled, so the result can be
// passed on unchecked.
const char* Features::ObjectTypeToFeature(Obj::ObjectType type) {
  switch (type) {
    case Obj::BRANCH:
      return INTEGRATION;
    case Obj::CLIENT:
      return CLIENTS;
    case Obj::JOB:
      return JOBS;
    case Obj::LABEL:
      return LABELING;
    default:
      return nullptr;
  }
}

QDomElement VisibilityList::createXMLNode(QDomDocument&) const { return QDomElement(); }

void VisibilityList::initFromXMLNode(const QDomElement& element) {
  const QList<PrefsKey>& keys = VisibilityKeys();
  for (QDomNode node = element.firstChild(); !node.isNull(); node = node.nextSibling()) {
    const QDomElement child = node.toElement();
    // Comments and bare text between the elements convert to a null element and are passed over.
    if (child.isNull()) continue;
    const QString tag = child.tagName();
    if (!keys.contains(PrefsKey(tag))) continue;
    // Only the exact text "Off" hides a feature; "off", "On" or an empty element all give 0,
    // shown.
    const Visibility value = child.text() == QLatin1String(S_TURNED_OFF) ? 1 : 0;
    // An insert replaces the earlier value, so the last of several elements with the same tag
    // decides.
    values.insert(PrefsKey(tag), value);
    if (tag == QLatin1String(Features::INTEGRATION)) {
      // Neither name is in kFeatures, so elements with these tags are skipped above and the two
      // keys get their values from Integration alone. Integration set to "Off" stores 1 under
      // three keys.
      values.insert(PrefsKey(kBranchesKey), value);
      values.insert(PrefsKey(kIntegrationOnlyKey), value);
    }
  }
}

QDomElement QXVFeatures::createXMLNode(QDomDocument&) const { return QDomElement(); }

// Lists are recognised by their varName attribute, "Functionality", and not by their tag. Several
// such lists fill the same object, later entries replacing earlier ones.
void QXVFeatures::initFromXMLNode(const QDomElement& element) {
  for (QDomNode node = element.firstChild(); !node.isNull(); node = node.nextSibling()) {
    const QDomElement child = node.toElement();
    if (!child.isNull() && child.attribute(QLatin1String(kVarName)) == QLatin1String(VISIBILITY))
      list.initFromXMLNode(child);
  }
}

// A key the list lacks reads as 0, so the feature is switched on explicitly. The applets stay
// hidden without web support even then, as the setter refuses them.
void initFeature(const VisibilityList& list, const PrefsKey& key, Features* features, const char* feature) {
  if (list.visibility(key) == 0) {
    features->setFeatureEnabled(feature, true);
    features->setFeatureVisible(feature, true);
  } else {
    features->setFeatureVisible(feature, false);
    features->setFeatureEnabled(feature, false);
  }
}

// With loading switched off, both results keep the defaults of a new Features.
FeaturesLoader::FeaturesLoader() {
  if (enabled()) load();
}

FeaturesLoader::~FeaturesLoader() { XMLManager::unloadModule(QLatin1String(FEATURESMODULE)); }

// Three passes build the merged result: preferences, then the file's restrictions, then the
// enabled flags. The first pass sets visibility anew for each feature, so a repeated call does not
// carry over what an earlier one hid.
void FeaturesLoader::load() {
  const QString path = Platform::QXFeaturesFile();
  bool fileRead = false;
  if (!path.isEmpty()) {
    const QFileInfo info(path);
    const QString module = QLatin1String(FEATURESMODULE);
    XMLManager::loadModule(info.absolutePath(), info.fileName(), module, false);
    // An element of that name but of another class is no features element.
    std::unique_ptr<XMLSerializable> object(XMLManager::createObject(module, QLatin1String(kFeaturesVarName)));
    // The cast also fails for a null object, so with no usable features element fileRead stays
    // false and the preferences decide alone.
    if (const QXVFeatures* file = dynamic_cast<const QXVFeatures*>(object.get())) {
      const VisibilityList list = file->visibilityList();
      const QList<PrefsKey>& keys = VisibilityKeys();
      for (int i = 0; i < keys.size(); ++i) initFeature(list, keys.at(i), &external, *kFeatures[i].name);
      fileRead = true;
    }
  }
  // A preference that is not stored counts as true, so features are visible unless switched off.
  for (const FeatureRow& row : kFeatures)
    merged.setFeatureVisible(*row.name, Prefs::Value<bool>(Prefs::FQ(*row.preference), true));
  // The file can take features away but not give them back: preference true with file "Off" ends
  // hidden, and preference false with file "On" stays hidden.
  if (fileRead)
    for (const FeatureRow& row : kFeatures)
      if (!external.isFeatureVisible(*row.name)) merged.setFeatureVisible(*row.name, false);
  // This has to come last, because it copies the final visibility into the enabled flag; run
  // earlier, it would miss what the file hides.
  for (const FeatureRow& row : kFeatures) merged.setFeatureEnabled(*row.name, merged.isFeatureVisible(*row.name));
}

// Loaders that already exist keep their results; the change applies to those constructed
// afterwards.
void FeaturesLoader::setEnabled(bool enabled) { loadOnConstruction = enabled; }

bool FeaturesLoader::enabled() { return loadOnConstruction; }

}  // namespace Gui

// The QXJsApi object's image map over the image resource file the build
// puts beside the programs: the names, each image as a PNG data URL that
// decodes to its resource image, the applets' own drawings only in that
// file, and a process without the file.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QResource>
#include <QSet>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "desktop/applets/qxwebpage.h"
#include "desktop/applets/strongbox.h"
#include "desktop/gui/iconmanager.h"
#include "desktop/settings/platform.h"
#include "tests/desktop/applets/testutil_applets.h"

namespace {

using AppletsTest::Eval;

// Checks the image map from three sides: which file each key names, whether getImage() returns
// that file's pixels, and which images load without the resource file. One fixture registers the
// built resource file once for its suite and works in this process; the other starts child
// processes, where the map is still empty and no file is registered. QX_BUILD_DIR must name the
// build tree, since both the resource file and the list of the applets' own drawings are looked up
// under it. There are 204 keys but 203 paths, because two keys share one image.
const char kPrefix[] = "data:image/png;base64,";

QString BuildDir() { return qEnvironmentVariable("QX_BUILD_DIR"); }

// The resource paths of the drawings that only the resource file holds, as
// the build listed them.
QStringList AppletOnlyPaths() {
  QFile list(BuildDir() + "/desktop/gui/appletimages.qrc");
  // An unreadable list gives an empty result. The callers assert that it is not empty, because a
  // loop over no paths would pass without checking anything.
  if (!list.open(QIODevice::ReadOnly)) return {};
  const QString text = QString::fromUtf8(list.readAll());
  QStringList out;
  static const QRegularExpression alias("alias=\"([^\"]+)\"");
  // The alias is the name inside the resource file, so an entry with alias="admin_slider.png"
  // becomes ":/admin_slider.png", the same form as the map's values.
  for (auto it = alias.globalMatch(text); it.hasNext();) out << ":/" + it.next().captured(1);
  return out;
}

QStringList Names(const StrongBox& box) {
  const QVariantMap names = box.getImageNames().toMap();
  // The record holds the one key imageNames; comparing the whole key list makes a second key fail
  // too.
  EXPECT_EQ(names.keys(), QStringList{"imageNames"});
  return names.value("imageNames").toStringList();
}

// Gives a null image for each kind of bad input: another prefix, bytes that do not start with the
// PNG signature, or data the decoder refuses. Callers therefore need a single isNull() check.
QImage Decoded(const QString& url) {
  if (!url.startsWith(kPrefix)) return QImage();
  const QByteArray png = QByteArray::fromBase64(url.mid(int(strlen(kPrefix))).toLatin1());
  // fromBase64() skips characters it does not know instead of failing, so the eight signature
  // bytes are checked before decoding.
  if (!png.startsWith("\x89PNG\r\n\x1a\n")) return QImage();
  return QImage::fromData(png, "PNG").convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

class ImageMapTest : public AppletsTest::Fixture {
 protected:
  // Registers the file once for all tests of the suite. A failure is only stored here; SetUp()
  // then fails each test with the directory that was searched.
  static void SetUpTestSuite() {
    Fixture::SetUpTestSuite();
    // The directory has to be set before the registration, which looks for the file there.
    Platform::SetApplicationDirPathForTesting(BuildDir() + "/programs");
    registered = Gui::RegisterImageResourceFile();
  }
  static void TearDownTestSuite() {
    // Unregisters while the directory override still stands, so that ImageResourceFile() names the
    // same file that was registered; clearing the override first would lose that path. Teardown
    // runs in the reverse order of setup.
    if (registered) QResource::unregisterResource(Platform::ImageResourceFile(), QString());
    Platform::SetApplicationDirPathForTesting(QString());
    Fixture::TearDownTestSuite();
  }
  void SetUp() override {
    Fixture::SetUp();
    ASSERT_TRUE(registered) << "no images.rcc in " << BuildDir().toStdString() << "/programs";
    box = new StrongBox(ws.get(), StrongBox::APPLET_PANE, &page);
  }

  // Static because the suite's setup fills it in before any test object exists.
  static bool registered;
  QXWebPage page;
  StrongBox* box = nullptr;
};

bool ImageMapTest::registered = false;

TEST_F(ImageMapTest, EveryNameGivesItsResourceImage) {
  const QStringList names = Names(*box);
  EXPECT_EQ(names.size(), 204);
  // The set drops duplicates, so an equal size means that no name is listed twice.
  EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), 204);
  for (const char* n : {"qxadmin.adminIcon", "qxv.files.L", "qxmerge.editRight", "revGraph.filterTree"})
    EXPECT_TRUE(names.contains(n)) << n;
  EXPECT_EQ(Names(*box), names) << "the same order on every call";

  for (const QString& name : names) {
    const QString path = StrongBox::imageMap().value(name);
    // Stops the test on a key whose path is not a PNG resource, before the image calls are made
    // with it.
    ASSERT_TRUE(path.startsWith(":/") && path.endsWith(".png")) << name.toStdString();
    const QString url = box->getImage(name);
    // Compared as shown: a pixmap keeps premultiplied colours only.
    const QImage shown = Decoded(url);
    ASSERT_FALSE(shown.isNull()) << name.toStdString() << ": " << url.left(40).toStdString();
    // Both sides are brought to one format before they are compared, since QImage equality also
    // requires equal formats.
    const QImage file = QImage(path).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_FALSE(file.isNull()) << path.toStdString();
    // Compared before the pixels, so that a wrong size is reported as such and not just as
    // different pixels.
    EXPECT_EQ(shown.size(), file.size()) << name.toStdString();
    EXPECT_TRUE(shown == file) << name.toStdString() << " shows other pixels than " << path.toStdString();
  }
  // Two keys for one file, ":/depot_icon.png": the first gets there by the icon ending, the second
  // already spells it out.
  EXPECT_EQ(box->getImage("qxv.depot"), box->getImage("qxv.depot_icon"));
  // The lookup is exact: a group name without a last part, another letter case, a trailing space
  // and a resource path all give an empty string.
  for (const char* unknown : {"", "qxv.log", "QXV.files.L", "qxv.files.l", "qxv.files.L ", ":/lock_badge.png"})
    EXPECT_EQ(box->getImage(unknown), "") << unknown;
}

// Which file each key names, by the catalogue's rules: most keys name the
// file their last component spells in words (lower case, "_" before each
// capital after a lower-case letter or digit, "_" for "-"), some with an
// ending; the rest one by one.
QString Words(const QString& last) {
  QString out;
  for (int i = 0; i < last.size(); ++i) {
    const QChar c = last.at(i);
    if (c == QLatin1Char('-')) {
      out += QLatin1Char('_');
      continue;
    }
    // The test for i > 0 comes first because it guards the look at the letter before. It also
    // keeps "Refresh" from starting with an underscore: it becomes "refresh", while "superUser"
    // becomes "super_user".
    if (c.isUpper() && i > 0 && (last.at(i - 1).isLower() || last.at(i - 1).isDigit())) out += QLatin1Char('_');
    out += c.toLower();
  }
  return out;
}

// One value for each regular way from a key to a file name. A key that follows none of them
// belongs in the one by one list of the test below.
enum class Rule { Plain, Icon, Badge, ToolbarIcon, TabIcon, Log, RevisionBadge, OtherBadge, Merge };

QString PathBy(Rule rule, const QString& key) {
  // Only the part after the last dot counts, so "qxv.files.fileView" is looked at as "fileView"
  // and, by the icon rule, gives ":/file_view_icon.png".
  const QString last = key.section(QLatin1Char('.'), -1);
  switch (rule) {
    case Rule::Plain:
      return ":/" + Words(last) + ".png";
    case Rule::Icon:
      return ":/" + Words(last) + "_icon.png";
    case Rule::Badge:
      return ":/" + Words(last) + "_badge.png";
    case Rule::ToolbarIcon:
      return ":/" + Words(last) + "_toolbar_icon.png";
    case Rule::TabIcon:
      return ":/" + Words(last) + "_tab_icon.png";
    case Rule::Log:
      // Keeps the key's own spelling, without Words(): "errorSummary" gives
      // ":/log_errorSummary.png".
      return ":/log_" + last + ".png";
    case Rule::RevisionBadge:
      // Cuts off the leading "revision" and lowers the rest without splitting it:
      // "revisionMoveadd" gives ":/revision_badge_moveadd.png".
      return ":/revision_badge_" + last.mid(int(strlen("revision"))).toLower() + ".png";
    case Rule::OtherBadge: {
      // Takes "Other" off the end before splitting into words. For "delMoveOther" that leaves
      // "delMove", then "del_move", then "delete_move" after the next line, and finally
      // ":/delete_moveO_badge.png".
      QString words = Words(last.left(last.size() - int(strlen("Other"))));
      if (words.startsWith("del")) words.replace(0, 3, "delete");
      return ":/" + words + "O_badge.png";
    }
    case Rule::Merge:
      return ":/merge_" + Words(last) + ".png";
  }
  // Not reached for any enumerator, as each case above returns.
  return QString();
}

TEST_F(ImageMapTest, EachKeyNamesItsCataloguesFile) {
  const struct {
    Rule rule;
    QStringList keys;
  } byRule[] = {
      {Rule::Plain,
        {"qxadmin.adminIcon", "qxadmin.connectionDisconnected", "qxadmin.superUser", "qxv.qxvimage", "qxv.cmdUndo",
         "qxv.cmdRedo", "qxmerge.cmdSave", "qxmerge.qxmergeimage", "qxv.diff.filterContent",
         "qxv.diff.filterIdentical", "qxv.diff.filterUnique", "qxv.diff.treeView", "qxv.diff.listView",
         "qxv.files.binaryFile", "qxv.files.lock", "qxv.bookmark", "qxv.notInClientFolder", "qxv.depotFolder",
         "qxv.moreArrowBadge", "qxv.pendingResolve", "qxv.pendingOther", "qxv.shelvedTooltip",
         "qxv.pendingResolveTooltip", "qxv.serverIcon", "qxv.revisionSyncBackround", "qxv.mapping-excluded",
         "qxv.mapping-ext", "qxv.mapping-filebase", "qxv.mapping-implicit-excluded", "qxv.mapping-implicit-included",
         "qxv.mapping-included", "qxv.mapping-star", "qxv.mapping-text", "qxv.depot_icon", "qxv.integNormal",
         "qxv.integBranch", "qxv.integError", "qxmerge.base", "qxmerge.moreDown", "qxmerge.moreUp", "qxmerge.spacer",
         "qxmerge.comparisonMethod", "qxmerge.editLeft", "qxmerge.editRight", "qxv.print.allPages",
         "qxv.print.facingPages", "qxv.print.firstPage", "qxv.print.fitWidth", "qxv.print.landscape",
         "qxv.print.lastPage", "qxv.print.pageSetup", "qxv.print.portrait", "qxv.print.print", "qxv.print.singlePage",
         "qxv.print.zoomIn", "qxv.print.zoomOut", "timeLapseView.agingLegend", "timeLapseView.endRev",
         "timeLapseView.sliderLeft", "timeLapseView.lifetimes", "timeLapseView.sliderRight",
         "timeLapseView.sliderSingleRev", "timeLapseView.sliderDiffCenter", "timeLapseView.sliderDiffLeft",
         "timeLapseView.sliderDiffRight", "timeLapseView.startRev", "revGraph.clearFilter", "revGraph.filterTree",
         "qxv.branchViewArrowBidirectional", "qxv.date", "qxv.datetime", "qxv.diffButton", "qxv.help", "qxv.hammer",
         "qxv.lineNumbers", "qxv.separator"}},
      {Rule::Icon,
        {"qxadmin.alert", "qxadmin.connection", "qxadmin.downArrow", "qxadmin.filter", "qxadmin.group", "qxadmin.home",
         "qxadmin.key", "qxadmin.monitor", "qxadmin.newGroup", "qxadmin.newUser", "qxadmin.nonexistentGroup",
         "qxadmin.nonexistentUser", "qxadmin.plainText", "qxadmin.settings", "qxadmin.table", "qxadmin.upArrow",
         "qxadmin.usersAndGroups", "qxadmin.newDepot", "qxv.files.fileView", "qxv.files.find", "qxv.files.findFile",
         "qxv.files.sort", "qxv.branches", "qxv.clients", "qxv.depot", "qxv.jobs", "qxv.labels", "qxv.pending",
         "qxv.remoteDepot", "qxv.remoteFolder", "qxv.submittedChange", "qxv.users", "qxv.folderHistory",
         "qxv.files.fileChanged", "qxmerge.sideBySide", "qxmerge.overlay", "qxmerge.link", "qxmerge.fitToWindow",
         "qxmerge.actualSize", "qxmerge.minus", "qxmerge.plus", "qxmerge.inline", "qxv.clear", "qxv.dashboard",
         "qxv.tearOff", "qxv.goto", "qxv.Refresh", "qxv.windowsDock", "qxv.macDock"}},
      {Rule::Badge,
        {"qxv.shelvedPending", "qxv.files.add", "qxv.files.addMove", "qxv.files.edit", "qxv.outOfSync",
         "qxv.files.branch", "qxv.files.integrate"}},
      {Rule::ToolbarIcon,
        {"qxv.Add", "qxv.Cancel", "qxv.Checkout", "qxv.Delete", "qxv.Revert", "qxv.Submit", "qxv.Sync"}},
      {Rule::TabIcon,
        {"qxv.Log", "qxv.DepotTree", "qxv.WorkspaceTree"}},
      {Rule::Log,
        {"qxv.log.command", "qxv.log.error", "qxv.log.errorSummary", "qxv.log.info", "qxv.log.summary",
         "qxv.log.warning", "qxv.log.warningSummary"}},
      {Rule::RevisionBadge,
        {"qxv.revisionAdd", "qxv.revisionBranch", "qxv.revisionDelete", "qxv.revisionEdit", "qxv.revisionIntegrate",
         "qxv.revisionMoveadd", "qxv.revisionMovedelete"}},
      {Rule::OtherBadge,
        {"qxv.files.addOther", "qxv.files.addMoveOther", "qxv.files.delOther", "qxv.files.delMoveOther",
         "qxv.files.editOther", "qxv.files.branchOther", "qxv.files.integrateOther"}},
      {Rule::Merge,
        {"qxmerge.left", "qxmerge.merge", "qxmerge.right"}},
  };
  // Keys whose file does not follow from their spelling. The badge rule would turn "qxv.files.del"
  // into ":/del_badge.png", for example, but the file is ":/delete_badge.png".
  const struct {
    const char* key;
    const char* path;
  } oneByOne[] = {
      {"qxv.files.del", ":/delete_badge.png"},
      {"qxv.files.delMove", ":/delete_move_badge.png"},
      {"qxv.back", ":/arrow_teal_left.png"},
      {"qxv.forward", ":/arrow_teal_right.png"},
      {"qxv.backConflict", ":/arrow_red_left.png"},
      {"qxv.forwardConflict", ":/arrow_red_right.png"},
      {"qxv.print.previous", ":/arrow_blue_left.png"},
      {"qxv.print.next", ":/arrow_blue_right.png"},
      {"qxv.disclosureHide", ":/triangle_black_right.png"},
      {"qxv.disclosureShow", ":/triangle_black_down.png"},
      {"qxv.disclosureHideRed", ":/triangle_red_right.png"},
      {"qxv.disclosureShowRed", ":/triangle_red_down.png"},
      {"qxadmin.delete", ":/delete_permission_icon.png"},
      {"qxadmin.insert", ":/insert_permission_icon.png"},
      {"qxadmin.slider", ":/admin_slider.png"},
      {"qxv.qxv16", ":/qxv_16.png"},
      {"qxv.wizardQX", ":/wizardQX.png"},
      {"qxv.mergeDiagram", ":/merge_recommended.png"},
      {"qxv.files.Files", ":/file_tab_icon.png"},
      {"qxv.files.filter", ":/filter_icon_menu.png"},
      {"qxv.clientfolder", ":/client_folder.png"},
      {"qxv.shelveBase", ":/shelve_icon_base.png"},
      {"qxv.customizations", ":/vscript_custom_icon.png"},
      {"qxv.revisionBase", ":/revision_icon_base.png"},
      {"qxv.integRevRange", ":/revision_icon_bundle.png"},
      {"qxv.files.delfile", ":/delete_center_badge.png"},
      {"qxv.files.depotfile", ":/file_depot_icon.png"},
      {"qxv.files.localfile", ":/file_local_icon.png"},
      {"qxv.files.unmapped", ":/file_unmapped_icon.png"},
      {"qxv.files.head", ":/head_dot_badge.png"},
      {"qxv.files.L", ":/lock_badge.png"},
      {"qxv.files.link", ":/symlink_badge.png"},
      {"qxv.files.R", ":/resolve_badge.png"},
      {"qxv.closeMac", ":/close_icon_mac.png"},
      {"qxv.closeWindows", ":/close_icon_windows.png"},
      {"qxv.info", ":/info_icon_large.png"},
      {"timeLapseView.age", ":/aging_icon.png"},
      {"timeLapseView.deepIcon", ":/history_mode_icon.png"},
  };
  const QHash<QString, QString>& map = StrongBox::imageMap();
  QSet<QString> seen;
  for (const auto& group : byRule)
    for (const QString& key : group.keys) {
      // A key missing from the map reads as an empty path, which no rule produces, so a lost key
      // fails here as well as a wrong path.
      EXPECT_EQ(map.value(key), PathBy(group.rule, key)) << key.toStdString();
      seen.insert(key);
    }
  for (const auto& entry : oneByOne) {
    EXPECT_EQ(map.value(entry.key), entry.path) << entry.key;
    seen.insert(entry.key);
  }
  // A key written twice in the tables, or one left out, makes this count differ. Together with the
  // loop below it shows that the tables and the map hold the same keys, so a new image needs an
  // entry in one of the tables.
  EXPECT_EQ(seen.size(), 204);
  for (auto it = map.begin(); it != map.end(); ++it) EXPECT_TRUE(seen.contains(it.key())) << it.key().toStdString();
}

TEST_F(ImageMapTest, TheAppletsDrawingsAreTheirOwn) {
  const QStringList own = AppletOnlyPaths();
  ASSERT_FALSE(own.isEmpty());
  QSet<QString> catalogue;
  // Iterating the hash gives its values, the paths, and the set merges the one path that two keys
  // share; hence 203 and not 204.
  for (const QString& path : StrongBox::imageMap()) catalogue.insert(path);
  EXPECT_EQ(catalogue.size(), 203);
  QHash<QString, QImage> images;
  // Loads each image once, in one format, because the loop below compares every drawing of the
  // applets with all the others.
  for (const QString& path : catalogue) images.insert(path, QImage(path).convertToFormat(QImage::Format_ARGB32));
  for (const QString& path : own) {
    ASSERT_TRUE(catalogue.contains(path)) << path.toStdString() << " is not a catalogue image";
    const QImage image = images.value(path);
    // A drawing that did not load must stop the test here, as a null image has no pixels to count.
    ASSERT_FALSE(image.isNull()) << path.toStdString();
    int marked = 0;
    // Counts the pixels that are not fully transparent; an image without any would load and still
    // show nothing.
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) marked += qAlpha(image.pixel(x, y)) != 0;
    EXPECT_GT(marked, 0) << path.toStdString() << " is blank";
    for (auto it = images.begin(); it != images.end(); ++it) {
      // Skips the drawing itself, which would of course equal its own pixels. Any other match
      // means that two paths hold the same picture.
      if (it.key() == path) continue;
      EXPECT_FALSE(it.value() == image) << path.toStdString() << " equals " << it.key().toStdString();
    }
  }
}

TEST_F(ImageMapTest, APageShowsAnImageAtItsNaturalSize) {
  AppletsTest::OfferJsApi(&page, box);
  ASSERT_TRUE(AppletsTest::SetHtml(&page, "<html><body><img id='i'></body></html>"));
  EXPECT_EQ(Eval(&page, "QXJsApi.getImageNames().imageNames.length").toInt(), 204);
  // The handlers are set before src, so neither event can be missed. Each of them fills in size,
  // so a broken image ends the wait with "error" instead of running into the time limit.
  Eval(&page, "window.size = ''; var i = document.getElementById('i');"
              "i.onload = function() { size = i.naturalWidth + 'x' + i.naturalHeight; };"
              "i.onerror = function() { size = 'error'; };"
              "i.src = QXJsApi.getImage('qxv.files.L');");
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !Eval(&page, "size").toString().isEmpty(); }));
  const QImage file(":/lock_badge.png");
  // The expected size is read from the file that the map gives for this key, so a redrawn image
  // needs no change here.
  EXPECT_EQ(Eval(&page, "size").toString(), QString("%1x%2").arg(file.width()).arg(file.height()));
}

// In processes of their own: the map is filled once per process, and
// nothing may have registered an image before.
class ImageMapFreshProcessTest : public ::testing::Test {
 protected:
  // In this style each EXPECT_EXIT starts the test program again and runs the current test up to
  // that statement. The child thus inherits neither the map nor the registered file of this
  // process, as a plain fork would, but statements ahead of the EXPECT_EXIT run in the child too.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  // Reports on stderr and leaves without the exit handlers (the leak
  // checker's among them).
  [[noreturn]] static void Leave(const QString& report) {
    // The report goes to stderr because that is the stream EXPECT_EXIT matches. It is flushed by
    // hand, as _exit() does not flush the C streams.
    std::fputs(report.toUtf8().constData(), stderr);
    std::fflush(stderr);
    _exit(0);
  }
  // Sorting makes the lists of two processes comparable: the map is a QHash, whose order may
  // differ from one process to the next.
  static QString Sorted(QStringList names) {
    names.sort();
    return names.join(',');
  }
};

TEST_F(ImageMapFreshProcessTest, TheNamesAreTheSameWhicheverCallComesFirst) {
  // Read in this process after the child's run, so the child's map is its
  // own calls' alone.
  const auto reports = [](const QString& tail) {
    return ::testing::Truly([tail](const std::string& err) {
      // Runs when the matcher is applied, after the child has ended. Reading the map earlier in
      // the test body would also fill it in the child, ahead of the call under test.
      const QString names = "[" + Sorted(StrongBox::imageMap().keys()) + "]" + tail;
      // Looks for the report inside the output, as the child may print other things to stderr. The
      // closing bracket directly before the tail keeps "not shown" from passing as "shown".
      return QString::fromStdString(err).contains(names);
    });
  };
  // The first child asks for an image before the names, the second for the names before an image.
  // Either way the whole list must be there, and in the second it must still count 204 after the
  // image call.
  EXPECT_EXIT(
      {
        StrongBox fresh(nullptr, StrongBox::APPLET_PANE, nullptr);
        // A compiled-in image, so that it shows without the file.
        const bool shown = !fresh.getImage("qxv.files.L").isEmpty();
        Leave("[" + Sorted(Names(fresh)) + "]" + (shown ? "shown" : "not shown"));
      },
      ::testing::ExitedWithCode(0), reports("shown"));
  EXPECT_EXIT(
      {
        StrongBox fresh(nullptr, StrongBox::APPLET_PANE, nullptr);
        const QStringList names = Names(fresh);
        fresh.getImage("qxv.files.L");
        Leave("[" + Sorted(names) + "]" + QString::number(Names(fresh).size()));
      },
      ::testing::ExitedWithCode(0), reports("204"));
  EXPECT_EQ(StrongBox::imageMap().size(), 204);
}

// The program's own images are compiled in and load without the file;
// the applets' drawings are in the file alone.
TEST_F(ImageMapFreshProcessTest, WithoutTheResourceFileOnlyCompiledInImagesLoad) {
  // Read ahead of the child's statement, so the restarted child reads the list for itself as well.
  const QStringList own = AppletOnlyPaths();
  ASSERT_FALSE(own.isEmpty());
  EXPECT_EXIT(
      {
        StrongBox fresh(nullptr, StrongBox::APPLET_PANE, nullptr);
        const QStringList names = Names(fresh);
        QStringList wrong;
        for (auto it = StrongBox::imageMap().begin(); it != StrongBox::imageMap().end(); ++it) {
          const bool applets = own.contains(it.value());
          // Catches both kinds of error in one comparison: a drawing of the applets that loads
          // without the file, and a compiled-in image that does not load. Empty brackets in the
          // report mean neither occurred; the expected text is a regular expression, so its
          // brackets are escaped.
          if (fresh.getImage(it.key()).isEmpty() != applets) wrong << it.key();
        }
        Leave(QString("names %1 wrong [%2]").arg(names.size()).arg(wrong.join(',')));
      },
      ::testing::ExitedWithCode(0), "names 204 wrong \\[\\]");
}

}  // namespace

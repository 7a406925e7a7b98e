// The QXJsApi object's image map: the named images of the program that a
// page may show, each handed over as a PNG data URL.

#include <QBuffer>
#include <QByteArray>
#include <QPixmap>

#include "desktop/applets/strongbox.h"

// Image key to resource path. It starts empty and is filled on first use, so read it through
// imageMap(); reading it directly may find nothing. It is shared by all StrongBox objects, and no
// lock guards the filling, so calls must stay on one thread.
QHash<QString, QString> StrongBox::sImageMap;

namespace {

// Two pointers to string literals, so the table below is constant data that needs no construction
// at startup and can be read whenever the map is first filled. A new image takes one row here and
// a resource at its path; getImageNames() then lists it with no further change.
struct ImageRow {
  // Matched exactly, case included: "qxv.Refresh" is found, "qxv.refresh" is not.
  const char* key;
  // The ":/" prefix makes it a path in Qt's resource system, so the image comes from the program
  // itself and not from a folder on disk. getImage() and getImageNames() do not hand this path to
  // the page.
  const char* path;
};

// Keys are the pages' names and stay exactly as they are; two keys name the
// depot's image.
const ImageRow kImages[] = {
    {"qxadmin.adminIcon", ":/admin_icon.png"},
    {"qxadmin.connectionDisconnected", ":/connection_disconnected.png"},
    {"qxadmin.superUser", ":/super_user.png"},
    {"qxv.qxvimage", ":/qxvimage.png"},
    {"qxv.cmdUndo", ":/cmd_undo.png"},
    {"qxv.cmdRedo", ":/cmd_redo.png"},
    {"qxmerge.cmdSave", ":/cmd_save.png"},
    {"qxmerge.qxmergeimage", ":/qxmergeimage.png"},
    {"qxv.diff.filterContent", ":/filter_content.png"},
    {"qxv.diff.filterIdentical", ":/filter_identical.png"},
    {"qxv.diff.filterUnique", ":/filter_unique.png"},
    {"qxv.diff.treeView", ":/tree_view.png"},
    {"qxv.diff.listView", ":/list_view.png"},
    {"qxv.files.binaryFile", ":/binary_file.png"},
    {"qxv.files.lock", ":/lock.png"},
    {"qxv.bookmark", ":/bookmark.png"},
    {"qxv.notInClientFolder", ":/not_in_client_folder.png"},
    {"qxv.depotFolder", ":/depot_folder.png"},
    {"qxv.moreArrowBadge", ":/more_arrow_badge.png"},
    {"qxv.pendingResolve", ":/pending_resolve.png"},
    {"qxv.pendingOther", ":/pending_other.png"},
    {"qxv.shelvedTooltip", ":/shelved_tooltip.png"},
    {"qxv.pendingResolveTooltip", ":/pending_resolve_tooltip.png"},
    {"qxv.serverIcon", ":/server_icon.png"},
    {"qxv.revisionSyncBackround", ":/revision_sync_backround.png"},
    {"qxv.mapping-excluded", ":/mapping_excluded.png"},
    {"qxv.mapping-ext", ":/mapping_ext.png"},
    {"qxv.mapping-filebase", ":/mapping_filebase.png"},
    {"qxv.mapping-implicit-excluded", ":/mapping_implicit_excluded.png"},
    {"qxv.mapping-implicit-included", ":/mapping_implicit_included.png"},
    {"qxv.mapping-included", ":/mapping_included.png"},
    {"qxv.mapping-star", ":/mapping_star.png"},
    {"qxv.mapping-text", ":/mapping_text.png"},
    {"qxv.depot_icon", ":/depot_icon.png"},
    {"qxv.integNormal", ":/integ_normal.png"},
    {"qxv.integBranch", ":/integ_branch.png"},
    {"qxv.integError", ":/integ_error.png"},
    {"qxmerge.base", ":/base.png"},
    {"qxmerge.moreDown", ":/more_down.png"},
    {"qxmerge.moreUp", ":/more_up.png"},
    {"qxmerge.spacer", ":/spacer.png"},
    {"qxmerge.comparisonMethod", ":/comparison_method.png"},
    {"qxmerge.editLeft", ":/edit_left.png"},
    {"qxmerge.editRight", ":/edit_right.png"},
    {"qxv.print.allPages", ":/all_pages.png"},
    {"qxv.print.facingPages", ":/facing_pages.png"},
    {"qxv.print.firstPage", ":/first_page.png"},
    {"qxv.print.fitWidth", ":/fit_width.png"},
    {"qxv.print.landscape", ":/landscape.png"},
    {"qxv.print.lastPage", ":/last_page.png"},
    {"qxv.print.pageSetup", ":/page_setup.png"},
    {"qxv.print.portrait", ":/portrait.png"},
    {"qxv.print.print", ":/print.png"},
    {"qxv.print.singlePage", ":/single_page.png"},
    {"qxv.print.zoomIn", ":/zoom_in.png"},
    {"qxv.print.zoomOut", ":/zoom_out.png"},
    {"timeLapseView.agingLegend", ":/aging_legend.png"},
    {"timeLapseView.endRev", ":/end_rev.png"},
    {"timeLapseView.sliderLeft", ":/slider_left.png"},
    {"timeLapseView.lifetimes", ":/lifetimes.png"},
    {"timeLapseView.sliderRight", ":/slider_right.png"},
    {"timeLapseView.sliderSingleRev", ":/slider_single_rev.png"},
    {"timeLapseView.sliderDiffCenter", ":/slider_diff_center.png"},
    {"timeLapseView.sliderDiffLeft", ":/slider_diff_left.png"},
    {"timeLapseView.sliderDiffRight", ":/slider_diff_right.png"},
    {"timeLapseView.startRev", ":/start_rev.png"},
    {"revGraph.clearFilter", ":/clear_filter.png"},
    {"revGraph.filterTree", ":/filter_tree.png"},
    {"qxv.branchViewArrowBidirectional", ":/branch_view_arrow_bidirectional.png"},
    {"qxv.date", ":/date.png"},
    {"qxv.datetime", ":/datetime.png"},
    {"qxv.diffButton", ":/diff_button.png"},
    {"qxv.help", ":/help.png"},
    {"qxv.hammer", ":/hammer.png"},
    {"qxv.lineNumbers", ":/line_numbers.png"},
    {"qxv.separator", ":/separator.png"},
    {"qxadmin.alert", ":/alert_icon.png"},
    {"qxadmin.connection", ":/connection_icon.png"},
    {"qxadmin.downArrow", ":/down_arrow_icon.png"},
    {"qxadmin.filter", ":/filter_icon.png"},
    {"qxadmin.group", ":/group_icon.png"},
    {"qxadmin.home", ":/home_icon.png"},
    {"qxadmin.key", ":/key_icon.png"},
    {"qxadmin.monitor", ":/monitor_icon.png"},
    {"qxadmin.newGroup", ":/new_group_icon.png"},
    {"qxadmin.newUser", ":/new_user_icon.png"},
    {"qxadmin.nonexistentGroup", ":/nonexistent_group_icon.png"},
    {"qxadmin.nonexistentUser", ":/nonexistent_user_icon.png"},
    {"qxadmin.plainText", ":/plain_text_icon.png"},
    {"qxadmin.settings", ":/settings_icon.png"},
    {"qxadmin.table", ":/table_icon.png"},
    {"qxadmin.upArrow", ":/up_arrow_icon.png"},
    {"qxadmin.usersAndGroups", ":/users_and_groups_icon.png"},
    {"qxadmin.newDepot", ":/new_depot_icon.png"},
    {"qxv.files.fileView", ":/file_view_icon.png"},
    {"qxv.files.find", ":/find_icon.png"},
    {"qxv.files.findFile", ":/find_file_icon.png"},
    {"qxv.files.sort", ":/sort_icon.png"},
    {"qxv.branches", ":/branches_icon.png"},
    {"qxv.clients", ":/clients_icon.png"},
    {"qxv.depot", ":/depot_icon.png"},
    {"qxv.jobs", ":/jobs_icon.png"},
    {"qxv.labels", ":/labels_icon.png"},
    {"qxv.pending", ":/pending_icon.png"},
    {"qxv.remoteDepot", ":/remote_depot_icon.png"},
    {"qxv.remoteFolder", ":/remote_folder_icon.png"},
    {"qxv.submittedChange", ":/submitted_change_icon.png"},
    {"qxv.users", ":/users_icon.png"},
    {"qxv.folderHistory", ":/folder_history_icon.png"},
    {"qxv.files.fileChanged", ":/file_changed_icon.png"},
    {"qxmerge.sideBySide", ":/side_by_side_icon.png"},
    {"qxmerge.overlay", ":/overlay_icon.png"},
    {"qxmerge.link", ":/link_icon.png"},
    {"qxmerge.fitToWindow", ":/fit_to_window_icon.png"},
    {"qxmerge.actualSize", ":/actual_size_icon.png"},
    {"qxmerge.minus", ":/minus_icon.png"},
    {"qxmerge.plus", ":/plus_icon.png"},
    {"qxmerge.inline", ":/inline_icon.png"},
    {"qxv.clear", ":/clear_icon.png"},
    {"qxv.dashboard", ":/dashboard_icon.png"},
    {"qxv.tearOff", ":/tear_off_icon.png"},
    {"qxv.goto", ":/goto_icon.png"},
    {"qxv.Refresh", ":/refresh_icon.png"},
    {"qxv.windowsDock", ":/windows_dock_icon.png"},
    {"qxv.macDock", ":/mac_dock_icon.png"},
    {"qxv.shelvedPending", ":/shelved_pending_badge.png"},
    {"qxv.files.add", ":/add_badge.png"},
    {"qxv.files.addMove", ":/add_move_badge.png"},
    {"qxv.files.edit", ":/edit_badge.png"},
    {"qxv.outOfSync", ":/out_of_sync_badge.png"},
    {"qxv.files.branch", ":/branch_badge.png"},
    {"qxv.files.integrate", ":/integrate_badge.png"},
    {"qxv.Add", ":/add_toolbar_icon.png"},
    {"qxv.Cancel", ":/cancel_toolbar_icon.png"},
    {"qxv.Checkout", ":/checkout_toolbar_icon.png"},
    {"qxv.Delete", ":/delete_toolbar_icon.png"},
    {"qxv.Revert", ":/revert_toolbar_icon.png"},
    {"qxv.Submit", ":/submit_toolbar_icon.png"},
    {"qxv.Sync", ":/sync_toolbar_icon.png"},
    {"qxv.Log", ":/log_tab_icon.png"},
    {"qxv.DepotTree", ":/depot_tree_tab_icon.png"},
    {"qxv.WorkspaceTree", ":/workspace_tree_tab_icon.png"},
    {"qxv.log.command", ":/log_command.png"},
    {"qxv.log.error", ":/log_error.png"},
    {"qxv.log.errorSummary", ":/log_errorSummary.png"},
    {"qxv.log.info", ":/log_info.png"},
    {"qxv.log.summary", ":/log_summary.png"},
    {"qxv.log.warning", ":/log_warning.png"},
    {"qxv.log.warningSummary", ":/log_warningSummary.png"},
    {"qxv.revisionAdd", ":/revision_badge_add.png"},
    {"qxv.revisionBranch", ":/revision_badge_branch.png"},
    {"qxv.revisionDelete", ":/revision_badge_delete.png"},
    {"qxv.revisionEdit", ":/revision_badge_edit.png"},
    {"qxv.revisionIntegrate", ":/revision_badge_integrate.png"},
    {"qxv.revisionMoveadd", ":/revision_badge_moveadd.png"},
    {"qxv.revisionMovedelete", ":/revision_badge_movedelete.png"},
    {"qxv.files.addOther", ":/addO_badge.png"},
    {"qxv.files.addMoveOther", ":/add_moveO_badge.png"},
    {"qxv.files.delOther", ":/deleteO_badge.png"},
    {"qxv.files.delMoveOther", ":/delete_moveO_badge.png"},
    {"qxv.files.editOther", ":/editO_badge.png"},
    {"qxv.files.branchOther", ":/branchO_badge.png"},
    {"qxv.files.integrateOther", ":/integrateO_badge.png"},
    {"qxv.files.del", ":/delete_badge.png"},
    {"qxv.files.delMove", ":/delete_move_badge.png"},
    {"qxmerge.left", ":/merge_left.png"},
    {"qxmerge.merge", ":/merge_merge.png"},
    {"qxmerge.right", ":/merge_right.png"},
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

}  // namespace

// Copies the table into the shared hash. Running it again would only write the same pairs over
// themselves, so a repeat costs time but changes nothing.
void StrongBox::initImageMap() {
  // insert() replaces the value of a key already there, so if two rows had the same key the later
  // row would win silently. Two keys with the same path are fine: "qxv.depot_icon" and "qxv.depot"
  // both lead to ":/depot_icon.png". Both texts are read as Latin-1, so rows should keep to plain
  // ASCII.
  for (const ImageRow& row : kImages) sImageMap.insert(QLatin1String(row.key), QLatin1String(row.path));
}

// The one way getImage() and getImageNames() reach the map, which is how both can rely on it being
// filled. It returns a reference to the static hash, so nothing is copied, the caller cannot
// change it, and it stays valid after the object that was asked is gone.
const QHash<QString, QString>& StrongBox::imageMap() {
  // Emptiness serves as the "not yet filled" mark. That works because the table has rows: after
  // the first fill the hash is not empty again, and later calls skip straight to the return.
  if (sImageMap.isEmpty()) initImageMap();
  return sImageMap;
}

// Goes from key to path, to decoded pixmap, to PNG bytes in memory, to base64 text. Each step that
// can fail returns an empty string, so a page has one result to test for, whether the name is
// unknown or the image does not load. Nothing is cached: each call decodes and encodes again, so a
// page that shows an image often does well to keep the text. QPixmap ties this method to the GUI
// thread.
QString StrongBox::getImage(const QString& imagename) const {
  // The name is only ever a key to look up, not a path: passing ":/lock.png" finds nothing, while
  // "qxv.files.lock" finds that image. value() gives an empty string for a missing key and adds no
  // entry to the map.
  const QString path = imageMap().value(imagename);
  if (path.isEmpty()) return QString();
  const QPixmap pixmap(path);
  // A null pixmap means that the resource is absent or could not be decoded, so a row with a
  // mistyped path shows up here as an empty result and not as an error.
  if (pixmap.isNull()) return QString();
  // Declared before the buffer that writes into it, so it is destroyed after it; the buffer holds
  // only a pointer to these bytes.
  QByteArray bytes;
  QBuffer buffer(&bytes);
  // The format is named because a buffer has no file suffix from which Qt could choose one. It
  // must also agree with the "image/png" in the prefix below. The open comes first, as save()
  // needs a device that can be written.
  if (!buffer.open(QIODevice::WriteOnly) || !pixmap.save(&buffer, "PNG")) return QString();
  // Base64 turns every 3 bytes into 4 characters, so a 300-byte PNG gives 400 characters after the
  // 22 of the prefix. Its alphabet is plain ASCII, so the Latin-1 conversion loses nothing.
  return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

// Gives the page the keys that getImage() accepts, wrapped in a map with the single entry
// "imageNames". A listed name shows that a row exists, not that its image loads, so the page still
// has to check getImage() for an empty result.
QVariant StrongBox::getImageNames() const {
  QVariantMap names;
  // The keys come in the hash's own order, which is not the table's and may differ between runs,
  // so a page that needs a fixed order must sort them.
  names.insert(QStringLiteral("imageNames"), QStringList(imageMap().keys()));
  return names;
}

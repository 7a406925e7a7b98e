/*
 * Builds the whole catalogue once, in the constructor, by appending item after item to one string
 * that nothing changes afterwards; a translator installed later therefore does not reach an
 * existing object.
 */
#include "desktop/services/help/qxvc_help.h"

QXVC_Help::QXVC_Help(QObject* parent) : QObject(parent) { populateHelpCommand(); }

QXVC_Help::~QXVC_Help() = default;

// The keys and English texts are what the companion program expects, its
// spelling included; only the first key has no separator in front.
void QXVC_Help::populateHelpCommand() {
  // Appends without clearing first: a second call would add the catalogue again, with no comma
  // between the last item and this one.
  text += QLatin1String("help:") + tr("Print the requested help message");
  // The key stays outside tr, so a translation can change the description but not the key. With
  // the comma leading each later item, the text ends without a separator.
  text += QLatin1String(",branchmappings:") + tr("Shows list of branch mappings");
  // An alias is an item of its own with its description written out. Nothing links it to the key
  // it names, so a changed wording has to be made in both.
  text += QLatin1String(",branches:") + tr("Same as branchmappings. Shows list of branch mappings");
  text += QLatin1String(",diff:") + tr("Shows diff dialog");
  text += QLatin1String(",groups:") + tr("Shows list of groups");
  text += QLatin1String(",branch:") + tr("Show/Edit branch");
  text += QLatin1String(",change:") + tr("Show/Edit change");
  text += QLatin1String(",client:") + tr("Same as workspace. Show/Edit workspace");
  text += QLatin1String(",workspace:") + tr("Show/Edit workspace");
  text += QLatin1String(",depot:") + tr("Show/Edit depot");
  text += QLatin1String(",group:") + tr("Show/Edit group");
  text += QLatin1String(",job:") + tr("Show/Edit job");
  text += QLatin1String(",label:") + tr("Show/Edit label");
  text += QLatin1String(",user:") + tr("Show/Edit user");
  text += QLatin1String(",jobs:") + tr("Shows list of jobs");
  text += QLatin1String(",labels:") + tr("Shows list of labels");
  text += QLatin1String(",pendingchanges:") + tr("Shows list of pending changes");
  text += QLatin1String(",resolve:") + tr("Launches resolve dialog");
  text += QLatin1String(",revisiongraph:") + tr("Shows revision graph");
  text += QLatin1String(",revgraph:") + tr("Same as revisiongraph. Shows revision graph");
  text += QLatin1String(",streamgraph:") + tr("Shows stream graph pane");
  text += QLatin1String(",streams:") + tr("Shows list of streams");
  text += QLatin1String(",submit:") + tr("Launches submit dialog");
  text += QLatin1String(",submittedchanges:") + tr("Shows list of submitted changes");
  text += QLatin1String(",timelapse:") + tr("Shows timelapse view");
  text += QLatin1String(",timelapseview:") + tr("Same as timelapse. Shows timelapse view");
  text += QLatin1String(",tlv:") + tr("Same as timelapse. Shows timelapse view");
  text += QLatin1String(",users:") + tr("Shows list of users");
  text += QLatin1String(",workspaces:") + tr("Shows list of workspaces");
  text += QLatin1String(",clients:") + tr("Same as workspaces. Shows list of workspaces");
  text += QLatin1String(",shutdown:") + tr("Shut downs the qxv service");
  // From here on the items have keys starting with opt_. The flag itself, such as -f, is part of
  // the translatable text, so a translation has to carry it over unchanged.
  text += QLatin1String(",opt_options:") + tr("[ options ]");
  text += QLatin1String(",opt_force:") + tr("-f -- forces the opertion");
  text += QLatin1String(",opt_change:") + tr("-c num -- changelist number <num>");
  text += QLatin1String(",opt_no_workspace:") +
          tr("Note: This command does not require a client workspace");
}

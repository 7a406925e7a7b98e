#include "desktop/gui/commandids.h"

const StringID CMD_CUT("cut");
const StringID CMD_COPY("copy");
const StringID CMD_PASTE("paste");
const StringID CMD_CLEAR("clear");
const StringID CMD_SELECT_ALL("selectAll");
const StringID CMD_UNDO("undo");
const StringID CMD_REDO("redo");
const StringID CMD_COPY_TO_FIND("copyToFind");
const StringID CMD_CLOSE("close");

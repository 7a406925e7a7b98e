// qxd, the versioned-file server.
#include "server/rh/rhmain.h"

int main(int argc, char** argv) { return QxdMain(argc, argv); }

// The release every program of this code base reports: one platform name,
// release and build number shared by the server, the broker, the desktop
// tool and the client library, so peers that compare them agree.
// Constant data; freely shared.

#ifndef QX_SUPPORT_VERSION_H
#define QX_SUPPORT_VERSION_H

#define QX_VERSION_PLATFORM "LINUX26X86_64"
#define QX_VERSION_RELEASE "2012.1"
#define QX_VERSION_BUILD "490371"
#define QX_VERSION_DATE "2012/07/02"

// "PROGRAM/platform/release/build" for a program name given as a literal.
#define QX_VERSION_STRING(program) \
  program "/" QX_VERSION_PLATFORM "/" QX_VERSION_RELEASE "/" QX_VERSION_BUILD

#endif

// Conversions between the newest row layouts and the older versions rows
// still arrive or must be written in. DmtInstallConverters attaches the up
// and down converter of every older table version to the catalogue; it is
// idempotent and thread-safe, and the data-manager object calls it. The
// file-type word helpers are the ones the converters use.

#ifndef QX_SERVER_DM_DMROWCONVERT_H
#define QX_SERVER_DM_DMROWCONVERT_H

void DmtInstallConverters();

// Old file-type words are 16 bits: the base byte sits in bits 8-15.
int DmtWidenFileType(int w);
// For writing an old layout. A UTF-16 base, which the old word cannot hold,
// is written as unicode with the same storage, keyword, +l, +S, +x, +w, +m
// and bit-22 settings; the +S count does not fit and is lost.
int DmtNarrowFileType(int w);

// The permission mask of an old protection level code (0 when unknown).
int DmtPermFromLevel(int level);

#endif

// Page filters for table files written on a host of the other byte order:
// pages are converted as they are read and written, so the cache holds host
// order and the file keeps its own. The context is the owning BTree.

#ifndef QX_SERVER_DB_BTSWAP_H
#define QX_SERVER_DB_BTSWAP_H

void BTSwapPageIn(void* tree, unsigned pgno, unsigned char* page, unsigned size);
void BTSwapPageOut(void* tree, unsigned pgno, unsigned char* page, unsigned size);

#endif

/*
 * Passes both requests to glibc's malloc; neither reports whether it worked.
 */
#include "platform/memorytrim.h"

#include <malloc.h>

void returnFreedMemory() {
    malloc_trim(0);
}

void mapLargeBlocksApart() {
    mallopt(M_MMAP_THRESHOLD, 64 * 1024);
}

#include "platform/memorytrim.h"

// This C library's allocator gives back freed memory by itself, or offers no
// way to ask it to.
void returnFreedMemory() {}

void mapLargeBlocksApart() {}

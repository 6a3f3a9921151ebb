#include "platform/freedmemory.h"

// The allocator here gives large blocks back by itself.
void returnFreedMemory() {}

/*
 * Trims the C heap through glibc.
 */
#include "platform/freedmemory.h"

#include <malloc.h>

void returnFreedMemory() {
    // Zero asks for no extra slack at the heap's top.
    malloc_trim(0);
}

#pragma once
// Hands memory that the program has freed back to the system at once.
//
// Contract:
// - returnFreedMemory() asks the C library's allocator to give back the
//   pages it keeps after large frees, where it has a call for that (glibc's
//   malloc_trim); elsewhere it does nothing.

void returnFreedMemory();

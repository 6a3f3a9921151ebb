#pragma once
// Hands memory that the program has freed back to the system.
//
// Contract:
// - returnFreedMemory() gives back the free pages of every allocator arena,
//   the pool threads' as well as the main one's, where the C library can do
//   that (glibc's malloc_trim); elsewhere it does nothing.
// - It frees nothing that is in use, and costs about a millisecond per
//   hundred megabytes it looks through: for after the work that freed a lot,
//   not for every event.
// - mapLargeBlocksApart() gives every block of 64 KiB or more a mapping of
//   its own, which goes back to the system as soon as it is freed. glibc
//   would otherwise raise that bound each time such a block is freed, up to
//   32 MiB, and from then on keep large pages' buffers in its arenas, where
//   they fragment what a trim can give back. Once per process is enough;
//   it changes nothing that is allocated already.
//
// Why: the allocator keeps what a large page freed (its parse on a pool
// thread, its markup and grid on the GUI thread) for later use, and a
// program that runs for days in the tray would keep the largest page's
// memory for good.

void returnFreedMemory();
void mapLargeBlocksApart();

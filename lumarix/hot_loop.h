// Internal: the loops that widen and narrow whole rows are built twice, for
// AVX2 and for plain x86-64, and the better one is picked when the program
// starts, so that what ships needs no particular processor.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__)
#define LUMARIX_HOT_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define LUMARIX_HOT_LOOP
#endif

// Internal: the loops that widen and narrow whole rows are built twice, for
// AVX2 and for plain x86-64, and the better one is picked when the program
// starts, so that what ships needs no particular processor.
#pragma once

// Under ThreadSanitizer the picking code would run before the sanitizer's
// runtime is ready, so that build has one plain version.
#if defined(__SANITIZE_THREAD__)
#define LUMARIX_HOT_LOOP
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define LUMARIX_HOT_LOOP
#endif
#endif

#if !defined(LUMARIX_HOT_LOOP) && defined(__x86_64__) && defined(__GNUC__)
#define LUMARIX_HOT_LOOP __attribute__((target_clones("avx2", "default")))
#elif !defined(LUMARIX_HOT_LOOP)
#define LUMARIX_HOT_LOOP
#endif

#pragma once

// For functions whose block-wide loops of plain arithmetic (gains, conversions, scans for
// non-finite samples) the compiler vectorises by itself: a function so marked is built twice,
// for AVX2 and for any x86-64 processor, and the loader picks the build the processor runs.
// Neither build fuses multiplies and adds, so both give the same results bit for bit.
//
// ThreadSanitizer instruments the code that picks the build, which the loader runs before the
// sanitizer is set up: builds with it take the plain build alone.
#if defined(__SANITIZE_THREAD__)
    #define TL_VECTOR_CLONES
#elif defined(__has_feature)
    #if __has_feature(thread_sanitizer)
        #define TL_VECTOR_CLONES
    #endif
#endif

#ifndef TL_VECTOR_CLONES
    #define TL_VECTOR_CLONES __attribute__ ((target_clones ("avx2", "default")))
#endif

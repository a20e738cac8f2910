#pragma once

// For functions whose block-wide loops of plain arithmetic (gains, conversions, scans for
// non-finite samples) the compiler vectorises by itself: a function so marked is built twice,
// for AVX2 and for any x86-64 processor, and the loader picks the build the processor runs.
// Neither build fuses multiplies and adds, so both give the same results bit for bit.
//
// The sanitizers instrument the code that picks a build, which the loader runs while it is still
// setting up a program or a plug-in (with ThreadSanitizer the test program crashed before main;
// with AddressSanitizer, loading the plug-in crashed): builds with them take the plain build
// alone, which so runs through all their tests.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    #define TL_VECTOR_CLONES
#elif defined(__has_feature)
    #if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
        #define TL_VECTOR_CLONES
    #endif
#endif

#ifndef TL_VECTOR_CLONES
    #define TL_VECTOR_CLONES __attribute__ ((target_clones ("avx2", "default")))
#endif

#pragma once

// For functions whose block-wide loops of plain arithmetic (gains, conversions, scans for
// non-finite samples) the compiler vectorises by itself: a function so marked is built twice,
// for AVX2 and for any x86-64 processor, and the loader picks the build the processor runs.
// Neither build fuses multiplies and adds, so both give the same results bit for bit.
#define TL_VECTOR_CLONES __attribute__ ((target_clones ("avx2", "default")))

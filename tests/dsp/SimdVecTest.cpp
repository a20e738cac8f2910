#include "dsp/SimdVec.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>

// The polynomial maths of the batch kernels against the C library, over the ranges the kernels
// use and beyond. The template is the same for every instruction set (only loads, stores and
// bit moves differ), so the plain set stands for all here; the batch tests run the others.
namespace
{
using V = tl::simd::Vec<tl::simd::Sse2>;

double lane0 (V v)
{
    double out[2];
    v.store (out);
    return out[0];
}

struct MathCase
{
    const char* name;
    std::function<V (V)> vector;
    std::function<double (double)> reference;
    double from, to;
    bool relative;      // error relative to the value, or absolute (where the value crosses 0)
};

std::ostream& operator<< (std::ostream& os, const MathCase& c) { return os << c.name; }

struct SimdMath : ::testing::TestWithParam<MathCase> {};
} // namespace

TEST_P (SimdMath, StaysWithinAFewUlpsOfTheCLibrary)
{
    const auto& c = GetParam();
    double worst = 0.0, worstAt = 0.0;

    for (int i = 0; i <= 100000; ++i)
    {
        const double x = c.from + (c.to - c.from) * i / 100000.0;
        const double expected = c.reference (x);
        const double error = std::abs (lane0 (c.vector (V (x))) - expected) / (c.relative ? std::abs (expected) : 1.0);

        if (! (error <= worst))
        {
            worst = error;
            worstAt = x;
        }
    }

    EXPECT_LE (worst, 4.0 * DBL_EPSILON) << "at " << worstAt;
}

INSTANTIATE_TEST_SUITE_P (Functions, SimdMath, ::testing::Values (
    MathCase { "exp", [] (V x) { return exp (x); }, [] (double x) { return std::exp (x); }, -40.0, 40.0, true },
    MathCase { "expNearZero", [] (V x) { return exp (x); }, [] (double x) { return std::exp (x); }, -1e-3, 1e-3, true },
    MathCase { "expFarOut", [] (V x) { return exp (x); }, [] (double x) { return std::exp (x); }, -700.0, 700.0, true },
    MathCase { "sin", [] (V x) { return sinUpToHalfPi (x); }, [] (double x) { return std::sin (x); }, -1.5707963267948966, 1.5707963267948966, true },
    MathCase { "cos", [] (V x) { return cosUpToPi (x); }, [] (double x) { return std::cos (x); }, 0.0, 3.141592653589793, false },
    MathCase { "log", [] (V x) { return log (x); }, [] (double x) { return std::log (x); }, 1e-12, 0.5, true },
    MathCase { "logAwayFromOne", [] (V x) { return log (x); }, [] (double x) { return std::log (x); }, 2.0, 1e6, true },
    MathCase { "logNearOne", [] (V x) { return log (x); }, [] (double x) { return std::log (x); }, 0.999, 1.001, false }),
    [] (const auto& c) { return std::string (c.param.name); });

TEST (SimdMath, ExponentAndLogarithmReachTheExtremesOfTheirRanges)
{
    EXPECT_NEAR (lane0 (exp (V (-700.0))) / std::exp (-700.0), 1.0, 4.0 * DBL_EPSILON);
    EXPECT_NEAR (lane0 (exp (V (700.0))) / std::exp (700.0), 1.0, 4.0 * DBL_EPSILON);
    EXPECT_EQ (lane0 (exp (V (0.0))), 1.0);
    EXPECT_EQ (lane0 (log (V (1.0))), 0.0);
    EXPECT_NEAR (lane0 (log (V (DBL_MIN))), std::log (DBL_MIN), 4.0 * DBL_EPSILON * 708.0);
    EXPECT_NEAR (lane0 (log (V (DBL_MAX))), std::log (DBL_MAX), 4.0 * DBL_EPSILON * 710.0);
}

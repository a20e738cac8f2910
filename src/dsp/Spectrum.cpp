#include "dsp/Spectrum.h"

#include <algorithm>
#include <cmath>

namespace tl
{

namespace
{
    constexpr double pi = 3.14159265358979323846;

    // Zeroth-order modified Bessel function of the first kind, by its power series.
    double besselI0 (double z)
    {
        double term = 1.0, sum = 1.0;
        for (int k = 1; k <= 49; ++k)
        {
            const double ratio = z / (2.0 * k);
            term *= ratio * ratio;
            sum += term;
        }
        return sum;
    }

    double windowValue (std::int32_t type, int i, int n)
    {
        const double x = 2.0 * pi * i / (n - 1);

        switch (type)
        {
            case Spectrum::blackmanHarris:
                return 0.35875 - 0.48829 * std::cos (x) + 0.14128 * std::cos (2.0 * x) - 0.01168 * std::cos (3.0 * x);
            case Spectrum::flatTop:
                return 0.21557895 - 0.41663158 * std::cos (x) + 0.277263158 * std::cos (2.0 * x)
                     - 0.083578947 * std::cos (3.0 * x) + 0.006947368 * std::cos (4.0 * x);
            case Spectrum::hann:
                return 0.5 - 0.5 * std::cos (x);
            case Spectrum::kaiser4:
            case Spectrum::kaiser8:
            case Spectrum::kaiser12:
            {
                const double beta = type == Spectrum::kaiser4 ? 4.0 : type == Spectrum::kaiser8 ? 8.0 : 12.0;
                const double t = 2.0 * i / (n - 1) - 1.0;
                const double r = 1.0 - t * t > 0.0 ? std::sqrt (1.0 - t * t) : 0.0;
                return besselI0 (beta * r) / besselI0 (beta);
            }
            default:
                return 0.0;
        }
    }
} // namespace

void Spectrum::setUp (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    std::fill (ring.begin(), ring.end(), 0.0f);
    writePos = hop = 0;

    points.clear();
    double freq = 20.0;
    for (int j = 0; j < 240; ++j)
    {
        points.push_back ({ freq, freq * 0.9856631986401876, freq * 1.0145453349375237, -200.0 });
        freq *= 1.029302236643492;
    }

    buildWindow();
}

void Spectrum::buildWindow()
{
    const int n = frameSize();
    window.resize ((size_t) n);

    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += window[(size_t) i] = windowValue (windowType, i, n);

    norm = 2.0 / sum;
    const int half = n / 2;
    for (auto* samples : { &evenSamples, &oddSamples, &evenSpectrum, &oddSpectrum })
        samples->assign ((size_t) half, 0.0);
    fft.prepare (half);
    work.assign ((size_t) fft.workSize(), 0.0);
    binOfEntry.resize ((size_t) (half / 2));
    for (int q = 1; q < half / 2; ++q)
        binOfEntry[(size_t) q] = fft.binOf (q);
    halfTurns.resize ((size_t) half);
    for (int k = 0; k < half; ++k)
        halfTurns[(size_t) k] = std::polar (1.0, -2.0 * pi * k / n);
    binPowers.assign ((size_t) half, kFloorPower);
}

void Spectrum::push (const float* samples, int n) noexcept
{
    const int quarter = frameSize() / 4;

    while (n > 0)
    {
        // Copied in runs that end at the next analysis or at the ring's end. After a change to a
        // smaller frame the count may already have passed its quarter: the next sample analyses.
        const int run = std::min ({ n, std::max (quarter - hop, 1), kRingSize - writePos });
        std::copy (samples, samples + run, ring.begin() + writePos);
        writePos = (writePos + run) % kRingSize;
        samples += run;
        n -= run;

        if ((hop += run) >= quarter)
        {
            hop = 0;
            analyse();
        }
    }
}

void Spectrum::skipGap() noexcept
{
    // `push` analyses once the count reaches a quarter frame: from here, a whole frame on.
    hop = frameSize() / 4 - frameSize();
}

void Spectrum::analyse() noexcept
{
    const int n = frameSize();
    const int half = n / 2, quarter = n / 4;

    const auto windowed = [&] (int m) { return ring[(size_t) ((writePos - n + m + kRingSize) % kRingSize)] * window[(size_t) m]; };
    for (int m = 0; m < half; ++m)
    {
        evenSamples[(size_t) m] = windowed (2 * m);
        oddSamples[(size_t) m] = windowed (2 * m + 1);
    }

    constexpr std::ptrdiff_t stride = 2 * RealPairFft::kGroup;
    fft.forward (evenSamples.data(), evenSamples.data() + quarter, oddSamples.data(), oddSamples.data() + quarter,
                 evenSpectrum.data(), oddSpectrum.data(), stride, work.data());

    // Bin k of the frame is E(k) + e^(-2πik/N)·O(k), E and O the spectra of the even and the odd
    // samples. Their bins above N/4 mirror those below: E(N/2 - k) is the conjugate of E(k).
    // Written out: std::complex multiplication checks for NaN and infinities.
    const double scale = norm * norm;
    const auto setBin = [&] (int k, double evenRe, double evenIm, double oddRe, double oddIm)
    {
        const auto turn = halfTurns[(size_t) k];
        const double re = evenRe + turn.real() * oddRe - turn.imag() * oddIm;
        const double im = evenIm + turn.real() * oddIm + turn.imag() * oddRe;
        binPowers[(size_t) k] = std::max ((re * re + im * im) * scale, kFloorPower);
    };
    for (int q = 1; q < quarter; ++q)
    {
        const auto at = (size_t) RealPairFft::place (q, stride);
        const double evenRe = evenSpectrum[at], evenIm = evenSpectrum[at + RealPairFft::kGroup];
        const double oddRe = oddSpectrum[at], oddIm = oddSpectrum[at + RealPairFft::kGroup];
        const int k = binOfEntry[(size_t) q];
        setBin (k, evenRe, evenIm, oddRe, oddIm);
        setBin (half - k, evenRe, -evenIm, oddRe, -oddIm);
    }
    setBin (quarter, evenSpectrum[RealPairFft::kGroup], 0.0, oddSpectrum[RealPairFft::kGroup], 0.0);

    // Levels are taken only where a point reads them: the loudest bin's, or two to interpolate.
    const auto levelDb = [this] (int k) { return 10.0 * std::log10 (binPowers[(size_t) k]); };
    const double binWidth = sampleRate / n;
    const double fall = quarter * kFallDbPerSec[(size_t) speedIndex] / sampleRate;

    for (auto& point : points)
    {
        const double a = point.lo / binWidth;
        const double b = point.hi / binWidth;
        double level = -200.0;

        if (b - a >= 1.0)
        {
            // Wide point: the loudest bin within its band.
            const int first = std::clamp ((int) std::ceil (a), 1, half - 1);
            int last = (int) std::floor (b);
            last = last < first ? first : std::min (last, half - 1);

            level = levelDb ((int) (std::max_element (binPowers.begin() + first, binPowers.begin() + last + 1) - binPowers.begin()));
        }
        else
        {
            // Narrow point: interpolated between the two nearest bins.
            const double x = point.freq / binWidth;

            if (x < 1.0)
                level = levelDb (1);
            else if (x > half - 2)
                level = levelDb (half - 2);
            else
            {
                const int i = (int) x;
                const double f = x - i;
                const double low = levelDb (i);
                level = low + (levelDb (i + 1) - low) * f;
            }
        }

        point.db = std::max (point.db - fall, level);
    }
}

} // namespace tl

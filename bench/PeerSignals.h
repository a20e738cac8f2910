#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <random>
#include <vector>

// Signals the peer comparison plays through the hosted plug-ins, and what it reads from them.
namespace peer
{
/** Ends the program with a message: no figure is better than a figure of something else. */
[[noreturn]] inline void fail (const juce::String& message)
{
    std::cerr << "tirel_peer_bench: " << message << std::endl;
    std::exit (1);
}

/** A bell or high shelf as both equalisers understand it: the shelf's frequency is where it
    has half its gain in dB. */
struct Band
{
    enum Type { bell, highShelf };

    Type type = bell;
    double freq = 1000.0;
    double gain = 0.0;      // dB
    double q = 1.0;
};

/** Independent white noise on two channels, at a quarter of full scale. */
inline juce::AudioBuffer<float> stereoNoise (int frames, unsigned seed = 7)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-0.25f, 0.25f);
    juce::AudioBuffer<float> buffer (2, frames);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < frames; ++i)
            buffer.setSample (ch, i, uniform (random));
    return buffer;
}

/** Plays the buffer through the instance in place, in host blocks of `block` frames. */
inline void play (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& buffer, int block)
{
    if (block <= 0)
        fail ("no block size for " + instance.getName());

    juce::MidiBuffer midi;
    for (int start = 0; start < buffer.getNumSamples(); start += block)
    {
        const int n = std::min (block, buffer.getNumSamples() - start);
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
        instance.processBlock (view, midi);
    }
}

/** Plays silence for a number of host blocks: parameter changes reach a plug-in with a block. */
inline void playSilence (juce::AudioPluginInstance& instance, int blocks)
{
    juce::AudioBuffer<float> silence (2, blocks * instance.getBlockSize());
    silence.clear();
    play (instance, silence, instance.getBlockSize());
}

/** The left output's first `length` samples after a unit impulse on both inputs. The impulse
    follows `length` samples of silence, so that what was played before has died away in
    anything whose response fits in the window. */
inline std::vector<float> impulseResponse (juce::AudioPluginInstance& instance, int length)
{
    const int block = instance.getBlockSize();
    const int padded = (length + block - 1) / block * block;

    juce::AudioBuffer<float> silence (2, padded);
    silence.clear();
    play (instance, silence, block);

    juce::AudioBuffer<float> signal (2, padded);
    signal.clear();
    signal.setSample (0, 0, 1.0f);
    signal.setSample (1, 0, 1.0f);
    play (instance, signal, block);

    return { signal.getReadPointer (0), signal.getReadPointer (0) + length };
}

/** Magnitude in dB of a response at one frequency, by the Goertzel recurrence in doubles. */
inline double magnitudeDb (const std::vector<float>& response, double frequency, double sampleRate)
{
    const double w = 2.0 * juce::MathConstants<double>::pi * frequency / sampleRate;
    const double coefficient = 2.0 * std::cos (w);
    double s1 = 0.0, s2 = 0.0;
    for (float x : response)
    {
        const double s0 = (double) x + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return 10.0 * std::log10 (std::max (power, 1.0e-30));
}

/** The analogue prototype's magnitude in dB: the standard peaking bell, and the high shelf
    with the same Q whose midpoint is the band's frequency. A cut is the boost's inverse. */
inline double analogueDb (const Band& band, double frequency)
{
    const double x = (frequency / band.freq) * (frequency / band.freq);
    const double A = std::pow (10.0, std::abs (band.gain) / 40.0);
    const double q2 = band.q * band.q;
    const double square = (1.0 - x) * (1.0 - x);

    double power = 0.0;
    if (band.type == Band::bell)
        power = (A * A * x / q2 + square) / (x / (A * A * q2) + square);
    else
        power = A * A * ((1.0 - A * x) * (1.0 - A * x) + A * x / q2) / ((A - x) * (A - x) + A * x / q2);

    return (band.gain < 0.0 ? -10.0 : 10.0) * std::log10 (power);
}
} // namespace peer

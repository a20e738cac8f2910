#include "PeerPlugins.h"

#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>

// Tirel's built VST3 and LV2 beside LSP's parametric equaliser, hosted as a DAW hosts them:
// cost per frame against the number of bands in every processing mode, reported latencies,
// resident memory per instance, and the high-frequency response of a bell and a shelf. Writes
// plain CSV files into the folder named on the command line; bench/performance.py draws
// docs/performance.md from them. Run by `make performance`.
namespace
{
using peer::Band;
using peer::Contender;
using peer::fail;
using peer::Product;

const std::vector<int> kBandCounts { 0, 1, 2, 4, 8, 12, 16, 24 };
const std::vector<int> kCostBlocks { 512, 64 };
constexpr double kCostRate = 48000.0;
// A multiple of Linear HQ's 4096-sample partition, so that each timing holds whole cycles of
// its convolution.
constexpr int kFramesPerTiming = 16384;
constexpr int kWarmUpFrames = 48000;
constexpr int kInstancesForMemory = 16;

std::ofstream csvFile (const juce::File& folder, const char* name, const char* header)
{
    std::ofstream out (folder.getChildFile (name).getFullPathName().toStdString());
    if (! out)
        fail ("cannot write " + folder.getChildFile (name).getFullPathName());
    out << header << '\n';
    return out;
}

// The bells of the cost runs: 40 Hz up in steps of a major third, boosts and cuts alternating.
std::vector<Band> costBands (int count)
{
    std::vector<Band> bands;
    for (int b = 0; b < count; ++b)
        bands.push_back ({ Band::bell, 40.0 * std::pow (1.25, b), b % 2 == 0 ? 3.0 : -3.0, 1.5 });
    return bands;
}

// Latency news and other messages from the plug-ins reach the host on its message loop.
void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

void playNoise (juce::AudioPluginInstance& instance, int frames)
{
    auto noise = peer::stereoNoise (frames, 11);
    peer::play (instance, noise, instance.getBlockSize());
}

// Something a plug-in builds away from the audio thread (Tirel's linear-phase filter sets) has
// taken over once the output is no longer the input merely delayed: the response has more than
// one sample, or its one sample is not the unit.
bool showsFilter (const std::vector<float>& response)
{
    int heard = 0;
    bool unit = false;
    for (float x : response)
        if (std::abs (x) > 1.0e-6f)
        {
            ++heard;
            unit = std::abs (x - 1.0f) < 1.0e-6f;
        }
    return heard > 1 || (heard == 1 && ! unit);
}

// Waits until the bands are heard, then plays a second of noise so that glides and
// cross-fades have ended before anything is measured.
void settle (juce::AudioPluginInstance& instance, bool hasBands)
{
    const auto deadline = juce::Time::getMillisecondCounter() + 30000;
    while (hasBands && ! showsFilter (peer::impulseResponse (instance, instance.getLatencySamples() + 2 * instance.getBlockSize())))
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            fail (instance.getName() + ": the bands were never heard");
        pumpMessages (5);
    }
    playNoise (instance, kWarmUpFrames);
}

std::unique_ptr<juce::AudioPluginInstance> ready (const Contender& contender, const std::vector<Band>& bands,
                                                  double sampleRate, int block)
{
    auto instance = peer::load (contender.product, sampleRate, block);
    peer::configure (*instance, contender, bands);
    settle (*instance, ! bands.empty());
    return instance;
}

//==============================================================================
// Latency: what each reports to the host, read once it has held still for 100 ms of playing.
int settledLatency (juce::AudioPluginInstance& instance)
{
    int last = -1;
    for (int steady = 0, round = 0; steady < 20 && round < 400; ++round)
    {
        playNoise (instance, instance.getBlockSize());
        pumpMessages (5);
        const int now = instance.getLatencySamples();
        steady = now == last ? steady + 1 : 0;
        last = now;
    }
    return last;
}

//==============================================================================
// Memory: what one more instance adds to the resident set, prepared and playing (in a linear
// mode, with its filters built and its latency settled), once the first has loaded the
// libraries. Freed heap goes back to the system before each reading, so that what is counted is
// what the instances hold, not the allocator's spare room, and one product's instances do not
// land in another's leftovers.
long residentKiB()
{
    std::ifstream statm ("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * sysconf (_SC_PAGESIZE) / 1024;
}

void measureMemory (const juce::File& folder)
{
    const Contender contenders[] = { { Product::tirelVst3, 0 }, { Product::tirelVst3, 1 }, { Product::tirelVst3, 2 },
                                     { Product::tirelLv2, 0 }, { Product::lsp, 0 } };
    auto csv = csvFile (folder, "memory.csv", "product,mode,sample_rate,instances,rss_before_kib,rss_after_kib,kib_per_instance");

    for (const auto& contender : contenders)
        for (double rate : { 48000.0, 192000.0 })
        {
            const auto playing = [&]
            {
                auto instance = peer::load (contender.product, rate, 512);
                if (contender.mode != 0)
                {
                    peer::configure (*instance, contender, costBands (24));
                    settledLatency (*instance);
                }
                playNoise (*instance, 2048);
                return instance;
            };

            auto first = playing();
            malloc_trim (0);
            const long before = residentKiB();

            std::vector<std::unique_ptr<juce::AudioPluginInstance>> more;
            for (int i = 0; i < kInstancesForMemory; ++i)
                more.push_back (playing());
            malloc_trim (0);
            const long after = residentKiB();

            csv << peer::productName (contender.product) << ',' << peer::modeName (contender) << ',' << rate << ',' << kInstancesForMemory
                << ',' << before << ',' << after << ',' << (double) (after - before) / kInstancesForMemory << '\n';
            std::cout << "memory " << peer::productName (contender.product) << ", " << peer::modeName (contender) << " at " << rate << " Hz: "
                      << (after - before) / kInstancesForMemory << " KiB per instance" << std::endl;

            more.clear();
            first.reset();
            malloc_trim (0);
        }
}

// Latency per mode and rate, as each tells its host.
void measureLatency (const juce::File& folder)
{
    auto csv = csvFile (folder, "latency.csv", "product,mode,sample_rate,latency_samples");
    for (const auto& contender : peer::allContenders())
        for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        {
            auto instance = peer::load (contender.product, rate, 512);
            peer::configure (*instance, contender, costBands (24));
            const int latency = settledLatency (*instance);
            csv << peer::productName (contender.product) << ',' << peer::modeName (contender) << ',' << rate << ',' << latency << '\n';
        }
    std::cout << "latency done" << std::endl;
}

//==============================================================================
// Response: a high bell and a high shelf at 44.1 kHz, where a digital design must bend away
// from its analogue prototype, read from each one's impulse response.
void measureResponses (const juce::File& folder)
{
    constexpr double kRate = 44100.0;
    constexpr int kLength = 65536;      // Linear Phase's whole filter and its latency fit in it
    constexpr int kPoints = 400;

    const std::vector<std::pair<const char*, Band>> curves {
        { "bell", { Band::bell, 16000.0, 6.0, 1.0 } },
        { "shelf", { Band::highShelf, 10000.0, 6.0, 0.71 } } };
    const std::vector<Contender> contenders {
        { Product::tirelVst3, 0 }, { Product::tirelVst3, 1 },
        { Product::lsp, 0, "RLC (BT)" }, { Product::lsp, 0, "RLC (MT)" }, { Product::lsp, 0, "APO (DR)" } };

    auto csv = csvFile (folder, "response.csv",
                        "curve,band_type,band_freq_hz,band_gain_db,band_q,product,mode,lsp_shape,frequency_hz,magnitude_db");
    for (const auto& [name, band] : curves)
        for (const auto& contender : contenders)
        {
            auto instance = ready (contender, { band }, kRate, 512);
            const auto response = peer::impulseResponse (*instance, kLength);
            for (int i = 0; i < kPoints; ++i)
            {
                const double f = 20.0 * std::pow (kRate / 2.0 / 20.0, (double) i / (kPoints - 1));
                csv << name << ',' << (band.type == Band::bell ? "bell" : "high shelf") << ',' << band.freq << ','
                    << band.gain << ',' << band.q << ',' << peer::productName (contender.product) << ','
                    << peer::modeName (contender) << ',' << (contender.isTirel() ? "" : contender.lspShape) << ',' << f
                    << ',' << peer::magnitudeDb (response, f, kRate) << '\n';
            }
        }
    std::cout << "responses done" << std::endl;
}

//==============================================================================
// Cost: every contender with every number of bands is a live instance at once, and each plays
// the same noise in turn, round after round, the order reversed every other round, so that a
// busy moment of the machine falls on all of them alike; the median of the rounds is kept.
// The thread's own CPU time leaves out the time the scheduler gave to other programs on a
// shared machine; the wall-clock time is kept beside it.
struct Runner
{
    Contender contender;
    int bands;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::vector<double> cpuNs, wallNs;      // per frame, one per round
};

double threadCpuNs()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec * 1.0e9 + (double) now.tv_nsec;
}

void timeOnce (Runner& runner, const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& work)
{
    work.makeCopyOf (source, true);
    const auto wallStart = std::chrono::steady_clock::now();
    const double cpuStart = threadCpuNs();
    peer::play (*runner.instance, work, runner.instance->getBlockSize());
    const double cpu = threadCpuNs() - cpuStart;
    const std::chrono::duration<double, std::nano> wall = std::chrono::steady_clock::now() - wallStart;
    runner.cpuNs.push_back (cpu / source.getNumSamples());
    runner.wallNs.push_back (wall.count() / source.getNumSamples());
}

double quantile (std::vector<double> values, double q)
{
    std::sort (values.begin(), values.end());
    return values[(size_t) std::lround (q * (double) (values.size() - 1))];
}

std::vector<Runner> runnersFor (int block)
{
    std::vector<Runner> runners;
    for (int count : kBandCounts)
        for (const auto& contender : peer::allContenders())
            runners.push_back ({ contender, count, ready (contender, costBands (count), kCostRate, block), {}, {} });
    return runners;
}

void measureCosts (const juce::File& folder, int rounds)
{
    auto csv = csvFile (folder, "costs.csv",
                        "product,mode,block,bands,cpu_ns_per_frame,wall_ns_per_frame,cpu_ns_q1,cpu_ns_q3,rounds");
    const auto source = peer::stereoNoise (kFramesPerTiming);
    juce::AudioBuffer<float> work;

    for (int block : kCostBlocks)
    {
        auto runners = runnersFor (block);
        for (int round = 0; round < rounds; ++round)
            for (size_t i = 0; i < runners.size(); ++i)
                timeOnce (runners[round % 2 == 0 ? i : runners.size() - 1 - i], source, work);

        for (const auto& r : runners)
            csv << peer::productName (r.contender.product) << ',' << peer::modeName (r.contender) << ',' << block << ','
                << r.bands << ',' << quantile (r.cpuNs, 0.5) << ',' << quantile (r.wallNs, 0.5) << ','
                << quantile (r.cpuNs, 0.25) << ',' << quantile (r.cpuNs, 0.75) << ',' << rounds << '\n';
        std::cout << "costs in " << block << "-sample blocks done" << std::endl;
    }
}

//==============================================================================
void writeFits (const juce::File& folder)
{
    auto csv = csvFile (folder, "lsp-fit.csv", "lsp_shape,type,gain_db,q,lsp_quality_factor,rms_error_db");
    for (const auto& fit : peer::qualityFits())
        csv << fit.shape << ',' << (fit.band.type == Band::bell ? "bell" : "high shelf") << ',' << fit.band.gain << ','
            << fit.band.q << ',' << fit.quality << ',' << fit.rmsErrorDb << '\n';
}

void writeLspParameters (const juce::File& folder)
{
    std::ofstream out (folder.getChildFile ("lsp-parameters.txt").getFullPathName().toStdString());
    peer::listParameters (*peer::load (Product::lsp, kCostRate, 512), out);
}

juce::String loadAverage()
{
    return juce::File ("/proc/loadavg").loadFileAsString().upToFirstOccurrenceOf (" ", false, false);
}

juce::String cpuModel()
{
    juce::StringArray lines;
    lines.addLines (juce::File ("/proc/cpuinfo").loadFileAsString());
    for (const auto& line : lines)
        if (line.startsWith ("model name"))
            return line.fromFirstOccurrenceOf (":", false, false).trim();
    return "unknown";
}

// What the page says about the run: when, on what, and how busy the machine was around it.
void writeRun (const juce::File& folder, int rounds, double seconds, const juce::String& loadBefore)
{
    auto csv = csvFile (folder, "run.csv", "key,value");
    csv << "date," << juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H:%M") << "\ncpu," << cpuModel()
        << "\nlogical_cpus," << juce::SystemStats::getNumCpus() << "\nrounds," << rounds
        << "\nframes_per_timing," << kFramesPerTiming << "\ncost_sample_rate," << kCostRate << "\nseconds," << seconds
        << "\nload_average_before," << loadBefore << "\nload_average_after," << loadAverage() << '\n';
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: tirel_peer_bench <output folder> [rounds]\n";
        return 2;
    }

    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    const int rounds = argc > 2 ? std::max (1, std::atoi (argv[2])) : 31;
    if (! folder.createDirectory())
        fail ("cannot create " + folder.getFullPathName());

    juce::ScopedJuceInitialiser_GUI framework;
    juce::ScopedNoDenormals noDenormals;        // as a DAW's audio thread runs
    const auto start = std::chrono::steady_clock::now();
    const auto loadBefore = loadAverage();

    // Memory first, while the heap holds nothing of the other measurements.
    measureMemory (folder);
    writeLspParameters (folder);
    measureLatency (folder);
    measureResponses (folder);
    measureCosts (folder, rounds);
    writeFits (folder);

    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    writeRun (folder, rounds, took.count(), loadBefore);
    std::cout << "wrote " << folder.getFullPathName() << " in " << juce::roundToInt (took.count()) << " s" << std::endl;
    return 0;
}

/*
 * Times painting the mixer miniature: a prepared processor with 24 bands feeds a ReaperEmbed, and
 * each iteration sends its embedded view one paint message that carries a MixerBitmap, which
 * supplies the pixel memory and answers the display-scale query.
 */
#include "editor/RepresentativeSetting.h"
#include "host/ReaperEmbed.h"
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <vector>

// One paint of the REAPER mixer miniature with 24 bands on, through the embedded view's paint
// message into a bitmap of REAPER's kind. Arguments: width and height in pixels, display scale
// in percent.
namespace
{
struct MixerBitmap : reaper::Bitmap
{
    // The scale is kept in 256ths, so 100 percent gives 256 and 200 gives 512; rows are packed
    // with no padding, so the buffer holds exactly w * h pixels.
    MixerBitmap (int w, int h, int scalePercent) : width (w), height (h), scale (scalePercent * 256 / 100), bits ((size_t) (w * h)) {}

    std::uint32_t* getBits() override { return bits.data(); }
    int getWidth() override { return width; }
    int getHeight() override { return height; }
    int getRowSpan() override { return width; }
    bool isFlipped() override { return false; }
    bool resize (int, int) override { return false; }
    void* getDC() override { return nullptr; }
    // Only the display-scale query gets an answer; every other extended request returns 0.
    std::intptr_t Extended (int id, void*) override { return id == reaper::kExtendedDisplayScale ? scale : 0; }

    int width, height;
    std::intptr_t scale;
    std::vector<std::uint32_t> bits;
};

void paintMiniature (benchmark::State& state)
{
    TirelAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    tltest::setTwentyFourBands (processor);
    ReaperEmbed embed (processor);
    MixerBitmap bitmap ((int) state.range (0), (int) state.range (1), (int) state.range (2));
    int drawingInfo = 0;

    for (auto _ : state)
    {
        embed.embeddedUI.embed_message (reaper::embedPaint, reinterpret_cast<Steinberg::TPtrInt> (static_cast<reaper::Bitmap*> (&bitmap)),
                                        reinterpret_cast<Steinberg::TPtrInt> (&drawingInfo));
        // Reading the first pixel keeps the compiler from discarding the paint.
        benchmark::DoNotOptimize (bitmap.bits[0]);
    }
}
} // namespace

BENCHMARK (paintMiniature)->Args ({ 120, 40, 100 })->Args ({ 240, 80, 200 })->Unit (benchmark::kMicrosecond);

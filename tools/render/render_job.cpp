/*
 * Drives a ChannelSet through a BlockSource in chunks and passes each chunk to a Shaper, to
 * measure levels, keep the first channel in memory or write a file. The three functions share one
 * loop: next() gives a chunk or null at the end, broken guards fail the run, and release() comes
 * after the chunk's last use. The running frame count tells the shaper where a chunk lies in the
 * render, so it is advanced only after shaping. The loop can end before the requested length, and
 * each function treats that differently.
 */
#include "render_job.h"

#include <memory>

#include "block_source.h"
#include "progress_bar.h"
#include "sample_shaping.h"

namespace render {

bool measureLevels(ChannelSet& set, int64_t samples, const PostProcessing& post, std::vector<ChannelLevels>* levels,
                   std::string* error)
{
    Shaper shaper(set.settings(), set.channels(), nullptr, post, samples);
    BlockSource source(set, chunkFramesFor(set.settings(), set.channels()), samples);
    int64_t done = 0;
    while (const RawChunk* c = source.next()) {
        if (c->guardsBroken) {
            *error = "the plug-in wrote outside the block buffer";
            return false;
        }
        shaper.measureOnly(*c, done);
        done += c->frames;
        source.release();
    }
    *levels = shaper.levels();
    // A loop that ended early also lands here, with levels of the measured part only; the caller
    // has to ask stopRequested() before relying on them.
    return true;
}

bool renderFirstChannel(ChannelSet& set, int64_t total, int64_t frames, const PostProcessing& post,
                        std::vector<double>* out, std::string* error)
{
    FileLayout doubles;
    doubles.subtype = SF_FORMAT_DOUBLE;
    doubles.writeKind = WriteKind::Float64;
    // The shaper is told total while the source runs only frames: for 48000 frames of a
    // 480000-frame render, the closing fade stays at the end of the 480000 and out of the excerpt.
    Shaper shaper(set.settings(), set.channels(), &doubles, post, total);
    BlockSource source(set, chunkFramesFor(set.settings(), set.channels()), frames);
    out->clear();
    out->reserve(static_cast<size_t>(frames));
    int64_t done = 0;
    while (const RawChunk* c = source.next()) {
        if (c->guardsBroken) {
            *error = "the plug-in wrote outside the block buffer";
            return false;
        }
        shaper.shape(*c, done);
        // The cast holds because the layout above asks for Float64. Samples are interleaved, so
        // with two channels indices 0, 2, 4 are channel 1.
        const double* data = static_cast<const double*>(shaper.data());
        for (int64_t i = 0; i < c->frames; ++i)
            out->push_back(data[i * set.channels()]);
        done += c->frames;
        source.release();
    }
    if (done < frames) {
        *error = "interrupted";
        return false;
    }
    return true;
}

bool renderToFile(ChannelSet& set, int64_t samples, const std::string& output, const FileLayout& layout,
                  const PostProcessing& post, const std::string& comment, const std::string& progressLabel,
                  RenderSummary* summary, std::string* error)
{
    const HostSettings& host = set.settings();
    const int32_t channels = set.channels();
    const int64_t chunkFrames = chunkFramesFor(host, channels);

    SignalFile file;
    if (!file.open(output, layout, host.sampleRate, channels, samples, comment, error))
        return false;

    // Integer pins: the same instances with a double pin, run alongside, show which
    // samples the plug-in wrapped.
    std::unique_ptr<ChannelSet> monitorSet;
    if (isIntegerPin(host.pin)) {
        HostSettings doubles = host;
        doubles.pin = PinKind::Double;
        monitorSet.reset(new ChannelSet(doubles, channels, set.library()));
        // Replaying the applied settings gives the monitor the same signal in doubles, which can
        // pass the integer range without wrapping.
        if (!monitorSet->prepare(set.applied(), {}, nullptr, error))
            return false;
    }

    Shaper shaper(host, channels, &file.layout(), post, samples);
    int64_t wrapped = 0;
    bool ok = true;
    {
        std::unique_ptr<BlockSource> monitor;
        if (monitorSet)
            monitor.reset(new BlockSource(*monitorSet, chunkFrames, samples));
        BlockSource source(set, chunkFrames, samples);
        ProgressBar progress(progressLabel, samples, host.sampleRate);
        int64_t done = 0;
        while (const RawChunk* c = source.next()) {
            if (c->guardsBroken) {
                *error = "the plug-in wrote outside the block buffer";
                ok = false;
                break;
            }
            // Both sources use the same chunk length and total, so one monitor chunk per rendered
            // chunk keeps them on the same frames.
            if (monitor) {
                const RawChunk* d = monitor->next();
                if (d != nullptr) {
                    wrapped += countWrapped(*d, host.pin);
                    monitor->release();
                }
            }
            shaper.shape(*c, done);
            if (!file.write(shaper.data(), c->frames, error)) {
                ok = false;
                break;
            }
            done += c->frames;
            source.release();
            progress.update(done, false);
        }
        if (ok)
            progress.update(done, true);
        summary->samples = done;
    }
    if (!ok) {
        file.abandon();
        return false;
    }
    if (!file.finish(error))
        return false;

    summary->sampleRate = host.sampleRate;
    summary->channels = channels;
    summary->levels = shaper.levels();
    summary->wrapped = wrapped;
    summary->clipped = shaper.clipped;
    summary->nonFinite = shaper.nonFinite;
    summary->overFullScale = shaper.overFullScale;
    summary->dithered = shaper.dithered();
    // An early end is a success with a properly finished file: 30000 of 48000 frames returns true
    // with interrupted set.
    summary->interrupted = summary->samples < samples;
    summary->layout = layoutText(file.layout());
    if (channels > 1)
        summary->layout += ", " + std::to_string(channels) + " channels";
    return true;
}

}  // namespace render

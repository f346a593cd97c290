/*
 * Fills a pin's buffer with uniform pseudo-random samples scaled by the linear amplitude. The
 * pin's flags choose block passes or a single value, and the type bits choose the stored
 * representation. One sequence object serves a whole call: it loads the thread's state when
 * constructed, advances it with every draw and stores it back when destroyed.
 */
#include "synth/white_noise.h"

#include "synth/sample_kinds.h"
#include "synth/white_noise_state.h"

namespace {

// The sequence works on a local copy of the thread's state: one load and one store per
// block, whatever the block's length.
class WhiteSequence {
public:
    explicit WhiteSequence(double amplitude) : state_(loadWhiteNoiseState()), amplitude_(amplitude) {}
    ~WhiteSequence() { storeWhiteNoiseState(state_); }
    // A copy would store its own state on destruction, so draws could be repeated or lost.
    WhiteSequence(const WhiteSequence&) = delete;
    WhiteSequence& operator=(const WhiteSequence&) = delete;

    int32_t nextRand()
    {
        // From state 1 this gives 2745024, whose bits 16 to 30 make the returned value 41.
        state_ = state_ * 214013u + 2531011u;  // modulo 2^32: unsigned arithmetic wraps
        return static_cast<int32_t>((state_ >> 16) & 0x7FFFu);
    }

    // -amplitude for 0, +amplitude for 32767, in this order of operations.
    double nextValue() { return ((nextRand() / 32767.0 - 0.5) * amplitude_) * 2.0; }

private:
    uint32_t state_;
    double amplitude_;
};

template <void (*Store)(void*, int32_t, double)>
void pass(WhiteSequence& sequence, void* data, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        Store(data, i, sequence.nextValue());
}

}  // namespace

int32_t whiteRandNext()
{
    WhiteSequence sequence(0.0);
    return sequence.nextRand();
}

void writeWhiteNoise(PlugIn& p, PinBuffer& pin)
{
    const uint32_t flags = pin.flags;
    void* const data = pin.data;
    const int32_t count = pin.count;
    WhiteSequence sequence(p.amplitudeLinear);

    if (isDoubleBlock(flags))
        pass<storeFloat64At>(sequence, data, count);
    if (isSampleBlock(flags)) {
        if (flags & kInt32)
            pass<storeInt32At>(sequence, data, count);
        if (flags & kInt16)
            pass<storeInt16At>(sequence, data, count);
        if (flags & kFloat32)
            pass<storeFloat32At>(sequence, data, count);
        if (flags & kFloat64)
            pass<storeFloat64At>(sequence, data, count);
    }
    // Unlike the tone's single value, each type bit draws anew here, so two set bits advance the
    // sequence twice.
    if (isSingleValue(flags)) {
        if (flags & kInt32)
            storeInt32At(data, 0, sequence.nextValue());
        if (flags & kInt16)
            storeInt16At(data, 0, sequence.nextValue());
        if (flags & kFloat32)
            storeFloat32At(data, 0, sequence.nextValue());
        if (flags & kFloat64)
            storeFloat64At(data, 0, sequence.nextValue());
    }
}

#include "synth/pulse.h"

#include "synth/sample_kinds.h"

void writePulse(PlugIn& p, PinBuffer& pin)
{
    const uint32_t flags = pin.flags;
    void* const data = pin.data;
    const int32_t count = pin.count;

    clearByTypeBits(data, flags, count);
    if (p.repetitionCount >= p.pulseRepetitions && p.pulseLoop != 1)
        return;  // the train has ended: the block stays zero

    // The setters keep the distance at least 1 and the phase inside the period; values
    // written behind their back are read as the nearest sound ones here, so every pass
    // below advances and stays inside the block.
    const int32_t distance = p.pulseDistance < 1 ? 1 : p.pulseDistance;
    if (p.pulsePhase < 0 || p.pulsePhase >= distance)
        p.pulsePhase = 0;
    if (p.pulsePosition < 0)
        p.pulsePosition = 0;

    if (p.pulsePosition >= count) {
        p.pulsePosition = 0;  // the initial delay reaches past this block
        return;
    }

    // One pass per pulse slot: jump to the next period start, or to the block's end.
    while (p.pulsePosition < count) {
        int32_t step = distance - p.pulsePhase;
        if (count - p.pulsePosition <= step)
            step = count - p.pulsePosition;
        if (p.pulsePhase == 0 && (p.repetitionCount < p.pulseRepetitions || p.pulseLoop == 1)) {
            storeTypeBitsAt(data, flags, p.pulsePosition, p.amplitudeLinear);
            p.repetitionCount = nextRepetitionCount(p.repetitionCount);
        }
        p.pulsePosition += step;
        p.pulsePhase += step;
        if (p.pulsePhase == distance)
            p.pulsePhase = 0;
    }
    p.pulsePosition = 0;
}

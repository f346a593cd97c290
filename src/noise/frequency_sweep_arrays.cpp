/*
 * Builds, reuses and frees the parts of one sweep as a unit: prepare() keeps a complete set of the
 * same order, otherwise allocate() starts from release() and returns there on failure.
 */
#include "noise/frequency_sweep_arrays.h"

#include <string.h>

bool FrequencySweepArrays::allocate(int32_t order)
{
    release();
    if (order < 1 || order > 30)
        return false;
    const int32_t n = static_cast<int32_t>(int64_t{1} << order);
    bool complete = spectrum.allocate(n) && buffer.allocate(n) && scratch.allocate(shiftRoom(n));
    complete = complete && transform.create(order, kDivideInverseByN);
    if (complete) {
        // The work size is read from the set-up, so the transform must exist first.
        const int32_t workBytes = fftWorkSize(transform.get());
        if (workBytes > 0)
            complete = work.allocate(workBytes);
    }
    if (!complete)
        release();
    return complete;
}

bool FrequencySweepArrays::prepare(int32_t order)
{
    // Order 10 gives 1024 points and 52 scratch values; n = 0 marks an order out of range.
    const int32_t n = order >= 1 && order <= 30 ? static_cast<int32_t>(int64_t{1} << order) : 0;
    const bool kept = n > 0 && transform.present() && fftOrder(transform.get()) == order && spectrum.size() == n &&
                      buffer.size() == n && scratch.size() == shiftRoom(n) && work.size() >= fftWorkSize(transform.get());
    return kept || allocate(order);
}

void FrequencySweepArrays::release()
{
    spectrum.release();
    buffer.release();
    scratch.release();
    work.release();
    transform.release();
}

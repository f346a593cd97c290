#include "noise/frequency_sweep_arrays.h"

#include <string.h>

bool FrequencySweepArrays::allocate(int32_t order)
{
    release();
    if (order < 1 || order > 30)
        return false;
    const int32_t n = static_cast<int32_t>(int64_t{1} << order);
    const int32_t h = n / 2;
    bool complete = magnitude.allocate(h + 1) && spectrum.allocate(n) && buffer.allocate(n) &&
                    window.allocate(n) && phase.allocate(h + 1) && scratch.allocate(shiftRoom(n));
    complete = complete && transform.create(order, kDivideInverseByN);
    if (complete) {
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
    const int32_t n = order >= 1 && order <= 30 ? static_cast<int32_t>(int64_t{1} << order) : 0;
    const int32_t h = n / 2;
    const bool kept = n > 0 && transform.present() && fftOrder(transform.get()) == order &&
                      magnitude.size() == h + 1 && phase.size() == h + 1 && spectrum.size() == n &&
                      buffer.size() == n && window.size() == n && scratch.size() == shiftRoom(n) &&
                      work.size() >= fftWorkSize(transform.get());
    if (!kept)
        return allocate(order);
    memset(phase.data(), 0, static_cast<size_t>(phase.size()) * sizeof(double));
    return true;
}

void FrequencySweepArrays::release()
{
    magnitude.release();
    spectrum.release();
    buffer.release();
    window.release();
    phase.release();
    scratch.release();
    work.release();
    transform.release();
}

#include "noise/noise_buffers.h"

void fillNoiseBuffer(PlugIn&, int32_t, int32_t, int32_t) {}
void allocateNoiseBuffers(PlugIn&) {}
void releaseNoiseBuffers(PlugIn& p)
{
    p.noiseBufferFloat64.release();
    p.noiseBufferFloat32.release();
    p.noiseBufferInt32.release();
    p.noiseBufferInt16.release();
}

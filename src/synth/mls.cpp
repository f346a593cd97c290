#include "synth/mls.h"

void setUpMls(PlugIn&) {}
void releaseMls(PlugIn& p)
{
    p.mlsTaps.release();
    p.mlsRegister.release();
}
void writeMls(PlugIn&, PinBuffer&) {}

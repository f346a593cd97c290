// The sample types a pin's flags can name and the bytes one sample of each takes: the
// one table the host, the validator and the tools read widths from.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "host/abi.h"

namespace testhost {

struct SampleType {
    uint32_t flag;   // the type bit
    uint32_t width;  // bytes of one sample
};

// In the order a buffer's element width is chosen: the widest type any bit asks for.
constexpr SampleType kSampleTypes[] = {
    {kFloat64, 8},
    {kInt32, 4},
    {kFloat32, 4},
    {kInt16, 2},
};

// Bytes of one sample of exactly one type bit; 0 for no bit, several or an unknown one.
constexpr uint32_t typeWidth(uint32_t typeBit)
{
    for (const SampleType& t : kSampleTypes)
        if (t.flag == typeBit)
            return t.width;
    return 0;
}

// A double block's samples: 64-bit floats whatever the type bits say.
constexpr uint32_t kDoubleBlockWidth = 8;

}  // namespace testhost

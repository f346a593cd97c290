// libFuzzer entry: the input bytes are decoded into a call sequence; the first byte's
// low bit selects the hostile ordering. Any finding aborts, so libFuzzer keeps the input.
#include <stdio.h>
#include <stdlib.h>

#include "call_sequence.h"
#include "sequence_runner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    fuzz::DecodeOptions decode;
    decode.hostile = (data[0] & 1) != 0;
    fuzz::ByteEntropy entropy(data + 1, size - 1);
    const fuzz::Sequence s = fuzz::decodeSequence(entropy, decode);
    fuzz::RunOptions run;
    run.hostile = decode.hostile;
    const fuzz::SequenceReport r = fuzz::runSequence(s, run);
    if (r.counts.findings()) {
        fprintf(stderr, "finding in a %u-call sequence (%s ordering):\n", static_cast<unsigned>(s.calls.size()),
                decode.hostile ? "hostile" : "host");
        for (const std::string& f : r.findings)
            fprintf(stderr, "    %s\n", f.c_str());
        for (size_t i = 0; i < s.calls.size(); ++i)
            fprintf(stderr, "%4u %s\n", static_cast<unsigned>(i), fuzz::describeCall(s.calls[i]).c_str());
        abort();
    }
    return 0;
}

// Whether a result point can be trusted, and if not, why. The CSVs, the plots and the
// summary all read this one value.
#pragma once

namespace measure {

enum class Validity {
    NotMeasured,  // no value at this point (an order above fs/2 or the band)
    Ok,
    Noise,    // less than the required margin above the noise floor
    Window,   // below the lowest frequency the impulse-response window resolves
    Clipped,  // the recording clipped while the sweep played near this frequency
    Missing,  // the sweep did not play this frequency into the recording
    Overlap,  // a harmonic window cut short by the next order
};

inline const char* validityText(Validity v)
{
    switch (v) {
    case Validity::NotMeasured: return "";
    case Validity::Ok: return "ok";
    case Validity::Noise: return "noise";
    case Validity::Window: return "window";
    case Validity::Clipped: return "clipped";
    case Validity::Missing: return "missing";
    case Validity::Overlap: return "overlap";
    }
    return "";
}

// A mark that only makes a point worse: missing over clipped over window over the rest.
inline void markWorse(Validity* v, Validity mark)
{
    auto rank = [](Validity x) {
        switch (x) {
        case Validity::Missing: return 5;
        case Validity::Clipped: return 4;
        case Validity::Window: return 3;
        case Validity::Overlap: return 2;
        case Validity::Noise: return 1;
        default: return 0;
        }
    };
    if (*v != Validity::NotMeasured && rank(mark) > rank(*v))
        *v = mark;
}

}  // namespace measure

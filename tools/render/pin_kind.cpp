// The pin vocabulary and the file layout each pin gives.
#include "render_job.h"

#include <strings.h>

namespace render {
namespace {

struct PinKindName {
    const char* name;
    PinKind kind;
};
// Read in both directions, by parsePinKind and pinKindName, so a new kind needs a row here as well
// as a case in pinKindFlags.
const PinKindName kPinKindNames[] = {
    {"int16", PinKind::Int16},     {"int32", PinKind::Int32},   {"float32", PinKind::Float32},
    {"float64", PinKind::Float64}, {"double", PinKind::Double},
};

}  // namespace

bool isIntegerPin(PinKind k) { return k == PinKind::Int16 || k == PinKind::Int32; }

// An int16 pin has the 16-bit scale whatever the representation says; the other pins, float ones
// included, follow representationBits.
double pinFullScale(const HostSettings& s)
{
    return s.pin == PinKind::Int16 ? representationFullScale(16) : representationFullScale(s.representationBits);
}

// Ignores case; *out is left alone when no name matches.
bool parsePinKind(const std::string& name, PinKind* out)
{
    for (const PinKindName& p : kPinKindNames) {
        if (strcasecmp(name.c_str(), p.name) == 0) {
            *out = p.kind;
            return true;
        }
    }
    return false;
}

const char* pinKindName(PinKind kind)
{
    for (const PinKindName& p : kPinKindNames) {
        if (p.kind == kind)
            return p.name;
    }
    return "?";
}

uint32_t pinKindFlags(PinKind kind)
{
    switch (kind) {
    case PinKind::Int16: return kSampleBlock | kInt16;
    case PinKind::Int32: return kSampleBlock | kInt32;
    case PinKind::Float32: return kSampleBlock | kFloat32;
    case PinKind::Float64: return kSampleBlock | kFloat64;
    case PinKind::Double: return kDoubleBlock;
    }
    // Reached by a value with no case above, which is then treated as a double block.
    return kDoubleBlock;
}

// The one table of pin sample widths is testhost's.
int pinKindWidth(PinKind kind) { return static_cast<int>(testhost::sampleWidth(pinKindFlags(kind))); }

// The host's integer full scales: the file's 1.0.
constexpr double kInt16FullScale = 32768.0;
// 2^31 is one more than an int32_t can hold, so the scale has to be a double. The lowest sample
// maps to exactly -1.0, the highest to just under 1.0.
constexpr double kInt32FullScale = 2147483648.0;

// Any value other than 32 gets the 16-bit scale.
double representationFullScale(int32_t representationBits)
{
    return representationBits == 32 ? kInt32FullScale : kInt16FullScale;
}

// Use *layout only after a true result: the container is stored before the checks, so a refusal
// leaves it partly filled.
bool chooseLayout(const HostSettings& host, Container container, FileBits bits, FileLayout* layout, std::string* error)
{
    layout->container = container;
    const bool integerPin = isIntegerPin(host.pin);
    if (integerPin && (bits == FileBits::Float || bits == FileBits::Double)) {
        *error = std::string("the ") + pinKindName(host.pin) +
                 " pin gives integer samples: choose PCM with --bits 16|24|32, or a float pin for float files";
        return false;
    }
    // Auto follows the pin. An int32 pin with a 16-bit representation carries 16-bit values, so it
    // gives 16-bit PCM like int16; with 32 bits it gives 32-bit PCM, or 24-bit in FLAC.
    if (bits == FileBits::Auto) {
        if (host.pin == PinKind::Int16 || (host.pin == PinKind::Int32 && host.representationBits == 16)) {
            bits = FileBits::Pcm16;
        } else if (host.pin == PinKind::Int32) {
            bits = container == Container::Flac ? FileBits::Pcm24 : FileBits::Pcm32;
        } else if (container == Container::Flac) {
            bits = FileBits::Pcm24;
        } else {
            bits = host.pin == PinKind::Float32 ? FileBits::Float : FileBits::Double;
        }
    }
    // Tested after Auto is resolved. Auto picks 16 or 24 bits for FLAC, so this refuses explicit
    // requests alone.
    if (container == Container::Flac && bits != FileBits::Pcm16 && bits != FileBits::Pcm24) {
        *error = "FLAC holds 16- or 24-bit PCM only; use --bits 16 or 24, or another format";
        return false;
    }
    // PCM of each width is written from 32-bit integers; subtype sets what the file stores.
    switch (bits) {
    case FileBits::Pcm16:
        layout->subtype = SF_FORMAT_PCM_16;
        layout->writeKind = WriteKind::Int32;
        break;
    case FileBits::Pcm24:
        layout->subtype = SF_FORMAT_PCM_24;
        layout->writeKind = WriteKind::Int32;
        break;
    case FileBits::Pcm32:
        layout->subtype = SF_FORMAT_PCM_32;
        layout->writeKind = WriteKind::Int32;
        break;
    case FileBits::Float:
        layout->subtype = SF_FORMAT_FLOAT;
        layout->writeKind = WriteKind::Float32;
        break;
    // Double ends up here, since Auto was replaced above.
    default:
        layout->subtype = SF_FORMAT_DOUBLE;
        layout->writeKind = WriteKind::Float64;
        break;
    }
    return true;
}

std::string fileBitsText(const FileLayout& layout)
{
    if (layout.subtype == SF_FORMAT_FLOAT)
        return "float";
    if (layout.subtype == SF_FORMAT_DOUBLE)
        return "double";
    return std::to_string(pcmBits(layout.subtype));
}

}  // namespace render

#include "synth/mls.h"

#include "synth/sample_kinds.h"

namespace {

enum { kMinOrder = 3, kMaxOrder = 20, kMaxTaps = 4 };

struct TapRow {
    int32_t count;
    int32_t cells[kMaxTaps];
};

// Tapped cells (numbered from 0) for orders 3 to 20; each gives a period of 2^n - 1.
// Every row has an even number of taps, which the packed form below relies on.
const TapRow kTapTable[kMaxOrder - kMinOrder + 1] = {
    {2, {1, 2}},          {2, {2, 3}},          {2, {2, 4}},          {2, {4, 5}},
    {2, {3, 6}},          {4, {3, 4, 5, 7}},    {2, {4, 8}},          {2, {6, 9}},
    {2, {8, 10}},         {4, {5, 7, 10, 11}},  {4, {8, 9, 11, 12}},  {4, {3, 7, 12, 13}},
    {2, {13, 14}},        {4, {3, 12, 14, 15}}, {2, {13, 16}},        {2, {10, 17}},
    {4, {13, 16, 17, 18}}, {2, {16, 19}},
};

// The register is stepped as a bit word: bit k is 1 where cell k is positive. The two
// representations are then the same recursion. In the 0/1 form the new bit is the
// parity of the tapped ones. In the +1/-1 form the new cell is minus the product of the
// tapped cells, which is +1 exactly when an odd number of them are -1, that is when
// the parity of the tapped zero bits is 1; with an even number of taps the two parities
// agree. So the packed word reproduces both forms sample for sample, and a register
// left in one form by a block of the other kind continues its sequence instead of
// collapsing (a +1/-1 cell read as 0/1 would otherwise feed the sum with -1).
struct PackedRegister {
    uint32_t bits = 0;
    uint32_t taps = 0;
    uint32_t mask = 0;
    int32_t order = 0;

    // The new bit for the 0/1 form; stored at cell 0 after the shift.
    uint32_t stepSum()
    {
        const uint32_t bit = static_cast<uint32_t>(__builtin_parity(bits & taps));
        bits = ((bits << 1) | bit) & mask;
        return bit;
    }

    // The new bit for the +1/-1 form.
    uint32_t stepProduct()
    {
        const uint32_t bit = static_cast<uint32_t>(__builtin_parity(~bits & taps));
        bits = ((bits << 1) | bit) & mask;
        return bit;
    }

    uint32_t lastCell() const { return (bits >> (order - 1)) & 1u; }
};

bool pack(const PlugIn& p, PackedRegister& r)
{
    // Only the register's own size counts, whatever mlsOrder holds now.
    const int32_t n = p.mlsRegister.size();
    if (!p.mlsRegister.present() || !p.mlsTaps.present() || p.mlsTaps.size() != n || n < 1 || n > 31)
        return false;
    r.order = n;
    r.mask = (1u << n) - 1u;
    for (int32_t k = 0; k < n; ++k) {
        if (p.mlsRegister[k] > 0)
            r.bits |= 1u << k;
        if (p.mlsTaps[k] == 1)
            r.taps |= 1u << k;
    }
    return true;
}

// Writes the cells back in the form of the kind that was written last.
void unpack(PlugIn& p, const PackedRegister& r, bool plusMinusForm)
{
    for (int32_t k = 0; k < r.order; ++k) {
        const bool one = (r.bits >> k) & 1u;
        p.mlsRegister[k] = one ? 1 : (plusMinusForm ? -1 : 0);
    }
}

double sampleFormValue(uint32_t lastCell, double amplitude)
{
    return ((static_cast<int32_t>(lastCell) - 0.5) * 2.0) * amplitude;
}

}  // namespace

void setUpMls(PlugIn& p)
{
    // An order written behind the setters' back is limited here; mlsOrder keeps
    // whatever was written.
    int32_t order = p.mlsOrder;
    if (order < kMinOrder)
        order = kMinOrder;
    if (order > kMaxOrder)
        order = kMaxOrder;

    if (!p.mlsTaps.allocate(order) || !p.mlsRegister.allocate(order)) {
        releaseMls(p);
        return;
    }
    for (int32_t k = 0; k < order; ++k)
        p.mlsRegister[k] = 1;  // taps are already zero
    const TapRow& row = kTapTable[order - kMinOrder];
    for (int32_t t = 0; t < row.count; ++t)
        p.mlsTaps[row.cells[t]] = 1;
}

void releaseMls(PlugIn& p)
{
    p.mlsTaps.release();
    p.mlsRegister.release();
}

void writeMls(PlugIn& p, PinBuffer& pin)
{
    PackedRegister r;
    if (!pack(p, r)) {
        writeSilence(pin);  // no register (after stop, or never set up)
        return;
    }
    const uint32_t flags = pin.flags;
    void* const data = pin.data;
    const int32_t count = pin.count;
    const double amplitude = p.amplitudeLinear;
    bool stepped = false;
    bool plusMinusForm = false;

    if (isDoubleBlock(flags)) {
        // The written value -p * A is the new cell 0 times A.
        for (int32_t i = 0; i < count; ++i)
            storeFloat64At(data, i, static_cast<double>(r.stepProduct() ? 1 : -1) * amplitude);
        stepped = plusMinusForm = true;
    }
    if (isSampleBlock(flags)) {
        for (int32_t i = 0; i < count; ++i) {
            r.stepSum();
            storeEachTypeBitAt(data, flags, i, sampleFormValue(r.lastCell(), amplitude));
        }
        stepped = true;
        plusMinusForm = false;
    }
    if (isSingleValue(flags)) {
        r.stepSum();
        storeEachTypeBitAt(data, flags, 0, sampleFormValue(r.lastCell(), amplitude));
        stepped = true;
        plusMinusForm = false;
    }
    if (stepped)
        unpack(p, r, plusMinusForm);
}

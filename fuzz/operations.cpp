#include "operations.h"

#include <stdio.h>
#include <stdlib.h>

namespace fuzz {

namespace {
constexpr Operation::Target kDrawn = Operation::Target::Drawn;
constexpr Operation::Target kSecond = Operation::Target::Second;
constexpr Operation::Target kLibrary = Operation::Target::Library;
}  // namespace

// In the order of the draw: a draw of 0..99 takes the first row whose running sum of
// weights exceeds it.
const Operation kOperations[] = {
    // op, name, weight, variants, target, generate, run, describe
    {Op::SetProperty, "setProperty", 30, 1, kDrawn, generateSetProperty, runSetProperty, describeSetProperty},
    {Op::GetProperty, "getProperty", 7, 1, kDrawn, generateGetProperty, runGetProperty, describeGetProperty},
    // Without hidden writes in the sequence's flavour, a getProperty instead.
    {Op::WriteHidden, "writeHidden", 4, 1, kDrawn, generateWriteHidden, runWriteHidden, describeWriteHidden},
    // Either of the two, half and half.
    {Op::PassHidden13, "passHiddenSettings13", 3, 1, kDrawn, generatePassHidden, runPassHidden, nullptr},
    {Op::PassHidden14, "passHiddenSettings14", 0, 1, kDrawn, generatePassHidden, runPassHidden, nullptr},
    {Op::SetPinType, "setPinType", 3, 1, kDrawn, generateSetPinType, runSetPinType, describeSetPinType},
    {Op::SetSampleRate, "setSampleRate", 2, 1, kDrawn, generateSetSampleRate, runSetSampleRate, describeSetSampleRate},
    {Op::SetBlockLength, "setBlockLength", 2, 1, kDrawn, generateSetBlockLength, runSetBlockLength,
     describeSetBlockLength},
    {Op::Start, "start", 5, 1, kDrawn, nullptr, runStart, nullptr},
    {Op::Stop, "stop", 2, 1, kDrawn, nullptr, runStop, nullptr},
    {Op::ProcessBlock, "processBlock", 30, 1, kDrawn, generateProcessBlock, runProcessBlock, describeProcessBlock},
    {Op::Announce, "announceProperties", 2, 1, kDrawn, nullptr, runAnnounce, nullptr},
    // The host's inquiries, one of six alike.
    {Op::GetName, "getName", 6, 6, kDrawn, nullptr, runGetName, nullptr},
    {Op::GetPinName, "getPinName", 0, 1, kDrawn, generateGetPinName, runGetPinName, describeSidePin},
    {Op::DescribePin, "describePin", 0, 1, kDrawn, generateDescribePin, runDescribePin, describeSidePin},
    {Op::SendCommand, "sendCommand", 0, 1, kDrawn, generateSendCommand, runSendCommand, describeSendCommand},
    {Op::UnnamedSlot, "unnamedSlot", 0, 1, kDrawn, generateUnnamedSlot, runUnnamedSlot, describeUnnamedSlot},
    {Op::DefaultProps, "VoZIRKDefProps", 0, 1, kLibrary, generateDefaultProps, runDefaultProps, describeDefaultProps},
    // Loads the second instance, or unloads it when it is loaded.
    {Op::LoadSecond, "LoadEffect(second)", 2, 1, kSecond, generateSecondInstance, runLoadSecond, nullptr},
    {Op::UnloadSecond, "UnLoadEffect(second)", 0, 1, kSecond, generateSecondInstance, runUnloadSecond, nullptr},
};
const size_t kOperationCount = sizeof kOperations / sizeof kOperations[0];

const Operation& operationOf(Op op)
{
    for (const Operation& o : kOperations)
        if (o.op == op)
            return o;
    fprintf(stderr, "validator: operation %d has no row\n", static_cast<int>(op));
    abort();
}

}  // namespace fuzz

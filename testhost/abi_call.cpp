#include "abi_call.h"

#include <stdio.h>

// cdecl: fn at 8(%ebp), args 12, count 16, ecx 20, record 24. A naked function, so the
// compiler adds no frame of its own and the symbol needs no platform's decoration.
// The stack is aligned so that ESP is record->stackOffset above a multiple of 16 at the
// call: 0 is what the i386 System V code the Linux build produces expects, the Windows
// code only needs 4. With record->loadWords the chosen MXCSR and x87 control word are
// loaded (pending x87 exceptions cleared first) just before the call; afterwards the
// thunk's caller gets its own words back.
extern "C" __attribute__((naked, noinline, used)) TESTHOST_UNINSTRUMENTED uint32_t testhost_abi_thunk(const void*, const uint32_t*, uint32_t,
                                                                               uint32_t, testhost::abi::CallRecord*)
{
    asm volatile(
        "  pushl %ebp\n"
        "  movl %esp, %ebp\n"
        "  pushl %ebx\n"
        "  pushl %esi\n"
        "  pushl %edi\n"
        "  movl 24(%ebp), %eax\n"
        "  stmxcsr 84(%eax)\n"
        "  fnstcw 82(%eax)\n"
        "  cmpl $0, 72(%eax)\n"
        "  je 3f\n"
        "  fnclex\n"
        "  ldmxcsr 76(%eax)\n"
        "  fldcw 80(%eax)\n"
        "3:\n"
        "  stmxcsr 8(%eax)\n"
        "  fnstcw 16(%eax)\n"
        "  movl 16(%ebp), %ecx\n"
        "  movl 12(%ebp), %edx\n"
        "  leal 0(,%ecx,4), %esi\n"
        "  movl %esp, %edi\n"
        "  subl %esi, %edi\n"
        "  subl $16, %edi\n"
        "  andl $-16, %edi\n"
        "  addl 68(%eax), %edi\n"
        "  addl %esi, %edi\n"
        "  movl %edi, %esp\n"
        "1:\n"
        "  testl %ecx, %ecx\n"
        "  jz 2f\n"
        "  decl %ecx\n"
        "  pushl (%edx,%ecx,4)\n"
        "  jmp 1b\n"
        "2:\n"
        "  movl %esp, 0(%eax)\n"
        "  movl 8(%ebp), %eax\n"
        "  movl 20(%ebp), %ecx\n"
        "  movl $0xB0B0B0B1, %ebx\n"
        "  movl $0x51515152, %esi\n"
        "  movl $0xD1D1D1D2, %edi\n"
        "  call *%eax\n"
        "  movl 24(%ebp), %ecx\n"
        "  movl %esp, 4(%ecx)\n"
        "  movl %eax, 20(%ecx)\n"
        "  movl %ebx, 28(%ecx)\n"
        "  movl %esi, 32(%ecx)\n"
        "  movl %edi, 36(%ecx)\n"
    // From here on the thunk's own frame, whatever the callee did to ESP.
        "  leal -12(%ebp), %esp\n"
        "  pushfl\n"
        "  popl 24(%ecx)\n"
        "  cld\n"
        "  stmxcsr 12(%ecx)\n"
        "  fnstcw 18(%ecx)\n"
        "  fnstenv 40(%ecx)\n"
        "  fninit\n"
        "  fldcw 82(%ecx)\n"
        "  ldmxcsr 84(%ecx)\n"
        "  movl 20(%ecx), %eax\n"
        "  popl %edi\n"
        "  popl %esi\n"
        "  popl %ebx\n"
        "  popl %ebp\n"
        "  ret\n");
}

namespace testhost {
namespace abi {

namespace {

std::string sentence(const char* fmt, const char* what, unsigned long a = 0, unsigned long b = 0)
{
    char text[400];
    snprintf(text, sizeof text, fmt, what, a, b);
    return text;
}

// MXCSR without its sticky exception flags (bits 0-5), which arithmetic may set.
constexpr uint32_t kMxcsrControl = 0xFFC0u;
// x87 control word: exception masks, precision and rounding control, infinity bit.
constexpr uint16_t kFpcwControl = 0x1F3Fu;

}  // namespace

uint32_t call(const void* fn, const uint32_t* args, size_t count, uint32_t ecx, CallRecord* record,
              const CallEnvironment& environment)
{
    record->stackOffset = environment.stackOffset & 12u;
    record->loadWords = environment.loadFloatingPoint ? 1u : 0u;
    record->mxcsrLoad = environment.mxcsr;
    record->fpcwLoad = environment.x87ControlWord;
    return testhost_abi_thunk(fn, args, static_cast<uint32_t>(count), ecx, record);
}

std::vector<std::string> problems(const CallRecord& r, const char* what, size_t stackBytes, bool checkStack,
                                  bool checkFloatingPoint)
{
    std::vector<std::string> out;
    if (checkStack) {
        // Expected: the callee popped every argument, so ESP is back above them.
        const uint32_t expected = r.espBefore + static_cast<uint32_t>(stackBytes);
        if (r.espAfter != expected) {
            const long delta = static_cast<long>(static_cast<int32_t>(r.espAfter - expected));
            if (delta < 0 && static_cast<size_t>(-delta) == stackBytes)
                out.push_back(sentence("after %s, ESP is %lu bytes lower than the convention requires: the callee left "
                                       "its arguments on the stack (cdecl in place of stdcall?)",
                                       what, static_cast<unsigned long>(-delta)));
            else if (delta < 0)
                out.push_back(sentence("after %s, ESP is %lu bytes lower than the convention requires: the callee popped "
                                       "too few argument bytes",
                                       what, static_cast<unsigned long>(-delta)));
            else
                out.push_back(sentence("after %s, ESP is %lu bytes higher than the convention requires: the callee "
                                       "popped more than its arguments (a wrong argument count or convention)",
                                       what, static_cast<unsigned long>(delta)));
        }
        if (r.ebxAfter != kEbxMark || r.esiAfter != kEsiMark || r.ediAfter != kEdiMark)
            out.push_back(sentence("after %s, a callee-saved register (EBX, ESI or EDI) was not restored", what));
        if (r.eflagsAfter & 0x400u)
            out.push_back(sentence("after %s, the direction flag is set", what));
    }
    if (checkFloatingPoint) {
        if ((r.mxcsrBefore & kMxcsrControl) != (r.mxcsrAfter & kMxcsrControl))
            out.push_back(sentence("after %s, MXCSR changed from 0x%04lX to 0x%04lX", what, r.mxcsrBefore & kMxcsrControl,
                                   r.mxcsrAfter & kMxcsrControl));
        if ((r.fpcwBefore & kFpcwControl) != (r.fpcwAfter & kFpcwControl))
            out.push_back(sentence("after %s, the x87 control word changed from 0x%04lX to 0x%04lX", what,
                                   r.fpcwBefore & kFpcwControl, r.fpcwAfter & kFpcwControl));
        const uint16_t tags = static_cast<uint16_t>(r.fpuEnv[8] | (r.fpuEnv[9] << 8));
        if (tags != 0xFFFFu)
            out.push_back(sentence("after %s, the x87 register stack is not empty (tag word 0x%04lX)", what, tags));
        // An exception flag whose mask bit is clear traps at the caller's next x87 instruction.
        const uint16_t control = static_cast<uint16_t>(r.fpuEnv[0] | (r.fpuEnv[1] << 8));
        const uint16_t status = static_cast<uint16_t>(r.fpuEnv[4] | (r.fpuEnv[5] << 8));
        if ((status & ~control & 0x3Fu) != 0 || (status & 0x80u) != 0)
            out.push_back(sentence("after %s, an x87 exception is pending (status word 0x%04lX, control word 0x%04lX)",
                                   what, status, control));
    }
    return out;
}

}  // namespace abi
}  // namespace testhost

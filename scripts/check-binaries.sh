#!/usr/bin/env bash
# The shipped binaries expose exactly the three exports and, for the DLL, import
# nothing but KERNEL32.dll and msvcrt.dll.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
expected=$'LoadEffect\nUnLoadEffect\nVoZIRKDefProps'

if [ -f build/linux/libsonivane.so ]; then
  got=$(nm -D --defined-only build/linux/libsonivane.so | awk '$2 == "T" {print $3}' | sort)
  if [ "$got" != "$expected" ]; then
    echo "libsonivane.so exports: $got"; status=1
  else
    echo "libsonivane.so: exports ok"
  fi
fi
if [ -f build/win32/sonivane.dll ]; then
  dump=$(i686-w64-mingw32-objdump -p build/win32/sonivane.dll)
  imports=$(sed -n 's/^\s*DLL Name: //p' <<<"$dump" | sort -u | tr '\n' ' ')
  names=$(awk '/\[Ordinal\/Name Pointer\] Table/ {on=1; next} on && /^[ \t]*\[/ {print $NF; next} on {exit}' <<<"$dump" | sort)
  if [ "$imports" != "KERNEL32.dll msvcrt.dll " ]; then echo "sonivane.dll imports: $imports"; status=1; fi
  if [ "$names" != "$expected" ]; then echo "sonivane.dll exports: $names"; status=1; fi
  [ $status -eq 0 ] && echo "sonivane.dll: exports and imports ok"

  # As it ships: ASLR and NX, no time stamp, a version resource, and none of the C++
  # exception runtime, MinGW's printf or winpthreads linked in.
  chars=$(awk '/^DllCharacteristics/ {print $2}' <<<"$dump")
  stamp=$(awk '/^Time\/Date/ {print $2, $3, $4, $5, $6; exit}' <<<"$dump")
  if (( (16#$chars & 0x140) != 0x140 )); then echo "sonivane.dll: DllCharacteristics $chars lacks DYNAMIC_BASE or NX_COMPAT"; status=1; fi
  if [ "$stamp" != "Thu Jan 1 00:00:00 1970" ]; then echo "sonivane.dll: time stamp $stamp in the PE header"; status=1; fi
  if ! strings -el build/win32/sonivane.dll | grep -qx FileVersion; then echo "sonivane.dll: no version resource"; status=1; fi
  if [ -f build/win32/sonivane.dll.debug ]; then
    runtime=$(i686-w64-mingw32-nm build/win32/sonivane.dll.debug | grep -E ' (___cxa_|___gxx_personality|__Unwind_|_pthread_|___mingw_pformat)' | head -3 || true)
    if [ -n "$runtime" ]; then echo "sonivane.dll: links runtime it does not need: $runtime"; status=1; fi
  fi
  [ $status -eq 0 ] && echo "sonivane.dll: as it ships (ASLR, NX, no time stamp, version resource, no C++ runtime)"
fi
exit $status

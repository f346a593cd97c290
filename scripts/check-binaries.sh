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
fi
exit $status

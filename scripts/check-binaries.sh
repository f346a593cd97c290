#!/usr/bin/env bash
# The shipped binaries expose exactly the three exports and, for the DLL, import
# nothing but KERNEL32.dll and msvcrt.dll. Neither uses an elementary function of the C
# library (imported, or linked in from MinGW's static math library): the plug-in's own
# (synth/sample_math) give the same bits on both builds and in any x87 precision. sqrt
# and floor are exact in SSE2 and may stay.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
expected=$'LoadEffect\nUnLoadEffect\nVoZIRKDefProps'
elementary="sin cos tan sincos log log10 log2 log1p exp exp2 expm1 exp10 pow"
# None is allowed; SONIVANE_LIBM_ALLOWED="name ..." lists exceptions while one is moved.
allowed_elementary=${SONIVANE_LIBM_ALLOWED-""}

# The names in $1 (one a line) that are elementary functions (or their float and
# long double forms) outside the allowed ones.
forbidden_elementary() {
  local name base found=""
  for name in $1; do
    for base in $elementary; do
      case "$name" in
        "$base" | "${base}f" | "${base}l")
          case " $allowed_elementary " in
            *" $name "*) ;;
            *) found="$found $name" ;;
          esac
          ;;
      esac
    done
  done
  echo "$found"
}

if [ -f build/linux/libsonivane.so ]; then
  got=$(nm -D --defined-only build/linux/libsonivane.so | awk '$2 == "T" {print $3}' | sort)
  if [ "$got" != "$expected" ]; then
    echo "libsonivane.so exports: $got"; status=1
  else
    echo "libsonivane.so: exports ok"
  fi
  undefined=$(nm -D --undefined-only build/linux/libsonivane.so | awk '{sub(/@.*/, "", $2); print $2}')
  bad=$(forbidden_elementary "$undefined")
  if [ -n "$bad" ]; then
    echo "libsonivane.so imports C library elementary functions:$bad"; status=1
  else
    echo "libsonivane.so: no C library elementary function beyond: ${allowed_elementary:-none}"
  fi
fi
if [ -f build/win32/sonivane.dll ]; then
  dump=$(i686-w64-mingw32-objdump -p build/win32/sonivane.dll)
  imports=$(sed -n 's/^\s*DLL Name: //p' <<<"$dump" | sort -u | tr '\n' ' ')
  names=$(awk '/\[Ordinal\/Name Pointer\] Table/ {on=1; next} on && /^[ \t]*\[/ {print $NF; next} on {exit}' <<<"$dump" | sort)
  if [ "$imports" != "KERNEL32.dll msvcrt.dll " ]; then echo "sonivane.dll imports: $imports"; status=1; fi
  if [ "$names" != "$expected" ]; then echo "sonivane.dll exports: $names"; status=1; fi
  # The shipped DLL is stripped: what is linked in shows in its debug copy.
  symbols=build/win32/sonivane.dll
  [ -f build/win32/sonivane.dll.debug ] && symbols=build/win32/sonivane.dll.debug
  imported=$(awk '/DLL Name:/ {on=1; next} on && /^\t[ 0-9a-f]+\t +[0-9]+ +[A-Za-z_]/ {print $NF}' <<<"$dump")
  linked=$(i686-w64-mingw32-objdump -t "$symbols" | awk '/\(ty   20\)/ {sub(/^_/, "", $NF); print $NF}')
  bad=$(forbidden_elementary "$imported $linked")
  if [ -n "$bad" ]; then
    echo "sonivane.dll imports or links in C library elementary functions:$bad"; status=1
  fi
  [ $status -eq 0 ] && echo "sonivane.dll: exports and imports ok, no C library elementary function beyond: ${allowed_elementary:-none}"

  # As it ships: ASLR and NX, no time stamp, a version resource, and none of the C++
  # exception runtime, MinGW's printf or winpthreads linked in.
  chars=$(awk '/^DllCharacteristics/ {print $2}' <<<"$dump")
  # The raw TimeDateStamp field (4 bytes at 8 past the "PE\0\0" signature), not
  # objdump's rendering of it, which is in the local time zone.
  dll=build/win32/sonivane.dll
  pe=$(od -An -tu4 -j60 -N4 "$dll" | tr -d ' ')
  signature=$(od -An -tx1 -j"$pe" -N4 "$dll" | tr -d ' ')
  stamp=$(od -An -tu4 -j$((pe + 8)) -N4 "$dll" | tr -d ' ')
  if (( (16#$chars & 0x140) != 0x140 )); then echo "sonivane.dll: DllCharacteristics $chars lacks DYNAMIC_BASE or NX_COMPAT"; status=1; fi
  if [ "$signature" != 50450000 ]; then echo "sonivane.dll: no PE signature at offset $pe"; status=1
  elif [ "$stamp" != 0 ]; then echo "sonivane.dll: time stamp $stamp (seconds since 1970, UTC) in the PE header"; status=1; fi
  if ! strings -el build/win32/sonivane.dll | grep -qx FileVersion; then echo "sonivane.dll: no version resource"; status=1; fi
  if [ -f build/win32/sonivane.dll.debug ]; then
    runtime=$(i686-w64-mingw32-nm build/win32/sonivane.dll.debug | grep -E ' (___cxa_|___gxx_personality|__Unwind_|_pthread_|___mingw_pformat)' | head -3 || true)
    if [ -n "$runtime" ]; then echo "sonivane.dll: links runtime it does not need: $runtime"; status=1; fi
  fi
  [ $status -eq 0 ] && echo "sonivane.dll: as it ships (ASLR, NX, no time stamp, version resource, no C++ runtime)"
fi
exit $status

#!/usr/bin/env bash
# What the block call can reach, read from the machine code: a call-graph walk over the
# disassembly from the processBlock trampoline. No allocator, lock, sleep, stdio or
# host service may be reachable from it. For the Windows DLL (when a win32 build sits
# beside this one, or SONIVANE_DLL names one) it also lists the DLL's imports and
# checks them against the set the C runtime start-up and the non-real-time code need.
# The walk itself is block_call_walk.py beside this script.
#
# Usage: realtime_reachability.sh <build-dir>
# Exits 77 (a skip for ctest) when python3 is missing: nothing was checked.
set -euo pipefail

build=${1:?usage: realtime_reachability.sh <build-dir>}
walker="$(dirname "$0")/block_call_walk.py"
so="$build/libsonivane.so"
dll=${SONIVANE_DLL:-}
if [ -z "$dll" ] && [ -f "$build/../win32/sonivane.dll" ]; then
  dll="$build/../win32/sonivane.dll"
fi

if ! command -v python3 >/dev/null; then
  echo "SKIP: python3 is needed to walk the call graph"
  exit 77
fi
if [ ! -f "$so" ]; then
  echo "FAIL: $so not found" >&2
  exit 1
fi

# The walk must be able to fail: a block call that reaches malloc through a helper.
canary='00001000 <plugInProcessBlock(VoEffect*, float**, float**, int)>:
    1000:	call   1100 <helper()>
00001100 <helper()>:
    1100:	call   1200 <malloc@plt>
00001200 <malloc@plt>:
    1200:	jmp    *0x4000'
if printf '%s\n' "$canary" | python3 "$walker" canary >/dev/null; then
  echo "FAIL: the walk passes a block call that reaches malloc"
  exit 1
fi

walk() {  # <objdump> <file> <label>
  local symbols
  symbols=$(mktemp)
  { "$1" -h "$2"; "$1" -t "$2"; } >"$symbols" || true
  local rc=0
  "$1" -d -C --no-show-raw-insn "$2" | python3 "$walker" "$3" "$symbols" || rc=$?
  rm -f "$symbols"
  return $rc
}

status=0
walk objdump "$so" "linux .so" || status=1

if [ -n "$dll" ] && [ -f "$dll" ]; then
  od=i686-w64-mingw32-objdump
  if ! command -v $od >/dev/null; then
    echo "SKIP (dll): $od not installed"
  else
    imports=$($od -p "$dll" | awk '
      /^\tDLL Name:/ { dll = $3; next }
      dll != "" && /^\t[ 0-9a-f]+\t +[0-9]+ +[A-Za-z_]/ { print dll ":" $NF }
      /^$/ && seen_any { }' | sort -u)
    # What the C runtime start-up, the per-thread white-noise state and the library's
    # own code import: no elementary function of the C library. A new import is a
    # reviewed change of this list.
    allowed="
KERNEL32.dll:DeleteCriticalSection KERNEL32.dll:EnterCriticalSection KERNEL32.dll:FreeLibrary
KERNEL32.dll:GetLastError KERNEL32.dll:GetModuleHandleA KERNEL32.dll:GetProcAddress
KERNEL32.dll:InitializeCriticalSection KERNEL32.dll:LeaveCriticalSection KERNEL32.dll:LoadLibraryA
KERNEL32.dll:Sleep KERNEL32.dll:TlsAlloc KERNEL32.dll:TlsFree KERNEL32.dll:TlsGetValue
KERNEL32.dll:TlsSetValue KERNEL32.dll:VirtualProtect KERNEL32.dll:VirtualQuery
msvcrt.dll:__setusermatherr msvcrt.dll:_aligned_free msvcrt.dll:_aligned_malloc msvcrt.dll:_amsg_exit
msvcrt.dll:_errno msvcrt.dll:_initterm msvcrt.dll:_iob msvcrt.dll:_lock msvcrt.dll:_unlock
msvcrt.dll:abort msvcrt.dll:calloc msvcrt.dll:free msvcrt.dll:fwrite msvcrt.dll:memcpy
msvcrt.dll:memmove msvcrt.dll:memset msvcrt.dll:realloc msvcrt.dll:strlen msvcrt.dll:strncmp
msvcrt.dll:vfprintf msvcrt.dll:rand msvcrt.dll:srand msvcrt.dll:sqrt msvcrt.dll:floor msvcrt.dll:memcmp"
    echo "dll: $(echo "$imports" | wc -l) imports of $dll:"
    echo "$imports" | sed 's/^/    /'
    extra=""
    for i in $imports; do
      case " $(echo $allowed) " in
        *" $i "*) ;;
        *) extra="$extra $i" ;;
      esac
    done
    if [ -n "$extra" ]; then
      echo "FAIL (dll): imports outside the allowed set:$extra"
      status=1
    fi
    # The shipped DLL is stripped; the linked copy beside it has the same code and the symbols.
    linked=$dll
    [ -f "$dll.debug" ] && linked="$dll.debug"
    if $od -t "$linked" | grep plugInProcessBlock >/dev/null; then
      walk $od "$linked" "dll" || status=1
    else
      echo "SKIP (dll): no symbol table, no walk"
    fi
  fi
else
  echo "SKIP (dll): no win32 build beside $build (set SONIVANE_DLL to check one)"
fi
exit $status

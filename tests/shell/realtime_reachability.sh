#!/usr/bin/env bash
# What the block call can reach, read from the machine code: a call-graph walk over the
# disassembly from the processBlock trampoline. No allocator, lock, sleep, stdio or
# host service may be reachable from it. For the Windows DLL (when a win32 build sits
# beside this one, or SONIVANE_DLL names one) it also lists the DLL's imports and
# checks them against the set the C runtime start-up and the non-real-time code need.
#
# Usage: realtime_reachability.sh <build-dir>
set -euo pipefail

build=${1:?usage: realtime_reachability.sh <build-dir>}
so="$build/libsonivane.so"
dll=${SONIVANE_DLL:-}
if [ -z "$dll" ] && [ -f "$build/../win32/sonivane.dll" ]; then
  dll="$build/../win32/sonivane.dll"
fi

if ! command -v python3 >/dev/null; then
  echo "SKIP: python3 is needed to walk the call graph"
  exit 0
fi
if [ ! -f "$so" ]; then
  echo "FAIL: $so not found" >&2
  exit 1
fi

walker=$(cat <<'PY'
import re, sys

label = sys.argv[1]
# Import slots by address (the DLL's __imp_ symbols), for calls through them.
# PE symbol values count from their section's start (sections numbered from 1).
slots, sections, imps = {}, {}, []
if len(sys.argv) > 2:
    for line in open(sys.argv[2]):
        h = re.match(r'^\s*(\d+) (\S+)\s+([0-9a-f]{8})\s+([0-9a-f]{8})\s', line)
        if h:
            sections[int(h.group(1)) + 1] = int(h.group(4), 16)
        m = re.search(r'\(sec\s+(\d+)\).*0x([0-9a-f]+) (__imp_\S+)$', line.strip())
        if m:
            imps.append((int(m.group(1)), int(m.group(2), 16), m.group(3)))
    for sec, value, name in imps:
        if sec in sections:
            slots[sections[sec] + value] = name
header = re.compile(r'^([0-9a-f]+) <(.+)>:$')
insn = re.compile(r'^\s*[0-9a-f]+:\s+(\S+)\s*(.*)$')
target = re.compile(r'<([^>]+)>\s*$')

calls, indirect, bodies, loaded = {}, {}, {}, {}
current = None
for line in sys.stdin:
    line = line.rstrip('\n')
    m = header.match(line)
    if m and m.group(2).startswith('.L'):
        continue  # a local label inside the function before it
    if m:
        current = m.group(2)
        loaded = {}
        calls.setdefault(current, set())
        bodies.setdefault(current, [])
        continue
    if current is None:
        continue
    m = insn.match(line)
    if not m:
        continue
    op, args = m.group(1), m.group(2)
    bodies[current].append((op, args))
    if op.startswith('mov'):
        # An import slot loaded into a register for the call that follows.
        a = re.match(r'0x([0-9a-f]+),%(\w+)$', args.strip())
        if a and int(a.group(1), 16) in slots:
            loaded[a.group(2)] = slots[int(a.group(1), 16)]
        continue
    if not (op.startswith('call') or op.startswith('j')):
        continue
    t = target.search(args)
    if t and not args.lstrip().startswith('*'):
        name = re.sub(r'\+0x[0-9a-f]+$', '', t.group(1))
        if name != current and not name.startswith('.L'):
            calls[current].add(name)
    elif op.startswith('call') and args.lstrip().startswith('*'):
        a = re.match(r'\*0x([0-9a-f]+)$', args.strip())
        r = re.match(r'\*%(\w+)$', args.strip())
        if a and int(a.group(1), 16) in slots:
            calls[current].add(slots[int(a.group(1), 16)])
        elif r and r.group(1) in loaded:
            calls[current].add(loaded[r.group(1)])
        else:
            indirect.setdefault(current, []).append(args.strip())

def plain(name):
    n = re.sub(r'@plt$', '', name)
    n = re.sub(r'@[0-9]+$', '', n)        # stdcall decoration
    n = re.sub(r'^__imp__?', '', n)
    return n

def is_stub(name):
    # PLT entries and the DLL's import thunks: one indirect jump, nothing else.
    if name.endswith('@plt'):
        return True
    body = bodies.get(name, [])
    return len(body) >= 1 and body[0][0].startswith('jmp') and body[0][1].lstrip().startswith('*') and len(
        [b for b in body if not b[0].startswith(('nop', 'xchg', 'int3'))]) <= 2

start = [n for n in calls if 'plugInProcessBlock(' in n]
if not start:
    print(f'FAIL ({label}): no plugInProcessBlock symbol; is the file stripped?')
    sys.exit(1)

forbidden = re.compile(
    r'^(malloc|calloc|realloc|free|aligned_alloc|posix_memalign|memalign|valloc|strdup|_strdup|'
    r'_aligned_malloc|_aligned_free|_aligned_realloc|_malloca|_calloc_base|_malloc_base|_free_base)$'
    r'|operator new|operator delete|^pthread_|^_?(nano|u)?sleep$|Sleep|sched_yield|SwitchToThread'
    r'|CriticalSection|^Heap|^Local(Alloc|Free)|^Global(Alloc|Free)|^Virtual(Alloc|Free|Protect)'
    r'|WaitFor|^_?lock$|^_?unlock$|^_lock_file|^__cxa_|^_Unwind|^(v?f?printf|fwrite|fputs|fputc|puts|putchar)$'
    r'|^(abort|exit|_exit)$|^(callHost|notifyPropertyChanged|queryHostSampleRate|queryPinType|hostUses32BitScale)\(')

parent = {start[0]: None}
order, queue = [], [start[0]]
while queue:
    f = queue.pop(0)
    order.append(f)
    if is_stub(f) or f not in calls:
        continue  # a leaf outside this file
    for g in sorted(calls[f]):
        if g not in parent:
            parent[g] = f
            queue.append(g)

def path(f):
    chain = []
    while f is not None:
        chain.append(plain(f))
        f = parent[f]
    return ' <- '.join(chain)

reachable = sorted(set(plain(f) for f in order))
bad = sorted(set(plain(f) for f in order if forbidden.search(plain(f))))
paths = [path(f) for f in order if forbidden.search(plain(f))]
print(f'{label}: {len(reachable)} functions reachable from {start[0]}:')
for f in reachable:
    print('    ' + f)
unresolved = sorted(f for f in order if f in indirect)
if unresolved:
    print(f'{label}: indirect calls the walk cannot follow, in: ' + ', '.join(plain(f) for f in unresolved))
if bad:
    print(f'FAIL ({label}): the block call can reach ' + ', '.join(bad))
    for p in paths:
        print('    ' + p)
    sys.exit(1)
print(f'{label}: nothing that allocates, locks, sleeps, prints or calls the host is reachable')
PY
)

walk() {  # <objdump> <file> <label>
  local symbols
  symbols=$(mktemp)
  { "$1" -h "$2"; "$1" -t "$2"; } >"$symbols" || true
  local rc=0
  "$1" -d -C --no-show-raw-insn "$2" | python3 -c "$walker" "$3" "$symbols" || rc=$?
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
    # What the C runtime start-up, the static C++ and thread support and the settings
    # code import. A new import is a reviewed change of this list.
    allowed="
KERNEL32.dll:AddVectoredExceptionHandler KERNEL32.dll:CloseHandle KERNEL32.dll:CreateEventA
KERNEL32.dll:CreateSemaphoreA KERNEL32.dll:DeleteCriticalSection KERNEL32.dll:DuplicateHandle
KERNEL32.dll:EnterCriticalSection KERNEL32.dll:FreeLibrary KERNEL32.dll:GetCurrentProcess
KERNEL32.dll:GetCurrentProcessId KERNEL32.dll:GetCurrentThread KERNEL32.dll:GetCurrentThreadId
KERNEL32.dll:GetHandleInformation KERNEL32.dll:GetLastError KERNEL32.dll:GetModuleHandleA
KERNEL32.dll:GetModuleHandleW KERNEL32.dll:GetProcAddress KERNEL32.dll:GetProcessAffinityMask
KERNEL32.dll:GetSystemTimeAsFileTime KERNEL32.dll:GetThreadContext KERNEL32.dll:GetThreadPriority
KERNEL32.dll:GetTickCount64 KERNEL32.dll:InitializeCriticalSection KERNEL32.dll:IsDBCSLeadByteEx
KERNEL32.dll:IsDebuggerPresent KERNEL32.dll:LeaveCriticalSection KERNEL32.dll:LoadLibraryA
KERNEL32.dll:MultiByteToWideChar KERNEL32.dll:OpenProcess KERNEL32.dll:OutputDebugStringA
KERNEL32.dll:RaiseException KERNEL32.dll:ReleaseSemaphore KERNEL32.dll:RemoveVectoredExceptionHandler
KERNEL32.dll:ResetEvent KERNEL32.dll:ResumeThread KERNEL32.dll:SetEvent KERNEL32.dll:SetLastError
KERNEL32.dll:SetProcessAffinityMask KERNEL32.dll:SetThreadContext KERNEL32.dll:SetThreadPriority
KERNEL32.dll:Sleep KERNEL32.dll:SuspendThread KERNEL32.dll:TlsAlloc KERNEL32.dll:TlsFree
KERNEL32.dll:TlsGetValue KERNEL32.dll:TlsSetValue KERNEL32.dll:TryEnterCriticalSection
KERNEL32.dll:VirtualProtect KERNEL32.dll:VirtualQuery KERNEL32.dll:WaitForMultipleObjects
KERNEL32.dll:WaitForSingleObject KERNEL32.dll:WideCharToMultiByte
msvcrt.dll:__mb_cur_max msvcrt.dll:__setusermatherr msvcrt.dll:_aligned_free msvcrt.dll:_aligned_malloc
msvcrt.dll:_amsg_exit msvcrt.dll:_beginthreadex msvcrt.dll:_endthreadex msvcrt.dll:_errno
msvcrt.dll:_initterm msvcrt.dll:_iob msvcrt.dll:_lock msvcrt.dll:_setjmp3 msvcrt.dll:_strdup
msvcrt.dll:_ultoa msvcrt.dll:_unlock msvcrt.dll:abort msvcrt.dll:atoi msvcrt.dll:calloc msvcrt.dll:exit
msvcrt.dll:fprintf msvcrt.dll:fputc msvcrt.dll:fputs msvcrt.dll:free msvcrt.dll:fwrite msvcrt.dll:localeconv
msvcrt.dll:log10 msvcrt.dll:longjmp msvcrt.dll:malloc msvcrt.dll:memcpy msvcrt.dll:memmove msvcrt.dll:memset
msvcrt.dll:printf msvcrt.dll:realloc msvcrt.dll:setlocale msvcrt.dll:strchr msvcrt.dll:strcmp
msvcrt.dll:strerror msvcrt.dll:strlen msvcrt.dll:strncmp msvcrt.dll:vfprintf msvcrt.dll:wcslen
msvcrt.dll:rand msvcrt.dll:srand msvcrt.dll:sin msvcrt.dll:cos msvcrt.dll:exp msvcrt.dll:log
msvcrt.dll:pow msvcrt.dll:sqrt msvcrt.dll:floor msvcrt.dll:snprintf msvcrt.dll:_snprintf msvcrt.dll:vsnprintf
msvcrt.dll:_vsnprintf msvcrt.dll:sprintf msvcrt.dll:memcmp"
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

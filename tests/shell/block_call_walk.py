#!/usr/bin/env python3
"""Call-graph walk over a disassembly, from the processBlock trampoline.

Reads `objdump -d -C --no-show-raw-insn` output on stdin. Arguments: a label for the
messages and, optionally, a file with `objdump -h` and `objdump -t` output of the same
binary, whose __imp_ symbols name the DLL's import slots for calls through them.
Exits 1 when anything that allocates, locks, sleeps, prints, calls the host or uses the C
library's elementary functions is reachable from the block call, or when the block
call's symbol is missing.
"""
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
    r'|^_?(sin|cos|tan|sincos|log|log10|log2|log1p|exp|exp2|expm1|exp10|pow)[fl]?$'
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
print(f"{label}: nothing that allocates, locks, sleeps, prints, calls the host or uses the C library's elementary functions is reachable")

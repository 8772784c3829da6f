#!/usr/bin/env bash
# The instructions of a Btn3 press with its write-back on the simulated panel, counted by
# callgrind: only the presses of BM_Btn3PressToWindowsBrightness (virtual time) are counted, from
# the raise of the event to the end of the write-back (the benchmark toggles callgrind's
# collection around each press), and the count is split by whose code ran: Kelvra's own
# (src/base, src/app, src/controller, src/platform, src/hardware, src/osd), the simulated panel's
# (src/os/sim, its C++ library templates and its cairo drawing included) and the rest. Not part
# of CI: it takes a minute.
#   tools/measure-press-instructions.sh BUILD_DIR   (a native build with kelvra_bench)
set -euo pipefail
build="$(realpath "${1:?usage: tools/measure-press-instructions.sh BUILD_DIR}")"
command -v valgrind >/dev/null || { echo "measure-press-instructions: needs valgrind" >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

presses=200
valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$work/callgrind.out" \
    "$build/kelvra_bench" --benchmark_filter='^BM_Btn3PressToWindowsBrightness/' >/dev/null 2>&1
# The self cost of every function, each with the file its code lies in ("file:function").
callgrind_annotate --inclusive=no --threshold=100 --auto=no "$work/callgrind.out" \
    >"$work/annotated.txt" 2>/dev/null
python3 - "$work/annotated.txt" "$presses" <<'EOF'
import re, sys
path, presses = sys.argv[1], int(sys.argv[2])
# By the function the instructions belong to: library code inlined into a function counts as
# that function's; what runs in a library's own functions (malloc, the wide-character tables,
# cairo) counts as the libraries', whoever called it.
parts = {"Kelvra's own code": 0, "the simulated panel": 0, "libraries and the rest": 0}
total = 0
in_table = False
for line in open(path, encoding="utf-8", errors="replace"):
    if re.match(r"^Ir\s+file:function", line):
        in_table = True
        continue
    if not in_table:
        continue
    found = re.match(r"^\s*([\d,]+)\s+\([^)]*\)\s+([^:]*):(.*)$", line)
    if not found:
        continue
    count = int(found.group(1).replace(",", ""))
    function = found.group(3)
    if function.startswith(("kelvra::sim::", "kelvra::os::")) or "/src/os/" in found.group(2):
        parts["the simulated panel"] += count
    elif function.startswith("kelvra::"):
        parts["Kelvra's own code"] += count
    else:
        parts["libraries and the rest"] += count
    total += count
print(f"instructions per Btn3 press with its write-back ({presses} presses): {total // presses}")
for name, count in parts.items():
    print(f"  {name}: {count // presses}")
EOF

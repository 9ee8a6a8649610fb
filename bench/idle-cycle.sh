#!/bin/bash
# CPU time of the long-running agent (--headless) over idle cycles on a large tree in
# which nothing changes, side by side with the CPU time of one plain walk of the same tree
# (find TREE -name '*.xml' -printf '%s %T@\n').
#   - the tree is uploaded first by one --once cycle;
#   - then --headless runs: its first cycle walks (and watches) every folder, each later
#     cycle, 30 s apart, finds nothing notified; the CPU the process spent between the end
#     of its first cycle and the end of its last is divided by the idle cycles counted.
#
#   bench/idle-cycle.sh                      # 100,000 files, 3 idle cycles (about 3 min)
#   N=20000 CICLOS=2 bench/idle-cycle.sh
#   AGENTE=/path/to/vendrill bench/idle-cycle.sh   # another build of the agent
#   ARVORE=/var/tmp/vendrill-arvores/a1000000 bench/idle-cycle.sh   # a tree kept by tree-memory.sh
#                                            # (its folders listed in ARVORE.pastas)
#   TRABALHO=/dev/shm ...                    # the agent's folder and store there (default /tmp)
set -euo pipefail
RAIZ=$(cd "$(dirname "$0")/.." && pwd)
. "$RAIZ/bench/comum.sh"
BUILD=${BUILD:-$RAIZ/build/release}
N=${N:-100000}
CICLOS=${CICLOS:-3}
AGENTE=${AGENTE:-$BUILD/src/shell/vendrill}
[ -x "$AGENTE" ] || { echo "agente nao encontrado: $AGENTE (scripts/build)" >&2; exit 2; }
cmake --build "$BUILD" --target bench_portal >/dev/null

TRAB=$(mktemp -d "${TRABALHO:-/tmp}/vendrill-ocioso-XXXXXX")
PIDS=()
limpa() {
    for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
    rm -rf "$TRAB"
}
trap limpa EXIT

APP=$TRAB/agente
mkdir -p "$APP"
if [ -n "${ARVORE:-}" ]; then
    cp "$ARVORE.pastas" "$TRAB/pastas.txt"
else
    ARVORE=$TRAB/arvore
    python3 "$RAIZ/bench/gera_arvore.py" "$ARVORE" "$N" 20240715 4-19 > "$TRAB/pastas.txt"
fi
echo "arvore: $(find "$ARVORE" -name '*.xml' | wc -l) arquivos em $(find "$ARVORE" -type d | wc -l) pastas"

"$BUILD/bench/bench_portal" "$TRAB/porta" & PIDS+=($!)
for _ in $(seq 50); do [ -s "$TRAB/porta" ] && break; sleep 0.1; done
ini_bancada "$APP" "http://127.0.0.1:$(cat "$TRAB/porta")/" chave-de-bancada "$TRAB/pastas.txt"
cp "$AGENTE" "$APP/vendrill"

sleep 2  # past the recent-change window, so the first walk trusts what --once recorded
echo "--- envio inicial (--once)"
"$APP/vendrill" --once > "$TRAB/once.out" 2>&1 || true
grep -a -A1 "Varredura conclu" "$TRAB/once.out" | tail -1
sleep 2

TICK=$(getconf CLK_TCK)
cpu() { awk -v t="$TICK" '{print ($14 + $15) / t}' "/proc/$1/stat"; }
fins() { grep -ac "Varredura conclu" "$TRAB/headless.out" || true; }

echo "--- --headless: 1 ciclo que caminha e $CICLOS ociosos (30 s entre ciclos)"
"$APP/vendrill" --headless > "$TRAB/headless.out" 2>&1 & AG=$!; PIDS+=($AG)
while [ "$(fins)" -lt 1 ]; do sleep 0.05; done
C1=$(cpu "$AG")
while [ "$(fins)" -lt $((CICLOS + 1)) ]; do sleep 0.05; done
C2=$(cpu "$AG")
kill -INT "$AG"; wait "$AG" 2>/dev/null || true
OCIOSO=$(echo "($C2 - $C1) / $CICLOS" | bc -l)

FINDS=()
for _ in 1 2 3 4 5; do
    FINDS+=("$( { /usr/bin/time -f '%U %S' find "$ARVORE" -name '*.xml' -printf '%s %T@\n' > /dev/null; } 2>&1 | awk '{print $1 + $2}')")
done
FIND=$(printf '%s\n' "${FINDS[@]}" | mediana)

printf 'primeiro ciclo do --headless (caminha):  %8.3f s de CPU (com a partida)\n' "$C1"
printf 'ciclo ocioso (media de %d):              %8.3f s de CPU\n' "$CICLOS" "$OCIOSO"
printf 'find, uma caminhada (mediana de 5):      %8.3f s de CPU\n' "$FIND"
printf 'ocioso/find:                             %8.3f\n' "$(echo "$OCIOSO / $FIND" | bc -l)"

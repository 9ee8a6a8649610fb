#!/bin/bash
# The folder pass over a generated tree of fiscal XML files, uploaded to a loopback portal:
#   - a cold cycle (every file new): wall time, files/s, MB/s, peak RSS;
#   - warm cycles (nothing new), each run right after a plain recursive stat walk of the same
#     tree (find TREE -name '*.xml' -printf '%s %T@\n'), in turn, and the ratio pair by pair;
#   - with AGENTE, the desktop agent's `--once` over the warm tree: peak RSS (/usr/bin/time -v).
# Each cycle is a whole process (bench_ciclo_pastas runs one scan cycle, as the timer does).
#
#   bench/folder-pass.sh                         # 20,000 files of 4-20 KB
#   N=100000 bench/folder-pass.sh                # the large tree
#   N=5000 TAMANHO=64-256 bench/folder-pass.sh   # larger files (KB), for the memory check
#   AGENTE=build/rel/src/shell/vendrill bench/folder-pass.sh
#   BUILD=/path/to/build RODADAS=9 ...           # build folder; warm/stat-walk pairs
set -euo pipefail
RAIZ=$(cd "$(dirname "$0")/.." && pwd)
. "$RAIZ/bench/comum.sh"
BUILD=${BUILD:-$RAIZ/build/bench}
N=${N:-20000}
RODADAS=${RODADAS:-7}
TAMANHO=${TAMANHO:-4-19}
AGENTE=${AGENTE:-}

cmake -S "$RAIZ" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVENDRILL_SHELL=OFF \
      -DVENDRILL_TESTS=OFF -DVENDRILL_BENCH=ON >/dev/null
cmake --build "$BUILD" --target bench_ciclo_pastas bench_portal >/dev/null

TRAB=$(mktemp -d /tmp/vendrill-bench-XXXXXX)
PORTAL_PID=
limpa() {
    if [ -n "$PORTAL_PID" ]; then kill "$PORTAL_PID" 2>/dev/null || true; wait "$PORTAL_PID" 2>/dev/null || true; fi
    rm -rf "$TRAB"
}
trap limpa EXIT

ARVORE=$TRAB/arvore
APP=$TRAB/agente
mkdir -p "$APP"
python3 "$RAIZ/bench/gera_arvore.py" "$ARVORE" "$N" 20240715 "$TAMANHO" > "$TRAB/pastas.txt"
ARQUIVOS=$(find "$ARVORE" -name '*.xml' | wc -l)
BYTES=$(find "$ARVORE" -name '*.xml' -printf '%s\n' | awk '{s += $1} END {print s}')
echo "arvore: $ARQUIVOS arquivos, $(echo "$BYTES / 1048576" | bc) MiB"

"$BUILD/bench/bench_portal" "$TRAB/porta" & PORTAL_PID=$!
for _ in $(seq 50); do [ -s "$TRAB/porta" ] && break; sleep 0.1; done
PORTA=$(cat "$TRAB/porta")

ini_bancada "$APP" "http://127.0.0.1:$PORTA/" chave-de-bancada "$TRAB/pastas.txt"

campo() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p"; }

# Files written in the last two seconds are read again by the next cycle (their recorded
# state could hide a write in the same clock tick): let the tree settle first.
sleep 2

echo "--- ciclo frio (tudo novo)"
FRIO=$("$BUILD/bench/bench_ciclo_pastas" "$APP") || true
echo "$FRIO"
echo "portal recebeu: $(curl -s "http://127.0.0.1:$PORTA/contagem" | tail -1)"
FRIO_S=$(echo "$FRIO" | campo ciclo_s)
FRIO_KB=$(echo "$FRIO" | campo pico_kb)
sleep 2

echo "--- ciclo morno (nada novo) e a varredura do find, em vez, $RODADAS pares"
"$BUILD/bench/bench_ciclo_pastas" "$APP" > /dev/null || true   # aquecimento
find "$ARVORE" -name '*.xml' -printf '%s %T@\n' > /dev/null
: > "$TRAB/pares"
for _ in $(seq "$RODADAS"); do
    t0=$(agora); find "$ARVORE" -name '*.xml' -printf '%s %T@\n' > /dev/null; t1=$(agora)
    linha=$("$BUILD/bench/bench_ciclo_pastas" "$APP") || true; t2=$(agora)
    echo "$((t1 - t0)) $((t2 - t1)) $(echo "$linha" | campo pico_kb) $(echo "$linha" | campo ja_enviados)" >> "$TRAB/pares"
done
awk '{printf "find %.3f s   ciclo morno %.3f s   razao %.2f   pico %d KiB   ja enviados %d\n", $1/1e9, $2/1e9, $2/$1, $3, $4}' "$TRAB/pares"
FIND_S=$(awk '{print $1 / 1e9}' "$TRAB/pares" | mediana)
MORNO_S=$(awk '{print $2 / 1e9}' "$TRAB/pares" | mediana)
RAZAO=$(awk '{print $2 / $1}' "$TRAB/pares" | mediana)
MORNO_KB=$(awk '{print $3}' "$TRAB/pares" | sort -g | tail -1)
echo "portal recebeu ao todo: $(curl -s "http://127.0.0.1:$PORTA/contagem" | tail -1)"

if [ -n "$AGENTE" ]; then
    echo "--- agente --once (ciclo morno)"
    cp "$AGENTE" "$APP/vendrill"
    QT_QPA_PLATFORM=offscreen /usr/bin/time -v "$APP/vendrill" --once > "$TRAB/once.out" 2> "$TRAB/once.time" || true
    ONCE_KB=$(pico_kb "$TRAB/once.time")
    grep -a "Varredura conclu" -A1 "$TRAB/once.out" | tail -1
fi

echo "=== $ARQUIVOS arquivos, $(echo "$BYTES / 1048576" | bc) MiB ($TAMANHO KB cada)"
printf 'ciclo frio:              %8.3f s   %7.0f arquivos/s   %6.2f MB/s   pico %6d KiB\n' \
    "$FRIO_S" "$(echo "$ARQUIVOS / $FRIO_S" | bc -l)" "$(echo "$BYTES / 1000000 / $FRIO_S" | bc -l)" "$FRIO_KB"
printf 'find (stat walk):        %8.3f s   (mediana de %d)\n' "$FIND_S" "$RODADAS"
printf 'ciclo morno:             %8.3f s   pico %6d KiB (mediana de %d)\n' "$MORNO_S" "$MORNO_KB" "$RODADAS"
printf 'morno/find, par a par:   %8.2f   (mediana)\n' "$RAZAO"
[ -n "$AGENTE" ] && printf 'agente --once (morno):   pico %6d KiB\n' "$ONCE_KB"
exit 0

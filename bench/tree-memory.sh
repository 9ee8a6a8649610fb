#!/bin/bash
# Memory against the size of the tree: for each size, a fresh store, a cold cycle (every file
# new: files/s and peak RSS), one warm cycle to settle, then warm cycles (nothing new) in turn
# with a plain stat walk of the same tree (find TREE -name '*.xml' -printf '%s %T@\n'), the
# ratio pair by pair. One line per size, with the load average when it ran. Each cycle is a
# whole process (bench_ciclo_pastas runs one scan cycle, as the timer does).
#
# The trees are generated once by bench/gera_arvore.py and kept outside the project, in
# ARVORES (default /var/tmp/vendrill-arvores: a300000 ...), for the next run; 3,000,000
# files of 2-4 KB take about 15 GB of disk and 10 minutes to generate.
#
#   bench/tree-memory.sh                                  # 300,000, 1,000,000 and 3,000,000 files
#   TAMANHOS="300000 1000000" RODADAS=3 bench/tree-memory.sh
#   BUILD=/path/to/other/build bench/tree-memory.sh       # another build (bench_ciclo_pastas in it)
#   TAMANHO=4-19 ARVORES=/big/disk bench/tree-memory.sh   # files of 4-19 KB
#   FRIO_EM=/dev/shm TAMANHOS=3000000 bench/tree-memory.sh
#       # the cold cycle's store in memory (no disk flush per upload: its rate is then not
#       # the disk's), moved to ARVORES before the warm cycles; for a busy disk
set -euo pipefail
RAIZ=$(cd "$(dirname "$0")/.." && pwd)
. "$RAIZ/bench/comum.sh"
BUILD=${BUILD:-$RAIZ/build/bench}
TAMANHOS=${TAMANHOS:-300000 1000000 3000000}
RODADAS=${RODADAS:-5}
TAMANHO=${TAMANHO:-2-4}
ARVORES=${ARVORES:-/var/tmp/vendrill-arvores}

if [ -z "${SEM_BUILD:-}" ]; then
    cmake -S "$RAIZ" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVENDRILL_SHELL=OFF \
          -DVENDRILL_TESTS=OFF -DVENDRILL_BENCH=ON >/dev/null
    cmake --build "$BUILD" --target bench_ciclo_pastas bench_portal >/dev/null
fi

mkdir -p "$ARVORES"
TRAB=$(mktemp -d "$ARVORES/bench-XXXXXX")
PORTAL_PID=
limpa() {
    if [ -n "$PORTAL_PID" ]; then kill "$PORTAL_PID" 2>/dev/null || true; wait "$PORTAL_PID" 2>/dev/null || true; fi
    rm -rf "$TRAB"
}
trap limpa EXIT

"$BUILD/bench/bench_portal" "$TRAB/porta" & PORTAL_PID=$!
for _ in $(seq 50); do [ -s "$TRAB/porta" ] && break; sleep 0.1; done
PORTA=$(cat "$TRAB/porta")

campo() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p"; }
carga() { cut -d' ' -f1-3 /proc/loadavg; }

RESUMO=$TRAB/resumo
for N in $TAMANHOS; do
    ARVORE=$ARVORES/a$N
    [ "$TAMANHO" = 2-4 ] || ARVORE=$ARVORE-$TAMANHO
    if [ ! -s "$ARVORE.pastas" ]; then
        echo "--- gerando $N arquivos de $TAMANHO KB em $ARVORE"
        rm -rf "$ARVORE"
        python3 "$RAIZ/bench/gera_arvore.py" "$ARVORE" "$N" 20240715 "$TAMANHO" > "$ARVORE.pastas.tmp"
        mv "$ARVORE.pastas.tmp" "$ARVORE.pastas"
    fi
    APP=$TRAB/agente-$N
    FRIO_APP=$APP
    [ -z "${FRIO_EM:-}" ] || FRIO_APP=$(mktemp -d "$FRIO_EM/vendrill-frio-XXXXXX")
    mkdir -p "$APP"
    ini_bancada "$FRIO_APP" "http://127.0.0.1:$PORTA/" chave-de-bancada "$ARVORE.pastas"
    # The tree was written long ago: every state recorded is past the recent-change window.
    echo "--- $N arquivos: ciclo frio (carga $(carga))${FRIO_EM:+, banco em $FRIO_EM}"
    FRIO=$("$BUILD/bench/bench_ciclo_pastas" "$FRIO_APP") || true
    echo "$FRIO"
    if [ "$FRIO_APP" != "$APP" ]; then
        mv "$FRIO_APP"/local.db* "$APP"/
        rm -rf "$FRIO_APP"
        ini_bancada "$APP" "http://127.0.0.1:$PORTA/" chave-de-bancada "$ARVORE.pastas"
    fi
    "$BUILD/bench/bench_ciclo_pastas" "$APP" > /dev/null || true   # the warm cycle that settles
    find "$ARVORE" -name '*.xml' -printf '%s %T@\n' > /dev/null
    : > "$TRAB/pares"
    for _ in $(seq "$RODADAS"); do
        t0=$(agora); find "$ARVORE" -name '*.xml' -printf '%s %T@\n' > /dev/null; t1=$(agora)
        linha=$("$BUILD/bench/bench_ciclo_pastas" "$APP") || true; t2=$(agora)
        echo "$((t1 - t0)) $((t2 - t1)) $(echo "$linha" | campo pico_kb) $(echo "$linha" | campo ja_enviados)" >> "$TRAB/pares"
    done
    awk '{printf "  find %.3f s   morno %.3f s   razao %.2f   pico %d KiB   ja enviados %d\n", $1/1e9, $2/1e9, $2/$1, $3, $4}' "$TRAB/pares"
    printf '%9d arquivos  frio %8.1f s %6.0f arq/s pico %7d KiB | morno %7.2f s pico %7d KiB | find %6.2f s | morno/find %5.2f | enviados %s | carga %s\n' \
        "$N" "$(echo "$FRIO" | campo ciclo_s)" "$(echo "$N / $(echo "$FRIO" | campo ciclo_s)" | bc -l)" \
        "$(echo "$FRIO" | campo pico_kb)" "$(awk '{print $2 / 1e9}' "$TRAB/pares" | mediana)" \
        "$(awk '{print $3}' "$TRAB/pares" | sort -g | tail -1)" "$(awk '{print $1 / 1e9}' "$TRAB/pares" | mediana)" \
        "$(awk '{print $2 / $1}' "$TRAB/pares" | mediana)" "$(echo "$FRIO" | campo ' enviados')" "$(carga)" >> "$RESUMO"
    rm -rf "$APP"
done
echo "=== memoria por tamanho da arvore ($TAMANHO KB por arquivo, medianas de $RODADAS pares)"
cat "$RESUMO"

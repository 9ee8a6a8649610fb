#!/bin/bash
# The peak memory of the Windows agent (the 32-bit build) under Wine, over a generated tree:
# `vendrill.exe --once` cold (every file new, uploaded to a loopback portal) and then warm
# (nothing new), each as a whole process, its peak resident memory as /usr/bin/time -v reads
# it (the Windows process with Wine's own libraries; the wineserver apart). A 32-bit process
# has 4 GB of address space at most (large-address-aware, on 64-bit Windows): this is the
# figure to watch as trees grow. Only memory: under Wine a time means nothing.
#
#   bench/memoria-windows.sh                     # 100,000 files of 1-2 KB
#   N=1000000 bench/memoria-windows.sh           # a million
#   TAMANHO=4-19 ...                             # file sizes (KB); memory follows the count
#   ARMAZEM=/dev/shm ...                         # the local store's folder (default: beside the
#                                                # agent); on tmpfs its flush per upload costs nothing
#
# Needs the Windows build (scripts/build windows) and the Linux benchmark build's portal.
set -euo pipefail
RAIZ=$(cd "$(dirname "$0")/.." && pwd)
. "$RAIZ/bench/comum.sh"
. "$RAIZ/scripts/wine-comum"
BUILD=${BUILD:-$RAIZ/build/bench}
# The copy the installer ships, without debugging symbols: under Wine the build's own copy
# (42 MB with them) counts them in the process's memory, about 30 MiB more.
EXE=${EXE:-$RAIZ/build/windows/installer/vendrill.exe}
N=${N:-100000}
TAMANHO=${TAMANHO:-1-2}
ARMAZEM=${ARMAZEM:-}

[ -f "$EXE" ] || { echo "sem $EXE: scripts/build windows" >&2; exit 2; }
cmake -S "$RAIZ" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVENDRILL_SHELL=OFF \
      -DVENDRILL_TESTS=OFF -DVENDRILL_BENCH=ON >/dev/null
cmake --build "$BUILD" --target bench_portal >/dev/null

TRAB=$(mktemp -d /tmp/vendrill-bench-windows-XXXXXX)
PORTAL_PID=
limpa() {
    if [ -n "$PORTAL_PID" ]; then kill "$PORTAL_PID" 2>/dev/null || true; wait "$PORTAL_PID" 2>/dev/null || true; fi
    WINEPREFIX="$TRAB/prefixo" wineserver -k >/dev/null 2>&1 || true
    rm -rf "$TRAB"
    if [ -n "$ARMAZEM" ] && [ -n "${BANCO:-}" ]; then rm -rf "$BANCO"; fi
}
trap limpa EXIT

ARVORE=$TRAB/arvore
APP=$TRAB/agente
mkdir -p "$APP"
python3 "$RAIZ/bench/gera_arvore.py" "$ARVORE" "$N" 20240715 "$TAMANHO" |
    while read -r ajuste pasta; do echo "$ajuste Z:${pasta//\//\\}"; done > "$TRAB/pastas.txt"
ARQUIVOS=$(find "$ARVORE" -name '*.xml' | wc -l)
echo "arvore: $ARQUIVOS arquivos, $(($(du -sk "$ARVORE" | cut -f1) / 1024)) MiB no disco"

"$BUILD/bench/bench_portal" "$TRAB/porta" & PORTAL_PID=$!
for _ in $(seq 50); do [ -s "$TRAB/porta" ] && break; sleep 0.1; done
PORTA=$(cat "$TRAB/porta")

cp "$EXE" "$APP/vendrill.exe"
ini_bancada "$APP" "http://127.0.0.1:$PORTA/" chave-de-bancada "$TRAB/pastas.txt"
BANCO=$APP
if [ -n "$ARMAZEM" ]; then BANCO=$(mktemp -d "$ARMAZEM/vendrill-bench-armazem-XXXXXX"); fi
sed -i "s|^DATABASE=$APP/local.db|DATABASE=Z:${BANCO//\//\\\\}\\\\local.db|" "$APP/vendrill.ini"
wine_ambiente "$TRAB/prefixo"
wine_prefixo
sleep 2   # files written in the last two seconds are read again by the next cycle

ciclo() {  # ciclo NAME: one --once, its summary line and its peak
    (cd "$APP" && /usr/bin/time -v wine ./vendrill.exe --once >"$TRAB/$1.out" 2>"$TRAB/$1.time") || true
    echo "$1: $(grep -a "Varredura conclu" -A1 "$TRAB/$1.out" | tail -1 | tr -d '\r')"
    echo "$1: pico $(pico_kb "$TRAB/$1.time") KiB, $(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$TRAB/$1.time")"
}
ciclo frio
echo "portal recebeu: $(curl -s "http://127.0.0.1:$PORTA/contagem" | tail -1)"
sleep 2
ciclo morno
echo "=== $ARQUIVOS arquivos ($TAMANHO KB cada), $(basename "$EXE") $(file -b "$EXE" | cut -d, -f1)"

#!/bin/bash
# The XML check's CPU time and peak memory on the hostile shapes of bench/gera_xml_hostil.py
# (each in a process of its own, under /usr/bin/time -v) and on a tree of real-looking
# fiscal documents from bench/gera_arvore.py (N files, default 2,000).
#
#   bench/xml-check.sh
#   N=20000 bench/xml-check.sh
#   BUILD=/path/to/build bench/xml-check.sh   # another build folder (an older commit's)
set -euo pipefail
RAIZ=$(cd "$(dirname "$0")/.." && pwd)
. "$RAIZ/bench/comum.sh"
BUILD=${BUILD:-$RAIZ/build/bench}
N=${N:-2000}

cmake -S "$RAIZ" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVENDRILL_SHELL=OFF \
      -DVENDRILL_TESTS=OFF -DVENDRILL_BENCH=ON >/dev/null
cmake --build "$BUILD" --target bench_conferencia_xml >/dev/null

TRAB=$(mktemp -d /tmp/vendrill-bench-xml-XXXXXX)
trap 'rm -rf "$TRAB"' EXIT
python3 "$RAIZ/bench/gera_xml_hostil.py" "$TRAB/hostis"
python3 "$RAIZ/bench/gera_arvore.py" "$TRAB/arvore" "$N" 20240715 >/dev/null

for alvo in "$TRAB"/hostis/*.xml "$TRAB/arvore"; do
    /usr/bin/time -v "$BUILD/bench/bench_conferencia_xml" "$alvo" 2>"$TRAB/time.txt" | sed "s|$TRAB/||"
    echo "    bytes=$(du -sb "$alvo" | cut -f1) pico_kb=$(pico_kb "$TRAB/time.txt")"
done

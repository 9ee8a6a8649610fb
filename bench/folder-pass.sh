#!/bin/bash
# Folder pass baseline: a cold cycle (every file new, uploaded to a loopback portal) and a
# warm cycle (every file already sent) over a generated tree of fiscal XML files, against a
# plain recursive stat walk of the same tree.
#
#   bench/folder-pass.sh            # 20,000 files
#   N=2000 bench/folder-pass.sh     # a quicker look
#   BUILD=/path/to/build bench/folder-pass.sh
set -euo pipefail
RAIZ=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$RAIZ/build/bench}
N=${N:-20000}
RODADAS=${RODADAS:-5}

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
python3 "$RAIZ/bench/gera_arvore.py" "$ARVORE" "$N" > "$TRAB/pastas.txt"
echo "arvore: $(find "$ARVORE" -name '*.xml' | wc -l) arquivos, $(du -sh "$ARVORE" | cut -f1)"

"$BUILD/bench/bench_portal" "$TRAB/porta" & PORTAL_PID=$!
for _ in $(seq 50); do [ -s "$TRAB/porta" ] && break; sleep 0.1; done
PORTA=$(cat "$TRAB/porta")

{
    printf '[WEBSERVICE]\nUrl=http://127.0.0.1:%s/\nKey=chave-de-bancada\n' "$PORTA"
    printf '[BANCO]\nDRIVERID=SQLite\nDATABASE=%s\n' "$APP/local.db"
    printf '[BANCO_ERP]\nDATABASE=\n'
    printf '[DATA]\n'
    while read -r chave pasta; do printf '%s=%s\n' "$chave" "$pasta"; done < "$TRAB/pastas.txt"
} > "$APP/vendrill.ini"

ACHA="find $ARVORE -name '*.xml' -printf '%s %T@\n' > /dev/null"
agora() { date +%s.%N; }

# The stat walk, alone, a few times (median).
TEMPOS=()
for _ in $(seq "$RODADAS"); do t0=$(agora); sh -c "$ACHA"; t1=$(agora); TEMPOS+=("$(echo "$t1 - $t0" | bc -l)"); done
FIND_S=$(printf '%s\n' "${TEMPOS[@]}" | sort -g | sed -n "$(( (RODADAS + 1) / 2 ))p")

echo "--- ciclo frio (tudo novo)"
FRIO=$("$BUILD/bench/bench_ciclo_pastas" "$APP") || true
echo "$FRIO"
echo "portal recebeu: $(curl -s "http://127.0.0.1:$PORTA/contagem" | tail -1)"

echo "--- ciclo morno (tudo ja enviado), $RODADAS vezes"
MORNOS=()
for _ in $(seq "$RODADAS"); do
    linha=$("$BUILD/bench/bench_ciclo_pastas" "$APP") || true
    echo "$linha"
    MORNOS+=("$linha")
done
echo "portal recebeu ao todo: $(curl -s "http://127.0.0.1:$PORTA/contagem" | tail -1)"

campo() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p"; }
FRIO_S=$(echo "$FRIO" | campo ciclo_s)
FRIO_KB=$(echo "$FRIO" | campo pico_kb)
MORNO_S=$(printf '%s\n' "${MORNOS[@]}" | campo ciclo_s | sort -g | sed -n "$(( (RODADAS + 1) / 2 ))p")
MORNO_KB=$(printf '%s\n' "${MORNOS[@]}" | campo pico_kb | sort -g | tail -1)

echo "=== $N arquivos"
printf 'find (stat walk):  %8.3f s\n' "$FIND_S"
printf 'ciclo frio:        %8.3f s   pico %6d KiB\n' "$FRIO_S" "$FRIO_KB"
printf 'ciclo morno:       %8.3f s   pico %6d KiB (mediana de %d)\n' "$MORNO_S" "$MORNO_KB" "$RODADAS"
printf 'morno/find:        %8.1f\n' "$(echo "$MORNO_S / $FIND_S" | bc -l)"
printf 'frio/find:         %8.1f\n' "$(echo "$FRIO_S / $FIND_S" | bc -l)"

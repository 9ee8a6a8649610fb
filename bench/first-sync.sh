#!/bin/bash
# The first sync of a new install through a distant portal: a tree of new fiscal XML files,
# the reference portal (vendrill-portal) behind a relay that adds a one-way delay to every
# byte in each direction (bench_proxy_atraso; a new connection also pays one round trip, as
# a TCP handshake does), and, side by side in one run, with the same files, forms and relay:
#   - curl, one process for all the files, sequential with keep-alive (one config, "next");
#   - the agent's cold cycle, `vendrill --once` on a fresh store, [config] uploads_simultaneos=1;
#   - curl --parallel --parallel-max P;
#   - the agent with uploads_simultaneos=P;
#   - with ANTES, another agent executable (an older build), as it comes.
# Plain HTTP: the agent trusts only the system's certificate store and honours no variable
# that would add a throwaway CA, and its verification cannot be switched off.
# Times are wall-clock of the whole process (date +%s%N); the agent's peak memory comes
# from /usr/bin/time -v. Every run must deliver every file, or the script says so.
#
#   bench/first-sync.sh                          # 2,000 files of 4-20 KB, 20 ms each way, P=4
#   ATRASO_MS=50 PARALELO=8 bench/first-sync.sh
#   ANTES=/path/to/older/vendrill bench/first-sync.sh
#   N=500 RODADAS=3 BUILD=/path/to/build bench/first-sync.sh   # medians of 3 rounds
set -euo pipefail
RAIZ=$(cd "$(dirname "$0")/.." && pwd)
. "$RAIZ/bench/comum.sh"
BUILD=${BUILD:-$RAIZ/build/bench}
N=${N:-2000}
TAMANHO=${TAMANHO:-4-20}
ATRASO_MS=${ATRASO_MS:-20}
PARALELO=${PARALELO:-4}
RODADAS=${RODADAS:-1}
ANTES=${ANTES:-}
CHAVE=chave-de-bancada

cmake -S "$RAIZ" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVENDRILL_SHELL=ON \
      -DVENDRILL_TESTS=OFF -DVENDRILL_BENCH=ON >/dev/null
cmake --build "$BUILD" --target vendrill vendrill-portal bench_proxy_atraso >/dev/null

TRAB=$(mktemp -d /tmp/vendrill-sync-XXXXXX)
PIDS=()
limpa() {
    for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
    [ -n "${GUARDA:-}" ] || rm -rf "$TRAB"
}
trap limpa EXIT

ARVORE=$TRAB/arvore
python3 "$RAIZ/bench/gera_arvore.py" "$ARVORE" "$N" 20240715 "$TAMANHO" > "$TRAB/pastas.txt"
ARQUIVOS=$(find "$ARVORE" -name '*.xml' | wc -l)
BYTES=$(find "$ARVORE" -name '*.xml' -printf '%s\n' | awk '{s += $1} END {print s}')

"$BUILD/tools/portal/vendrill-portal" --key "$CHAVE" --port 0 --dir "$TRAB/recebido" > "$TRAB/portal.out" &
PIDS+=($!)
for _ in $(seq 50); do grep -q 127.0.0.1 "$TRAB/portal.out" 2>/dev/null && break; sleep 0.1; done
PORTAL=$(sed -n 's|.*http://127.0.0.1:\([0-9]*\)/.*|\1|p' "$TRAB/portal.out")
"$BUILD/bench/bench_proxy_atraso" "$TRAB/proxy" "$PORTAL" "$ATRASO_MS" &
PIDS+=($!)
for _ in $(seq 50); do [ -s "$TRAB/proxy" ] && break; sleep 0.1; done
URL=http://127.0.0.1:$(cat "$TRAB/proxy")/

# The route of each folder setting the generator writes.
declare -A ROTA=(
    [nfenfce_upload_xml_1]=api/docs/nfenfce/upload [nfenfce_upload_xml_2]=api/docs/nfenfce/upload
    [cte_upload_xml]=api/docs/cte/upload [events_upload_nfenfce_xml_1]=api/docs/eventos/nfenfce/upload
    [nfse_upload_xml]=api/docs/nfse/upload [status_upload_xml]=api/docs/status/upload
)
# The same forms the agent posts: the key, then the file with the agent's content type.
# "next" only between transfers: an empty last one is an error that, in parallel mode,
# aborts the transfers under way.
while read -r chave pasta; do
    find "$pasta" -name '*.xml' | sort | while read -r arq; do
        printf 'url = "%s%s"\noutput = "/dev/null"\nform = "key=%s"\n' "$URL" "${ROTA[$chave]}" "$CHAVE"
        printf 'form = "file=@%s;type=application/vnd.embarcadero.firedac+xml"\n' "$arq"
    done
done < "$TRAB/pastas.txt" | awk 'NR > 1 && /^url = / {print "next"} {print}' > "$TRAB/curl.conf"

# The agent's single-copy guard is one lock file per user; when this user may have a mount
# namespace (root may), each agent here gets a private file in its place, so that an agent
# already running for the same user neither stops the runs nor is stopped by them.
TRAVA=$(getent passwd "$(id -u)" | cut -d: -f6)/.local/state/vendrill/vendrill.lock
if unshare -m --propagation private true 2>/dev/null; then
    mkdir -p "$(dirname "$TRAVA")" && chmod 700 "$(dirname "$TRAVA")" && touch "$TRAVA"
    : > "$TRAB/trava"
else
    TRAVA=
fi

recebidos() { [ -f "$TRAB/recebido/recebidos.jsonl" ] && wc -l < "$TRAB/recebido/recebidos.jsonl" || echo 0; }
# Runs a command as one measured process; appends "seconds peak_kb delivered" to $TRAB/$1.
medir() {
    local nome=$1; shift
    local antes t0 t1
    antes=$(recebidos)
    t0=$(agora)
    /usr/bin/time -v "$@" > "$TRAB/$nome.out" 2> "$TRAB/$nome.time" || true
    t1=$(agora)
    echo "$(echo "($t1 - $t0) / 1000000000" | bc -l) $(pico_kb "$TRAB/$nome.time") $(( $(recebidos) - antes ))" >> "$TRAB/$nome"
    awk -v n="$nome" 'END {printf "%-10s %8.2f s   pico %d KiB   %d entregues\n", n, $1, $2, $3}' "$TRAB/$nome"
}
# A fresh agent: its own folder, settings and store, and its own single-copy guard.
agente() {
    local nome=$1 exe=$2 simultaneos=$3
    local app=$TRAB/app-$nome-$RANDOM
    mkdir -p "$app/run"
    cp "$exe" "$app/vendrill"
    ini_bancada "$app" "$URL" "$CHAVE" "$TRAB/pastas.txt" '[config]' "uploads_simultaneos=$simultaneos"
    local cmd=("$app/vendrill" --once)
    if [ -n "$TRAVA" ]; then
        cmd=(unshare -m --propagation private sh -c 'mount --bind "$0" "$1" && shift && exec "$@"'
             "$TRAB/trava" "$TRAVA" "${cmd[@]}")
    fi
    # (Older builds kept the guard under XDG_RUNTIME_DIR.)
    XDG_RUNTIME_DIR=$app/run QT_QPA_PLATFORM=offscreen medir "$nome" "${cmd[@]}"
    rm -rf "$app"
}

# Everything read once, so that no run pays for the disk alone.
find "$ARVORE" -name '*.xml' -exec cat {} + > /dev/null
echo "arvore: $ARQUIVOS arquivos, $(echo "scale=1; $BYTES / 1048576" | bc) MiB; atraso $ATRASO_MS ms por sentido; $RODADAS rodada(s)"
for r in $(seq "$RODADAS"); do
    echo "--- rodada $r"
    medir curl_seq curl -s -K "$TRAB/curl.conf"
    agente agente_1 "$BUILD/src/shell/vendrill" 1
    medir curl_par curl -s --no-progress-meter --parallel --parallel-max "$PARALELO" -K "$TRAB/curl.conf"
    agente agente_p "$BUILD/src/shell/vendrill" "$PARALELO"
    if [ -n "$ANTES" ]; then agente antes "$ANTES" 1; fi
done

linha() {
    local rotulo=$1 nome=$2 ref=${3:-}
    local s pico falta razao=""
    s=$(awk '{print $1}' "$TRAB/$nome" | mediana)
    pico=$(awk '{print $2}' "$TRAB/$nome" | sort -g | tail -1)
    falta=$(awk -v n="$ARQUIVOS" '$3 != n {print "  ENTREGA INCOMPLETA: " $3 " de " n}' "$TRAB/$nome" | head -1)
    [ -n "$ref" ] && razao=$(printf '   %.2fx de %s' "$(echo "$s / $(awk '{print $1}' "$TRAB/$ref" | mediana)" | bc -l)" "$ref")
    printf '%-34s %8.2f s %8.0f arq/s   pico %7d KiB%s%s\n' "$rotulo" "$s" "$(echo "$ARQUIVOS / $s" | bc -l)" "$pico" "$razao" "$falta"
}
echo "=== $ARQUIVOS arquivos ($TAMANHO KB), HTTP, ida e volta $((2 * ATRASO_MS)) ms (mediana de $RODADAS)"
linha "curl sequencial, keep-alive" curl_seq
linha "agente, uploads_simultaneos=1" agente_1 curl_seq
linha "curl --parallel-max $PARALELO" curl_par
linha "agente, uploads_simultaneos=$PARALELO" agente_p curl_par
if [ -n "$ANTES" ]; then linha "agente ANTES" antes curl_seq; fi
exit 0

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
# Then the same four again over HTTPS (ESQUEMAS="http https", the default; either alone):
# the reference portal behind TLS with a certificate from a throwaway CA made here (openssl),
# the same relay in front of it, so every TLS round trip of a new connection pays the
# distance too. curl is given the CA (--cacert); the agent, which trusts only the system's
# store and has no way to add a CA, runs in a private mount namespace where a folder
# holding only that CA is bind-mounted on /etc/ssl/certs. Each HTTPS run reports the full
# handshakes and the resumed sessions the portal counted for it.
# Times are wall-clock of the whole process (date +%s%N); the agent's peak memory comes
# from /usr/bin/time -v. Every run must deliver every file, or the script says so.
#
#   bench/first-sync.sh                          # 2,000 files of 4-20 KB, 20 ms each way, P=4
#   ATRASO_MS=50 PARALELO=8 bench/first-sync.sh
#   ANTES=/path/to/older/vendrill bench/first-sync.sh
#   N=500 RODADAS=3 BUILD=/path/to/build bench/first-sync.sh   # medians of 3 rounds
#   ESQUEMAS=https SEQUENCIAL=0 RODADAS=5 bench/first-sync.sh   # only curl --parallel and the
#                                              agent with P, in turn: 5 pairs over HTTPS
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
ESQUEMAS=${ESQUEMAS:-http https}
SEQUENCIAL=${SEQUENCIAL:-1}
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

# One reference portal per scheme, each behind its own relay, each storing in its own folder.
# portal_com ESQUEMA: starts them; sets URL and REC (where that portal stores).
portal_com() {
    local esquema=$1 tls=() porta
    REC=$TRAB/recebido-$esquema
    if [ "$esquema" = https ]; then
        tls=(--tls-certificado "$TRAB/ac/servidor.pem" --tls-chave "$TRAB/ac/servidor-chave.pem")
    fi
    "$BUILD/tools/portal/vendrill-portal" --key "$CHAVE" --port 0 --dir "$REC" "${tls[@]}" > "$TRAB/portal-$esquema.out" &
    PIDS+=($!)
    for _ in $(seq 50); do grep -q 127.0.0.1 "$TRAB/portal-$esquema.out" 2>/dev/null && break; sleep 0.1; done
    porta=$(sed -n 's|.*https*://127.0.0.1:\([0-9]*\)/.*|\1|p' "$TRAB/portal-$esquema.out")
    "$BUILD/bench/bench_proxy_atraso" "$TRAB/proxy-$esquema" "$porta" "$ATRASO_MS" &
    PIDS+=($!)
    for _ in $(seq 50); do [ -s "$TRAB/proxy-$esquema" ] && break; sleep 0.1; done
    URL=$esquema://127.0.0.1:$(cat "$TRAB/proxy-$esquema")/
}

# A throwaway CA and the portal's certificate for 127.0.0.1, and a folder laid out as
# /etc/ssl/certs holding only the CA (the bundle libcurl reads, and its hashed name).
if [[ " $ESQUEMAS " == *" https "* ]]; then
    mkdir -p "$TRAB/ac/confianca"
    (
        cd "$TRAB/ac"
        openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=AC de bancada" -keyout ac-chave.pem -out ac.pem \
            -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
        openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout servidor-chave.pem -out servidor.csr 2>/dev/null
        printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=critical,CA:FALSE\nextendedKeyUsage=serverAuth\n' > ext
        openssl x509 -req -in servidor.csr -CA ac.pem -CAkey ac-chave.pem -CAcreateserial -days 2 -extfile ext \
            -out servidor.pem 2>/dev/null
        cp ac.pem confianca/ca-certificates.crt
        ln -s ca-certificates.crt "confianca/$(openssl x509 -hash -noout -in ac.pem).0"
    )
fi

# The route of each folder setting the generator writes.
declare -A ROTA=(
    [nfenfce_upload_xml_1]=api/docs/nfenfce/upload [nfenfce_upload_xml_2]=api/docs/nfenfce/upload
    [cte_upload_xml]=api/docs/cte/upload [events_upload_nfenfce_xml_1]=api/docs/eventos/nfenfce/upload
    [nfse_upload_xml]=api/docs/nfse/upload [status_upload_xml]=api/docs/status/upload
)
# The same forms the agent posts: the key, then the file with the agent's content type.
# "next" only between transfers: an empty last one is an error that, in parallel mode,
# aborts the transfers under way; "next" also resets every per-transfer option, so over
# HTTPS each transfer names the CA (--cacert) itself. curl_conf URL OUT.
curl_conf() {
    local ca=""
    [ "${1%%:*}" = http ] || ca="cacert = \"$TRAB/ac/ac.pem\""
    while read -r chave pasta; do
        find "$pasta" -name '*.xml' | sort | while read -r arq; do
            printf 'url = "%s%s"\noutput = "/dev/null"\nform = "key=%s"\n' "$1" "${ROTA[$chave]}" "$CHAVE"
            [ -z "$ca" ] || printf '%s\n' "$ca"
            printf 'form = "file=@%s;type=application/vnd.embarcadero.firedac+xml"\n' "$arq"
        done
    done < "$TRAB/pastas.txt" | awk 'NR > 1 && /^url = / {print "next"} {print}' > "$2"
}

# The agent's single-copy guard is one lock file per user; when this user may have a mount
# namespace (root may), each agent here gets a private file in its place, so that an agent
# already running for the same user neither stops the runs nor is stopped by them.
TRAVA=$(getent passwd "$(id -u)" | cut -d: -f6)/.local/state/vendrill/vendrill.lock
if unshare -m --propagation private true 2>/dev/null; then
    mkdir -p "$(dirname "$TRAVA")" && chmod 700 "$(dirname "$TRAVA")" && touch "$TRAVA"
    : > "$TRAB/trava"
else
    TRAVA=
    # The HTTPS runs trust the throwaway CA only inside a mount namespace of their own.
    if [[ " $ESQUEMAS " == *" https "* ]]; then
        echo "sem namespace de montagem para este usuario: as rodadas HTTPS ficam de fora (rode como root)" >&2
        ESQUEMAS=$(echo " $ESQUEMAS " | sed 's/ https / /; s/^ *//; s/ *$//')
    fi
fi

recebidos() { [ -f "$REC/recebidos.jsonl" ] && wc -l < "$REC/recebidos.jsonl" || echo 0; }
# The portal's TLS handshakes so far: "full resumed" (0 0 over HTTP).
handshakes() {
    sed -n 's/.*"completos":\([0-9]*\),"retomados":\([0-9]*\).*/\1 \2/p' "$REC/tls.json" 2>/dev/null | grep . || echo "0 0"
}
# Runs a command as one measured process; appends "seconds peak_kb delivered full resumed"
# to $TRAB/$1.
medir() {
    local nome=$1; shift
    local antes t0 t1 hs0 hs1
    antes=$(recebidos)
    read -r -a hs0 <<< "$(handshakes)"
    t0=$(agora)
    /usr/bin/time -v "$@" > "$TRAB/$nome.out" 2> "$TRAB/$nome.time" || true
    t1=$(agora)
    read -r -a hs1 <<< "$(handshakes)"
    echo "$(echo "($t1 - $t0) / 1000000000" | bc -l) $(pico_kb "$TRAB/$nome.time") $(( $(recebidos) - antes ))" \
         "$(( hs1[0] - hs0[0] )) $(( hs1[1] - hs0[1] ))" >> "$TRAB/$nome"
    awk -v n="$nome" 'END {printf "%-16s %8.2f s   pico %d KiB   %d entregues   handshakes %d completos, %d retomados\n", n, $1, $2, $3, $4, $5}' "$TRAB/$nome"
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
    # Over HTTPS the agent trusts the throwaway CA only inside its own mount namespace.
    if [ "${URL%%:*}" = https ]; then
        cmd=(unshare -m --propagation private sh -c 'mount --bind "$0" /etc/ssl/certs && exec "$@"'
             "$TRAB/ac/confianca" "${cmd[@]}")
    fi
    # (Older builds kept the guard under XDG_RUNTIME_DIR.)
    XDG_RUNTIME_DIR=$app/run QT_QPA_PLATFORM=offscreen medir "$nome" "${cmd[@]}"
    rm -rf "$app"
}

# Everything read once, so that no run pays for the disk alone.
find "$ARVORE" -name '*.xml' -exec cat {} + > /dev/null
echo "arvore: $ARQUIVOS arquivos, $(echo "scale=1; $BYTES / 1048576" | bc) MiB; atraso $ATRASO_MS ms por sentido; $RODADAS rodada(s)"
declare -A URLS RECS
for e in $ESQUEMAS; do
    portal_com "$e"
    URLS[$e]=$URL RECS[$e]=$REC
    curl_conf "$URL" "$TRAB/curl-$e.conf"
done
for r in $(seq "$RODADAS"); do
    for e in $ESQUEMAS; do
        echo "--- rodada $r, $e"
        URL=${URLS[$e]} REC=${RECS[$e]}
        if [ "$SEQUENCIAL" = 1 ]; then
            medir "curl_seq_$e" curl -s -K "$TRAB/curl-$e.conf"
            agente "agente_1_$e" "$BUILD/src/shell/vendrill" 1
        fi
        medir "curl_par_$e" curl -s --no-progress-meter --parallel --parallel-max "$PARALELO" -K "$TRAB/curl-$e.conf"
        agente "agente_p_$e" "$BUILD/src/shell/vendrill" "$PARALELO"
        if [ -n "$ANTES" ] && [ "$SEQUENCIAL" = 1 ]; then agente "antes_$e" "$ANTES" 1; fi
    done
done

linha() {
    local rotulo=$1 nome=$2 ref=${3:-}
    local s pico falta razao="" hs=""
    s=$(awk '{print $1}' "$TRAB/$nome" | mediana)
    pico=$(awk '{print $2}' "$TRAB/$nome" | sort -g | tail -1)
    falta=$(awk -v n="$ARQUIVOS" '$3 != n {print "  ENTREGA INCOMPLETA: " $3 " de " n}' "$TRAB/$nome" | head -1)
    [ -n "$ref" ] && razao=$(printf '   %.2fx de %s' "$(echo "$s / $(awk '{print $1}' "$TRAB/$ref" | mediana)" | bc -l)" "$ref")
    [[ "$nome" == *_https ]] && hs=$(awk 'END {printf "   handshakes %d completos, %d retomados", $4, $5}' "$TRAB/$nome")
    printf '%-34s %8.2f s %8.0f arq/s   pico %7d KiB%s%s%s\n' "$rotulo" "$s" "$(echo "$ARQUIVOS / $s" | bc -l)" "$pico" "$razao" "$hs" "$falta"
}
for e in $ESQUEMAS; do
    echo "=== $ARQUIVOS arquivos ($TAMANHO KB), ${e^^}, ida e volta $((2 * ATRASO_MS)) ms (mediana de $RODADAS)"
    if [ "$SEQUENCIAL" = 1 ]; then
        linha "curl sequencial, keep-alive" "curl_seq_$e"
        linha "agente, uploads_simultaneos=1" "agente_1_$e" "curl_seq_$e"
    fi
    linha "curl --parallel-max $PARALELO" "curl_par_$e"
    linha "agente, uploads_simultaneos=$PARALELO" "agente_p_$e" "curl_par_$e"
    if [ -n "$ANTES" ] && [ "$SEQUENCIAL" = 1 ]; then linha "agente ANTES" "antes_$e" "curl_seq_$e"; fi
done
exit 0

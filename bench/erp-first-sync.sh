#!/usr/bin/env bash
# The ERP first sync over N NFC-e rows (default 100,000), each with its motive in a text BLOB:
# ULTIMO_XMOTIVO is null in every row, so the sync's coalesce(ULTIMO_XMOTIVO, XERRO) reads
# XERRO, a BLOB, for every row. Side by side in one run, against the same private Firebird
# server and databases:
#   - ours: `bench_erp_status sync`, the real status sync (TProcessa::ProcessaStatusERP) on a
#     fresh local store, through the agent's own Firebird client: both watched statements
#     (NFC-e, then NF-e), one attachment each; rows fetched in large batches, the next asked for
#     as soon as one arrives; the BLOBs read in waves. It also does what the sync does: every row
#     made into JSON and posted, 200 a batch, to a loopback portal (bench_portal), and each
#     accepted batch recorded in the local SQLite store;
#   - libfbclient: `bench_erp_status base+blob`, the reads the agent's old driver did, through
#     Debian's libfbclient (its C++ interface, linked into this bench only): the same two
#     statements, one attachment each, the same kind of transaction (read-only, read committed,
#     no wait), rows fetched one at a time (fetchNext), and each NFC-e row's BLOB opened, read
#     and closed on its own. Nothing posted, nothing recorded.
# Where ours spends its time, from three more runs: `nosso+blob` (the sync's reads through our
# client, BLOBs included, with no portal and no store), `nosso` (the rows without the BLOBs) and
# `base` (the rows without the BLOBs through libfbclient).
#
# 1. Loopback, N rows: RODADAS rounds, each running all five in turn; ratios pair by pair.
# 2. Through bench_proxy_atraso (ATRASO_MS each way, a new connection held one round trip as a
#    TCP handshake would), between the clients and the Firebird server, over N_ATRASO rows
#    (default 2,000): ours, our reads only, and libfbclient, each through a relay of its own that
#    counts the turns (the client sending after the server has sent: a request that follows an
#    answer), which is the round trip count of a request/answer protocol, plus one round trip
#    for the first request of each connection. The portal stays on loopback: only the ERP is far.
# 3. The same counts over N rows, through a relay with no delay (CONTAGEM=0 skips it).
# 4. With ONDAS=1, what the server pays for the BLOB reads alone (`bench_erp_status ondas`: the
#    ids fetched first, then the BLOBs read in a transaction of their own), by how many bytes
#    each segment read asks for and how many BLOBs are open at once: a wave's opens then its
#    reads (what our client first did, at 64 KB and waves of 512), one at a time as libfbclient
#    reads, and each BLOB's open, read and close chained (what our client does now).
# Times are wall-clock of the whole process (date +%s%N); peak memory from /usr/bin/time -v;
# the server's CPU is read from /proc before and after each run. Every run must read every
# row (and the sync send every row), or the script stops.
#
#   bench/erp-first-sync.sh                         # 100,000 rows, 3 rounds; 2,000 rows at 20 ms
#   N=20000 RODADAS=5 bench/erp-first-sync.sh
#   N_ATRASO=500 ATRASO_MS=50 CONTAGEM=0 bench/erp-first-sync.sh
#   ONDAS=1 bench/erp-first-sync.sh
# VENDRILL_FB_PORT picks the private servers' first port (default 3075; scripts/fbserver takes it
# and the eight after it). SERVIDOR_FB picks the server every run reads from:
#   3.0        Debian 12's 3.0 (Srp, encryption when the client wants it: Arc4 for both sides)
#   4.0        trixie's 4.0 in its defaults (Srp256, encryption required, ChaCha64 first: ours
#              takes ChaCha64; Debian 12's libfbclient, a 3.0 client, can only take Arc4)
#   4.0-arc4   the same 4.0 with Arc4 alone (both sides Arc4)
#   SERVIDOR_FB=4.0 N=20000 bench/erp-first-sync.sh
set -euo pipefail
RAIZ=$(cd "$(dirname "$0")/.." && pwd)
. "$RAIZ/bench/comum.sh"
BUILD=${BUILD:-$RAIZ/build/bench-erp}
N=${N:-100000}
N_ATRASO=${N_ATRASO:-2000}
ATRASO_MS=${ATRASO_MS:-20}
RODADAS=${RODADAS:-3}
CONTAGEM=${CONTAGEM:-1}
ONDAS=${ONDAS:-0}
export VENDRILL_FB_PORT="${VENDRILL_FB_PORT:-3075}"

cmake -S "$RAIZ" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVENDRILL_SHELL=OFF -DVENDRILL_TESTS=OFF \
      -DVENDRILL_BENCH=ON >/dev/null
cmake --build "$BUILD" -j2 --target bench_erp_status bench_portal bench_proxy_atraso >/dev/null
BENCH=$BUILD/bench/erp/bench_erp_status

TRAB=$(mktemp -d /tmp/vendrill-erp-XXXXXX)
FB=$TRAB/fbserver
PIDS=()
limpa() {
    for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
    "$RAIZ/scripts/fbserver" stop "$FB" >/dev/null 2>&1 || true
    [ -n "${GUARDA:-}" ] || rm -rf "$TRAB"
}
trap limpa EXIT
eval "$("$RAIZ/scripts/fbserver" start "$FB")"
SERVIDOR_FB=${SERVIDOR_FB:-3.0}
case "$SERVIDOR_FB" in
    3.0) SERVIDOR=$(cat "$FB/server.pid") ;;
    4.0) VENDRILL_FB_PORT=$VENDRILL_FB4_PORT VENDRILL_FB_DIR=$VENDRILL_FB4_DIR
         SERVIDOR=$(cat "$FB/fb4/server.pid") ;;
    4.0-arc4) VENDRILL_FB_PORT=$VENDRILL_FB4_PORTA_ARC4 VENDRILL_FB_DIR=$VENDRILL_FB4_DIR_ARC4
              SERVIDOR=$(cat "$FB/fb4/arc4/server.pid") ;;
    *) echo "SERVIDOR_FB: 3.0, 4.0 ou 4.0-arc4" >&2; exit 2 ;;
esac
echo "servidor Firebird $SERVIDOR_FB na porta $VENDRILL_FB_PORT"
TICK=$(getconf CLK_TCK)

# cria_erp ROWS FILE: the test ERP; every NFC-e row in a watched situation, its motive only in XERRO.
cria_erp() {
    isql-fb -q <<SQL
SET NAMES UTF8;
CREATE DATABASE '$VENDRILL_FB_HOST/$VENDRILL_FB_PORT:$2' USER 'SYSDBA' PASSWORD '$VENDRILL_FB_SENHA'
  PAGE_SIZE 8192 DEFAULT CHARACTER SET WIN1252;
CREATE TABLE NFCE_MASTER (CODIGO INTEGER NOT NULL PRIMARY KEY, CHAVE VARCHAR(44), SITUACAO VARCHAR(2),
  DATA_EMISSAO DATE, HORA_EMISSAO TIME, ULTIMO_CSTAT INTEGER, ULTIMO_XMOTIVO VARCHAR(255),
  XERRO BLOB SUB_TYPE TEXT, TOTAL NUMERIC(15,2));
CREATE TABLE NFE_MASTER (CODIGO INTEGER NOT NULL PRIMARY KEY, CHAVE VARCHAR(44), SITUACAO CHAR(1),
  DATA_EMISSAO DATE, HORA_EMISSAO TIME, TOTAL NUMERIC(15,2));
COMMIT;
SET TERM ^;
EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN
  WHILE (I < $1) DO BEGIN
    INSERT INTO NFCE_MASTER VALUES (:I, '3524031234567800019065' || LPAD(:I, 22, '0'),
      SUBSTRING('DOR' FROM MOD(:I, 3) + 1 FOR 1), DATEADD(MOD(:I, 28) DAY TO DATE '2024-02-01'),
      TIME '10:20:30', 539, NULL, 'Rejeição: duplicidade de NFC-e com diferença na chave de acesso ' || :I, 10.5);
    I = I + 1;
  END
END^
SET TERM ;^
COMMIT;
SQL
}
t0=$(agora)
BANCO=$VENDRILL_FB_DIR/erp-$N.fdb
cria_erp "$N" "$BANCO"
BANCO_ATRASO=$BANCO
if [ "$N_ATRASO" != "$N" ]; then
    BANCO_ATRASO=$VENDRILL_FB_DIR/erp-$N_ATRASO.fdb
    cria_erp "$N_ATRASO" "$BANCO_ATRASO"
fi
printf 'ERPs de teste (%s e %s NFC-e, todas com o motivo em BLOB) criados em %.1f s\n' "$N" "$N_ATRASO" \
    "$(echo "($(agora) - $t0) / 1000000000" | bc -l)"

"$BUILD/bench/bench_portal" "$TRAB/portal.porta" > /dev/null 2>&1 &
PIDS+=($!)
for _ in $(seq 100); do [ -s "$TRAB/portal.porta" ] && break; sleep 0.05; done
URL="http://127.0.0.1:$(cat "$TRAB/portal.porta")/"

cpu_servidor() { awk '{print $14 + $15}' "/proc/$SERVIDOR/stat"; }

# medir NAME ROWS COMMAND...: one run as its own process; appends "seconds peak_kb server_cpu_s"
# to $TRAB/NAME. Stops the script unless the run read ROWS rows (and the sync sent them all).
medir() {
    local nome=$1 linhas=$2; shift 2
    local t0 t1 c0 c1
    c0=$(cpu_servidor)
    t0=$(agora)
    /usr/bin/time -v "$@" > "$TRAB/$nome.out" 2> "$TRAB/$nome.time" || true
    t1=$(agora)
    c1=$(cpu_servidor)
    if ! grep -Eq "(STATUS DO ERP: $linhas situacao\(oes\) enviada|: $linhas linhas de Q1\+Q2|: $linhas BLOBs lidos)" "$TRAB/$nome.out"; then
        echo "$nome: a execucao nao leu as $linhas linhas:" >&2
        cat "$TRAB/$nome.out" >&2
        grep -v '^\s' "$TRAB/$nome.time" >&2 || true
        exit 1
    fi
    echo "$(echo "($t1 - $t0) / 1000000000" | bc -l) $(pico_kb "$TRAB/$nome.time") $(echo "($c1 - $c0) / $TICK" | bc -l)" \
        >> "$TRAB/$nome"
    awk -v n="$nome" 'END {printf "  %-26s %8.2f s   pico %6d KiB   CPU do servidor %6.2f s\n", n, $1, $2, $3}' "$TRAB/$nome"
    # Each sync starts from an empty local store: a first sync sends every row.
    rm -rf "$TRAB/agente"
}

# pelo_rele NAME ROWS DELAY_MS COMMAND...: medir, through a relay of its own that counts the turns
# into $TRAB/NAME.voltas.
pelo_rele() {
    local nome=$1 linhas=$2 atraso=$3; shift 3
    rm -f "$TRAB/rele.porta"
    "$BUILD/bench/bench_proxy_atraso" "$TRAB/rele.porta" "$VENDRILL_FB_PORT" "$atraso" "$TRAB/$nome.voltas" "$TRAB/$nome.traco" &
    local rele=$!
    for _ in $(seq 100); do [ -s "$TRAB/rele.porta" ] && break; sleep 0.05; done
    VENDRILL_FB_PORT=$(cat "$TRAB/rele.porta") medir "$nome" "$linhas" "$@"
    kill -TERM "$rele"
    wait "$rele" || true
    awk '{v[$1] = $2} END {printf "  %-26s %d conexoes, %d voltas\n", "", v["conexoes"], v["voltas"]}' "$TRAB/$nome.voltas"
}

echo "== 1. loopback, $N linhas, $RODADAS rodada(s)"
for r in $(seq "$RODADAS"); do
    echo "--- rodada $r"
    medir nosso "$N" "$BENCH" sync "$TRAB/agente" "$URL" "$BANCO"
    medir libfbclient "$N" "$BENCH" base+blob "$BANCO"
    medir nosso_leitura "$N" "$BENCH" nosso+blob "$TRAB/agente" "$BANCO"
    medir nosso_linhas "$N" "$BENCH" nosso "$TRAB/agente" "$BANCO"
    medir libfbclient_linhas "$N" "$BENCH" base "$BANCO"
done

echo "== 2. pelo rele, $ATRASO_MS ms por sentido, $N_ATRASO linhas"
pelo_rele atraso_nosso "$N_ATRASO" "$ATRASO_MS" "$BENCH" sync "$TRAB/agente" "$URL" "$BANCO_ATRASO"
pelo_rele atraso_nosso_leitura "$N_ATRASO" "$ATRASO_MS" "$BENCH" nosso+blob "$TRAB/agente" "$BANCO_ATRASO"
pelo_rele atraso_libfbclient "$N_ATRASO" "$ATRASO_MS" "$BENCH" base+blob "$BANCO_ATRASO"

if [ "$CONTAGEM" = 1 ]; then
    echo "== 3. voltas sobre $N linhas, rele sem atraso"
    pelo_rele conta_nosso "$N" 0 "$BENCH" sync "$TRAB/agente" "$URL" "$BANCO"
    pelo_rele conta_libfbclient "$N" 0 "$BENCH" base+blob "$BANCO"
fi

# The segment size and wave of each BLOB-only run: what our client first asked (64 KB, waves up
# to 512), then less of each; one at a time, each request waiting, as libfbclient reads; and each
# BLOB's open, read and close chained on the last object's handle, a wave in one round trip.
ONDAS_CASOS=("65535 512" "16384 512" "65535 64" "16384 128" "16384 64" "16384 32" "16384 1 espera"
             "16384 512 encadeado")
if [ "$ONDAS" = 1 ]; then
    echo "== 4. so os BLOBs, $N linhas"
    for caso in "${ONDAS_CASOS[@]}"; do
        # shellcheck disable=SC2086
        medir "ondas_${caso// /_}" "$N" "$BENCH" ondas "$BANCO" $caso
    done
fi

mediana_de() { awk -v c="$2" '{print $c}' "$TRAB/$1" | mediana; }
# The ratio of A to B, run by run (the runs of one round were made side by side): median (min-max).
razao() {
    paste -d' ' <(awk '{print $1}' "$TRAB/$1") <(awk '{print $1}' "$TRAB/$2") |
        awk '{print $1 / $2}' | sort -g |
        awk '{v[NR] = $1} END {m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
                               printf "%.2f (%.2f-%.2f)", m, v[1], v[NR]}'
}
linha() {
    printf '%-56s %8.2f s   pico %6.1f MiB   CPU do servidor %6.2f s\n' "$1" "$(mediana_de "$2" 1)" \
        "$(echo "$(mediana_de "$2" 2) / 1024" | bc -l)" "$(mediana_de "$2" 3)"
}
voltas() {
    awk -v r="$1" -v n="$3" -v t="$(awk '{print $1}' "$TRAB/$2" | tail -1)" '{v[$1] = $2}
        END {printf "%-56s %8.2f s   %d conexoes   %7d voltas   %8.1f voltas por 1.000 linhas\n",
             r, t, v["conexoes"], v["voltas"], 1000 * v["voltas"] / n}' "$TRAB/$2.voltas"
}

echo
echo "=== $N NFC-e com o motivo em BLOB, loopback (mediana de $RODADAS)"
linha "nosso: sincronizacao de status (leitura+portal+base)" nosso
linha "libfbclient: as mesmas leituras, BLOB a BLOB" libfbclient
echo "nosso / libfbclient, rodada a rodada: $(razao nosso libfbclient)   (meta <= 1.0)"
linha "nosso cliente, so as leituras (com os BLOBs)" nosso_leitura
linha "nosso cliente, so as linhas (sem os BLOBs)" nosso_linhas
linha "libfbclient, so as linhas (sem os BLOBs)" libfbclient_linhas
echo
echo "=== $N_ATRASO NFC-e, rele com $ATRASO_MS ms por sentido (ida e volta $((2 * ATRASO_MS)) ms)"
voltas "nosso: sincronizacao de status" atraso_nosso "$N_ATRASO"
voltas "nosso cliente, so as leituras" atraso_nosso_leitura "$N_ATRASO"
voltas "libfbclient: as mesmas leituras" atraso_libfbclient "$N_ATRASO"
echo "nosso / libfbclient: $(razao atraso_nosso atraso_libfbclient)   (meta <= 0.1)"
if [ "$CONTAGEM" = 1 ]; then
    echo
    echo "=== voltas sobre $N NFC-e, rele sem atraso (tempos nao comparaveis)"
    voltas "nosso: sincronizacao de status" conta_nosso "$N"
    voltas "libfbclient: as mesmas leituras" conta_libfbclient "$N"
fi
if [ "$ONDAS" = 1 ]; then
    echo
    echo "=== so os BLOBs de $N NFC-e (processo inteiro, os ids buscados antes), por pedido de segmento e onda"
    for caso in "${ONDAS_CASOS[@]}"; do
        read -r seg onda forma <<< "$caso"
        case "$forma" in
            espera) forma=", cada pedido esperando" ;;
            encadeado) forma=", abrir+ler+fechar encadeados" ;;
        esac
        linha "segmento $seg, onda $onda$forma" "ondas_${caso// /_}"
    done
fi
exit 0

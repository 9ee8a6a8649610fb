#!/usr/bin/env bash
# What a portal that takes the uploads and never answers them costs one cycle: the reference
# portal with --calar-apos 0 (the key check is answered, every upload held), N new files,
# and `vendrill --once` timed from start to exit, with the uploads that reached the portal
# and the "Falha HTTP" lines of its log.
#
#   bench/silent-portal.sh [FILES]                 the tree's build (default 12 files)
#   AGENTE=path/to/vendrill bench/silent-portal.sh another build, e.g. an older one
#
# Real timeouts: each held upload costs the response timeout (120 s). Needs root for the
# private single-copy lock (a mount namespace), as bench/first-sync.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/comum.sh
ARQUIVOS=${1:-12}
AGENTE=${AGENTE:-build/release/src/shell/vendrill}
PORTAL=${PORTAL:-build/release/tools/portal/vendrill-portal}
[ -x "$AGENTE" ] && [ -x "$PORTAL" ] || { echo "build first: scripts/build release" >&2; exit 1; }
CHAVE=chave-bancada-silencio
TRAB=$(mktemp -d)
trap 'kill "$PID_PORTAL" 2>/dev/null || true; wait "$PID_PORTAL" 2>/dev/null || true; rm -rf "$TRAB"' EXIT

"$PORTAL" --key "$CHAVE" --port 0 --dir "$TRAB/recebido" --calar-apos 0 > "$TRAB/portal.out" 2>&1 &
PID_PORTAL=$!
for _ in $(seq 100); do grep -q '127.0.0.1:[0-9]' "$TRAB/portal.out" && break; sleep 0.1; done
PORTA=$(grep -o '127.0.0.1:[0-9]*' "$TRAB/portal.out" | head -1 | cut -d: -f2)

mkdir -p "$TRAB/xml" "$TRAB/app/run"
for i in $(seq "$ARQUIVOS"); do
    printf '<?xml version="1.0"?><nota><id>silencio-%d</id></nota>\n' "$i" > "$TRAB/xml/$i-nfe.xml"
done
echo "nfenfce_upload_xml_1 $TRAB/xml" > "$TRAB/pastas.txt"
cp "$AGENTE" "$TRAB/app/vendrill"
ini_bancada "$TRAB/app" "http://127.0.0.1:$PORTA/" "$CHAVE" "$TRAB/pastas.txt"

TRAVA=$(getent passwd "$(id -u)" | cut -d: -f6)/.local/state/vendrill/vendrill.lock
mkdir -p "$(dirname "$TRAVA")" && touch "$TRAVA" && : > "$TRAB/trava"
t0=$(agora)
codigo=0
XDG_RUNTIME_DIR=$TRAB/app/run unshare -m --propagation private sh -c 'mount --bind "$0" "$1" && shift && exec "$@"' \
    "$TRAB/trava" "$TRAVA" "$TRAB/app/vendrill" --once > "$TRAB/agente.out" 2>&1 || codigo=$?
t1=$(agora)
falhas=$(cat "$TRAB"/app/LOG/*.txt 2>/dev/null | grep -c 'Falha HTTP em' || true)
echo "$ARQUIVOS arquivos, portal que nao responde aos envios: $(echo "scale=1; ($t1 - $t0) / 1000000000" | bc) s," \
     "codigo $codigo, $falhas linhas \"Falha HTTP em\""

#!/usr/bin/env bash
# The status sync over an ERP holding N NFC-e rows in watched situations (default 100,000):
# first run (every row sent), second run (nothing changed), and a baseline that only
# fetches the rows of the two watched reads through the same Firebird client.
# Each run is its own process; wall time and peak RSS are printed by the runs themselves.
# Usage: bench/erp-status.sh [N]      (VENDRILL_FB_PORT picks the private server's port)
set -euo pipefail
cd "$(dirname "$0")/.."
N="${1:-100000}"
B=build/bench-erp
cmake -S . -B "$B" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVENDRILL_SHELL=OFF -DVENDRILL_TESTS=OFF \
  -DVENDRILL_BENCH=ON >/dev/null
cmake --build "$B" -j2 --target bench_erp_status bench_portal >/dev/null

export VENDRILL_FB_PORT="${VENDRILL_FB_PORT:-3063}"
fb="$(pwd)/$B/fbserver"
eval "$(VENDRILL_FB_SO_PRINCIPAL=1 scripts/fbserver start "$fb")"   # the main 3.0 server alone
app="$(mktemp -d)"
portal_pid=""
cleanup() {
  [ -n "$portal_pid" ] && kill "$portal_pid" 2>/dev/null || true
  scripts/fbserver stop "$fb" || true
  rm -rf "$app"
}
trap cleanup EXIT

db="$VENDRILL_FB_DIR/bench-erp.fdb"
t0=$(date +%s.%N)
isql-fb -q <<SQL
SET NAMES UTF8;
CREATE DATABASE '$VENDRILL_FB_HOST/$VENDRILL_FB_PORT:$db' USER 'SYSDBA' PASSWORD '$VENDRILL_FB_SENHA'
  PAGE_SIZE 8192 DEFAULT CHARACTER SET WIN1252;
CREATE TABLE NFCE_MASTER (CODIGO INTEGER NOT NULL PRIMARY KEY, CHAVE VARCHAR(44), SITUACAO VARCHAR(2),
  DATA_EMISSAO DATE, HORA_EMISSAO TIME, ULTIMO_CSTAT INTEGER, ULTIMO_XMOTIVO VARCHAR(255),
  XERRO BLOB SUB_TYPE TEXT, TOTAL NUMERIC(15,2));
CREATE TABLE NFE_MASTER (CODIGO INTEGER NOT NULL PRIMARY KEY, CHAVE VARCHAR(44), SITUACAO CHAR(1),
  DATA_EMISSAO DATE, HORA_EMISSAO TIME, TOTAL NUMERIC(15,2));
COMMIT;
SET TERM ^;
EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN
  WHILE (I < $N) DO BEGIN
    INSERT INTO NFCE_MASTER VALUES (:I, '3524031234567800019065' || LPAD(:I, 22, '0'),
      SUBSTRING('DOR' FROM MOD(:I, 3) + 1 FOR 1), DATEADD(MOD(:I, 28) DAY TO DATE '2024-02-01'),
      TIME '10:20:30', 100, IIF(MOD(:I, 10) = 0, NULL, 'Autorização concedida'),
      IIF(MOD(:I, 10) = 0, 'Rejeição: falha de comunicação', NULL), 10.5);
    I = I + 1;
  END
END^
SET TERM ;^
COMMIT;
SQL
printf 'ERP de teste com %s NFC-e criado em %.1f s\n' "$N" "$(echo "$(date +%s.%N) - $t0" | bc)"

"$B/bench/bench_portal" "$app/porta" > /dev/null 2>&1 &
portal_pid=$!
for _ in $(seq 100); do [ -s "$app/porta" ] && break; sleep 0.05; done
url="http://127.0.0.1:$(cat "$app/porta")/"

echo "== primeira execucao (tudo enviado)"
"$B/bench/erp/bench_erp_status" sync "$app/agente" "$url" "$db"
echo "== segunda execucao (nada mudou)"
"$B/bench/erp/bench_erp_status" sync "$app/agente" "$url" "$db"
echo "== base: so buscar as linhas de Q1 e Q2"
"$B/bench/erp/bench_erp_status" base "$db"
echo "== base: buscar as linhas e ler o BLOB do motivo de cada NFC-e"
"$B/bench/erp/bench_erp_status" base+blob "$db"

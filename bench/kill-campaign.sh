#!/usr/bin/env bash
# The kill campaign, run whole: `vendrill --once` started over and over over a tree and an ERP
# that change between runs, against the reference portal answering each upload after 15 ms,
# each run killed at a random moment of its cycle; then one clean cycle, and a second that must
# send nothing. It prints, against what the portal stored: lost contents and ERP situations,
# phantoms (recorded as sent, never accepted), repeats (accepted more than once; the bound is
# the uploads in flight, per kill), bad integrity checks of the store, log lines torn or glued,
# litter left in the document folders, and where in the cycle the kills landed.
#
#   bench/kill-campaign.sh [KILLS]            Linux, SIGKILL (default 200)
#   bench/kill-campaign.sh --windows [KILLS]  the cross build under Wine, TerminateProcess (default 50)
#
# SEED picks another campaign (VENDRILL_CAMPANHA_SEMENTE). The short form of the same campaign
# runs in scripts/test. Needs root (the test makes a private single-copy lock with a mount).
set -euo pipefail
cd "$(dirname "$0")/.."
windows=0
if [ "${1:-}" = "--windows" ]; then windows=1; shift; fi
mortes=${1:-$([ "$windows" = 1 ] && echo 50 || echo 200)}
export VENDRILL_CAMPANHA_MORTES=$mortes
export VENDRILL_CAMPANHA_SEMENTE=${SEED:-20261217}
relatorio=$(mktemp)
export VENDRILL_CAMPANHA_RELATORIO=$relatorio

if [ "$windows" = 1 ]; then
  scripts/build --windows >/dev/null
  dir=build/windows
  . scripts/wine-comum
  wine_ambiente "$(pwd)/$dir/wineprefix"
  wine_prefixo
  exe=(wine "$dir/tests/test_e2e_servidor.exe")
  # Wine hands the environment to the Windows process; the report path must be a Windows one.
  export VENDRILL_CAMPANHA_RELATORIO="Z:$relatorio"
else
  scripts/build release >/dev/null
  dir=build/release
  exe=("$dir/tests/test_e2e_servidor")
fi
fbdir="$(pwd)/$dir/fbserver-campanha"
eval "$(VENDRILL_FB_SO_PRINCIPAL=1 VENDRILL_FB_PORT=${VENDRILL_FB_PORT:-3097} scripts/fbserver start "$fbdir")"
trap 'scripts/fbserver stop "$fbdir" || true; rm -f "$relatorio"' EXIT

inicio=$(date +%s)
status=0
"${exe[@]}" --gtest_filter='CampanhaMorte.*' > "$dir/campanha.log" 2>&1 || status=$?
echo "kill campaign: $mortes kills, seed $VENDRILL_CAMPANHA_SEMENTE, $(( $(date +%s) - inicio )) s ($( [ "$windows" = 1 ] && echo "Wine, TerminateProcess" || echo "Linux, SIGKILL"))"
cat "$relatorio" 2>/dev/null || tail -40 "$dir/campanha.log"
grep -E '^\[  (PASSED|FAILED) ' "$dir/campanha.log" || true
exit "$status"

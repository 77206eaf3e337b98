#!/usr/bin/env bash
# The start-up cost of pictwin-scan: CPU time (perf stat task-clock) of `--help` and of a scan of
# an empty folder (with the default cache), median of RUNS runs each, with a settings store and
# cache of its own.
#   bench/startup.sh [PICTWIN_SCAN] [RUNS]
set -euo pipefail
exe=${1:-build/tools/pictwin-scan/pictwin-scan}
runs=${2:-10}
command -v perf >/dev/null || { echo "startup.sh: needs perf (linux-perf)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/empty"
export HOME=$work/home SORVELIN_CONFIG_HOME=$work/home/config

median() {
  local label=$1
  shift
  for _ in $(seq "$runs"); do
    perf stat -x, -e task-clock "$@" 2>&1 >/dev/null | awk -F, '/task-clock/ {print $1}'
  done | sort -n | awk -v label="$label" '
    { v[NR] = $1 }
    END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
          printf "%-12s median %6.2f ms  min %6.2f  max %6.2f  (%d runs)\n", label, m, v[1], v[NR], NR }'
}

median "--help" "$exe" --help
median "empty scan" "$exe" "$work/empty"

#!/usr/bin/env bash
# What a run of each shipped example costs on one thread: the whole engine
# process's CPU time (user + system) and peak resident memory, the median of
# RUNS runs (3 by default), each into a fresh folder. The table of
# docs/model.md ("What a run costs"):
#
#   bench/example_costs.sh [RUNS] [ENGINE]
#
# ENGINE defaults to build/release/KESTRANCOM. Run it on a quiet machine, or
# pinned (taskset -c 2 bench/example_costs.sh), for figures that compare.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs=${1:-3}
engine=$(realpath "${2:-$root/build/release/KESTRANCOM}")
work=$(mktemp -d /tmp/example-costs.XXXXXX)
trap 'rm -rf "$work"' EXIT
median() { sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
printf '| %-28s | %8s | %11s |\n|---|---|---|\n' example CPU "peak memory"
for ex in diode_gaas diode_gaas_scattering diode_si_scattering barrier_schrodinger graphene_dirac; do
  : > "$work/cpu"
  : > "$work/mem"
  for ((r = 1; r <= runs; r++)); do
    d="$work/$ex.$r/"
    mkdir -p "$d"
    (cd "$d" && KESTRAN_THREADS=1 OMP_NUM_THREADS=1 /usr/bin/time -f "%U %S %M" -o "${d}time" \
      "$engine" "$root/examples/$ex.txt" "$d" > "${d}log.txt" 2>&1) ||
      { echo "example_costs: $ex failed: $(tail -1 "${d}log.txt")" >&2; exit 1; }
    read -r user sys kib < "${d}time"
    echo "$user + $sys" | bc -l >> "$work/cpu"
    echo "$kib / 1024" | bc -l >> "$work/mem"
  done
  printf '| %-28s | %6.2f s | %8.0f MB |\n' "\`$ex.txt\`" "$(median < "$work/cpu")" "$(median < "$work/mem")"
done

#!/usr/bin/env bash
# Writes a 3-D version of examples/diode_gaas.txt to standard output, for a
# run of the Poisson solves on tens of thousands of unknowns: the 30 nm x
# 30 nm cross-section meshed in C x C cells (C = 30: 1 nm cells), the n+
# regions and the channel in X times as many cells along x, and the
# zero-field walls and the contacts' rim one cell (30/C nm) thick.
#
#   bench/diode_3d_project.sh 30 1 > diode_3d.txt    # 42,284 unknowns
#   /usr/bin/time -v build/release/KESTRANCOM diode_3d.txt out3d/
set -euo pipefail
c=${1:-30}
x=${2:-1}
here=$(cd "$(dirname "$0")/.." && pwd)
awk -v c="$c" -v x="$x" '
  # A volume: its name, then its cells along x, y and z, its material name
  # and number, its origin and its size (units of 0.1 nm). CR LF line ends.
  function set(n, o, s) { counts = n; origin = o; size = s; left = 5 }
  { line = $0; sub(/\r$/, "", line) }
  left == 5 { print counts "\r"; left--; next }
  left == 2 { print origin "\r"; left--; next }
  left == 1 { print size "\r"; left--; next }
  left > 0 { left--; print; next }
  {
    h = 300 / c; lo = 300 - h; w = 300 + 2 * h
    if (line == "SOURCE") set("1 " c + 2 " " c + 2, "0 " lo " " lo, "100 " w " " w)
    if (line == "DRAIN") set("1 " c + 2 " " c + 2, "1900 " lo " " lo, "100 " w " " w)
    if (line == "NPLUS_L") set(10 * x " " c " " c, "100 300 300", "400 300 300")
    if (line == "N_CHANNEL") set(25 * x " " c " " c, "500 300 300", "1000 300 300")
    if (line == "NPLUS_R") set(10 * x " " c " " c, "1500 300 300", "400 300 300")
    if (line == "WALL_YLO") set(45 * x " 1 " c + 2, "100 " lo " " lo, "1800 " h " " w)
    if (line == "WALL_YHI") set(45 * x " 1 " c + 2, "100 600 " lo, "1800 " h " " w)
    if (line == "WALL_ZLO") set(45 * x " " c " 1", "100 300 " lo, "1800 300 " h)
    if (line == "WALL_ZHI") set(45 * x " " c " 1", "100 300 600", "1800 300 " h)
    print
  }
' "$here/examples/diode_gaas.txt"

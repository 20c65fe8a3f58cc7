#!/usr/bin/env bash
# Writes to standard output a shipped diode (diode_gaas_scattering.txt by
# default) with its cross-section made larger: every volume's y sizes and
# origins times FY, z times FZ (cells, materials, biases and every result
# switch as shipped), and particle_slots set to SLOTS. With CY above 1 the
# channel (the volumes between the two y walls) has CY cells across y, and
# the y walls are one such cell thick, so that the contacts, which span the
# walls too, keep cells of one size (CY + 2 across y). The devices of
# kestran_device_bench:
#
#   bench/diode_section_project.sh diode_gaas_scattering 2 4 1 4000    # GaAs x8
#   bench/diode_section_project.sh diode_gaas_scattering 2 4 8 4000    # x8, 8 cells across y
#   bench/diode_section_project.sh diode_gaas_scattering 4 8 1 16000   # GaAs x32
#   bench/diode_section_project.sh diode_gaas_scattering 8 16 1 64000  # GaAs x128
#   bench/diode_section_project.sh diode_si_scattering 4 8 1 16000     # Si x32
set -euo pipefail
example=${1:-diode_gaas_scattering}
fy=${2:-2}
fz=${3:-4}
cy=${4:-1}
slots=${5:-4000}
here=$(cd "$(dirname "$0")/.." && pwd)
awk -v fy="$fy" -v fz="$fz" -v cy="$cy" -v slots="$slots" '
  # A volume: its name, then its cells along x, y and z, its material name
  # and number, its origin and its size (units of 0.1 nm). CR LF line ends.
  { line = $0; cr = sub(/\r$/, "", line) ? "\r" : "" }
  /^particle_slots 1 / { sub(/^particle_slots 1 [0-9]+ /, "particle_slots 1 " slots " "); print; next }
  /^V 1e-10/ { volumes = 1 }
  left == 5 {
    split(line, c, " ")
    if (cy > 1 && kind == "contact") c[2] = cy + 2
    else if (cy > 1 && kind == "channel") c[2] = c[2] * cy
    print c[1] " " c[2] " " c[3] cr; left--; next
  }
  left == 2 || left == 1 {
    split(line, v, " ")
    y = v[2] * fy
    if (cy > 1) {
      h = 300 * fy / cy
      if (kind == "contact") y = left == 2 ? 300 * fy - h : 300 * fy + 2 * h
      if (kind == "ylo") y = left == 2 ? 300 * fy - h : h
      if (kind == "yhi") y = left == 2 ? 600 * fy : h
    }
    print v[1] " " y " " v[3] * fz cr; left--; next
  }
  left > 0 { left--; print; next }
  volumes && line ~ /^(SOURCE|DRAIN|NPLUS_L|N_CHANNEL|NPLUS_R|WALL_YLO|WALL_YHI|WALL_ZLO|WALL_ZHI)$/ {
    left = 5
    kind = line ~ /^(SOURCE|DRAIN)$/ ? "contact" : line == "WALL_YLO" ? "ylo" : line == "WALL_YHI" ? "yhi" : "channel"
  }
  { print }
' "$here/examples/$example.txt"

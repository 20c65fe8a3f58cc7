#!/usr/bin/env bash
# scripts/mean-current against a stand-in engine that writes, for each
# repetition r of the project's `repetitions`, a current file of 300 records
# 1e-14 s apart (the last at 2.99999999e-12 s, as a 3 ps run stamps it) that
# all read r + 1 uA. The means are then known exactly: 1, 2, ... uA.
set -u
root="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/engine" <<'ENGINE'
#!/usr/bin/env bash
reps=$(awk '$1 == "repetitions" { print $3; exit }' "$1")
for r in $(seq 0 "$reps"); do
  awk -v r="$r" 'BEGIN { for (k = 1; k <= 300; k++) printf "%.8e %.8e\n", k * 1e-14 - 1e-22, (r + 1) * 1e-6 }' \
    > "$2CURRENT1OVERL$((1000000 + r)).TXT"
done
ENGINE
chmod +x "$work/engine"
export KESTRANCOM="$work/engine"
mc="$root/scripts/mean-current"
project="$root/examples/diode_gaas_scattering.txt"
failures=0
# expect NAME STATUS PATTERN: the last call ended with STATUS and its output
# (standard output and error together) holds PATTERN.
expect() {
  if [ "$status" -ne "$2" ] || ! grep -q -- "$3" <<< "$output"; then
    echo "FAIL $1: status $status (expected $2), no \"$3\" in:"
    echo "$output" | sed 's/^/    /'
    failures=$((failures + 1))
  fi
}
run() { output=$("$mc" "$@" 2>&1); status=$?; }

# Three repetitions read 1, 2 and 3 uA: the mean 2, spread 1, error 1/sqrt(3).
run -n 3 -o "$work/fresh" "$project"
expect "a fresh folder" 0 "step 0: 2.000 +- 1.000 uA (spread over 3 repetitions; standard error 0.577 uA)"

# A folder that holds an earlier call's five repetitions: its files are not
# this call's, so the call is refused before it runs.
run -n 5 -o "$work/reused" "$project"
expect "the first call into a folder" 0 "spread over 5 repetitions"
run -n 3 -o "$work/reused" "$project"
expect "a reused folder" 2 "holds the current files of an earlier run"

# Windows: one at the last record's stamp holds no record; one just before it
# holds the last record alone.
run -n 2 -f 3e-12 -o "$work/late" "$project"
expect "a window after the last record" 2 "has no record after 3e-12 s"
run -n 2 -f 2.995e-12 -o "$work/last" "$project"
expect "a window of the last record" 0 "repetition 1: 2.000 uA over 1 records"

# One repetition has no spread: no error is printed as 0.
run -n 1 -o "$work/one" "$project"
expect "one repetition" 0 "step 0: 1.000 uA (one repetition: no spread or error can be estimated"

# Names: a bare per-volume name is held by every volume; a material's setting
# by every material; a general setting and a named volume's are one each.
run -n 2 -o "$work/ambiguous" "$project" dc_v1=1
expect "a bare volume setting" 2 "dc_v1 is a setting of 9 volumes or materials (SOURCE, NPLUS_L"
run -n 2 -o "$work/material" "$project" doping=1
expect "a bare material setting" 2 "doping is a setting of"
run -n 2 -o "$work/named" "$project" DRAIN.dc_v1=1 scatt_emax=2
expect "a named volume setting" 0 "with DRAIN.dc_v1=1 scatt_emax=2"

[ "$failures" -eq 0 ] && echo "mean-current: all cases pass"
exit $((failures > 0))

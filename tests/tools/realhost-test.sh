#!/usr/bin/env bash
# A plug-in in a real third-party host: Ardour 7 (and qtractor's and MusE's scanners) through the
# scripts in ../shared/tools/realhost beside the repository.
#   realhost-test.sh REPO_ROOT BRS_HOST PLUGIN.so NAME PARAMS PROGRAMS SETTLE TOLERANCE
# Checks that every scanner finds the plug-in under NAME with PARAMS parameters, that Ardour lists
# PROGRAMS factory programs, and that Ardour and brs-host render the same samples at 48 kHz in
# blocks of 1024 frames: same length, no lag, and from frame SETTLE on no sample differs by more
# than TOLERANCE. Ardour runs the plug-in on silence before the export starts, so a plug-in whose
# first blocks carry a start-up fade shows it only in brs-host's render; SETTLE skips that part.
# Exits 77 (skipped) when the shared scripts are not there.
set -euo pipefail
root=$1 host=$2 plugin=$3 name=$4 params=$5 programs=$6 settle=$7 tolerance=$8

shared=$(cd "$root/.." && pwd)/shared/tools/realhost
if [ ! -f "$shared/ardour-process.sh" ]; then
    echo "SKIPPED: no real-host scripts at $shared"
    exit 77
fi

work=$(mktemp -d -t brs-realhost.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*"
    exit 1
}

echo "== scanners"
bash "$shared/vst-scan.sh" "$plugin" > "$work/scan.txt" 2>&1 || { cat "$work/scan.txt"; fail "a scanner did not find the plug-in"; }
grep -q "<VST2Info [^>]*name=\"$name\"" "$work/scan.txt" || fail "Ardour's scanner did not report '$name'"
grep -q "^VST|$name|2:2|0:0|$params:0|" "$work/scan.txt" || fail "qtractor did not report '$name' with 2 ins, 2 outs, $params parameters"
grep -q "<name>$name</name>" "$work/scan.txt" || fail "MusE did not report '$name'"
grep -q "<ctlInports>$params</ctlInports>" "$work/scan.txt" || fail "MusE did not report $params parameters"

echo "== programs in an Ardour session"
home=$work/home
mkdir -p "$home"
# Ardour ignores its own scan of a file that is not older than the scan (its clock counts whole
# seconds), so a plug-in built just before would now and then not load: scan a copy dated back.
mkdir -p "$work/vst"
scanned=$work/vst/$(basename "$plugin")
cp "$(readlink -f "$plugin")" "$scanned"
touch -d "@$(( $(date +%s) - 10 ))" "$scanned"
HOME=$home LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst-scanner -v -f "$scanned" > "$work/ardour-scan.txt" 2>&1 || { cat "$work/ardour-scan.txt"; fail "Ardour's scanner failed"; }
HOME=$home LXVST_PATH=$work/vst SESS=$work/programs PLUG=$name \
    timeout 120 ardour7-lua "$(dirname "$0")/realhost-programs.lua" > "$work/programs.txt" 2>&1 || true
grep -E '^(plugin|program):' "$work/programs.txt" || true
grep -q "^plugin: $name params: $params\$" "$work/programs.txt" || { cat "$work/programs.txt"; fail "Ardour did not instantiate '$name' with $params parameters"; }
found=$(grep -c '^program: ' "$work/programs.txt" || true)
[ "$found" -eq "$programs" ] || fail "Ardour lists $found programs, expected $programs"

echo "== render: Ardour against brs-host"
sox -R -n -r 48000 -c 2 -b 32 -e float "$work/in.wav" synth 1.5 pluck 196 pluck 247 gain -6
RATE=48000 BLOCK=1024 timeout 180 bash "$shared/ardour-process.sh" "$plugin" "$work/in.wav" "$work/ardour.wav" > "$work/ardour.txt" 2>&1 || { cat "$work/ardour.txt"; fail "Ardour did not render"; }
grep -q "params: $params" "$work/ardour.txt" || { cat "$work/ardour.txt"; fail "Ardour's render session did not show $params parameters"; }
"$host" render "$plugin" "$work/in.wav" "$work/brs.wav" --rate 48000 --block 1024
result=$(python3 "$shared/share/wavcmp.py" "$work/brs.wav" "$work/ardour.wav")
echo "$result"
sox "$work/brs.wav" -t f32 "$work/brs.f32"
sox "$work/ardour.wav" -t f32 "$work/ardour.f32"
python3 - "$result" "$work/brs.f32" "$work/ardour.f32" "$settle" "$tolerance" <<'PY' || fail "Ardour's render differs from brs-host's"
import array, re, sys
fields = dict(re.findall(r"(\w+)=(\S+)", sys.argv[1]))
def samples(path):
    a = array.array("f")
    with open(path, "rb") as f:
        a.frombytes(f.read())
    return a
ours, theirs = samples(sys.argv[2]), samples(sys.argv[3])
settle, tolerance = 2 * int(sys.argv[4]), float(sys.argv[5])
diff = max((abs(x - y) for x, y in zip(ours[settle:], theirs[settle:])), default=0.0)
print(f"stereo samples {len(ours)} and {len(theirs)}; largest difference from frame {settle // 2} on: {diff:.3g}")
sys.exit(0 if fields["best_lag"] == "0" and len(ours) == len(theirs) and diff <= tolerance else 1)
PY
echo "PASS: '$name' in Ardour: $params parameters, $programs programs, same render as brs-host"

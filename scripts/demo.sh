#!/usr/bin/env bash
# Builds QuillfenBRS.so and brs-host (Release), makes a few seconds of a strummed guitar chord and
# renders it through the start program "Tube Maximizer" and four other factory programs into out/,
# renders the same input through the Audio Unit bundle QuillfenBRS.component with au-host and
# through the RTAS plug-in QuillfenBRS-rtas.so with rtas-host (the same block length and rate), says
# whether each equals the VST plug-in's render, then prints what the plug-in reports about itself.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

echo "== build (Release, build/release)"
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DQFB_BUILD_TESTS=OFF -DQFB_BUILD_BENCH=OFF \
    >/dev/null
cmake --build build/release -j "$(nproc)" --target brs-host vst-plugin au-host au-plugin \
    rtas-host rtas-plugin >/dev/null
host=build/release/tools/brs-host/brs-host
plugin=build/release/deliverables/QuillfenBRS.so
auhost=build/release/tools/au-host/au-host
bundle=build/release/deliverables/QuillfenBRS.component
rtas_host=build/release/tools/rtas-host/rtas-host
rtas_plugin=build/release/deliverables/QuillfenBRS-rtas.so

mkdir -p out
input=out/demo-input.wav
echo "== demo input: $input"
# Six plucked strings of an E major chord, strummed over 100 ms, odd strings left, even right.
sox -q -r 44100 -c 6 -n -b 32 -e float -c 2 "$input" \
    synth 4 pluck E2 pluck B2 pluck E3 pluck G#3 pluck B3 pluck E4 \
    delay 0 0.02 0.04 0.06 0.08 0.1 remix 1,3,5 2,4,6 norm -6 fade 0 4 0.5

echo "== renders"
for program in 4 0 3 6 9; do
    name=$("$host" info "$plugin" | sed -n "s/^  $program \(Tube [A-Za-z]*\)$/\1/p")
    file="out/demo-$program-$(echo "$name" | tr 'A-Z ' 'a-z-').wav"
    "$host" render "$plugin" "$input" "$file" --program "$program" >/dev/null
    peak=$(sox "$file" -n stat 2>&1 | sed -n 's/^Maximum amplitude: *//p')
    rms=$(sox "$file" -n stat 2>&1 | sed -n 's/^RMS *amplitude: *//p')
    printf '  %-16s -> %-36s peak %s, RMS %s\n' "$name" "$file" "$peak" "$rms"
done

echo "== the Audio Unit: $auhost validate $bundle"
"$auhost" validate "$bundle" | tail -n 1
au_file=out/demo-4-au.wav
"$auhost" render "$bundle" "$input" "$au_file" >/dev/null
# Both run the same effect from the same start (program 4), so the samples must be the same. The
# samples are compared, not the files: a file's PEAK chunk carries the time it was written.
samples() { sox -V1 -D "$1" -t f32 -; }
if cmp -s <(samples "$au_file") <(samples out/demo-4-tube-maximizer.wav); then
    echo "  $au_file equals the VST render sample for sample"
else
    echo "  $au_file DIFFERS from the VST render"
    exit 1
fi

echo "== RTAS: $rtas_host render $rtas_plugin (start program, blocks of 1024, 44100 Hz)"
# The RTAS plug-in starts with the start program too; both hosts use the same block length and rate.
vst_file=out/demo-vst-1024.wav
rtas_file=out/demo-rtas-1024.wav
"$host" render "$plugin" "$input" "$vst_file" --block 1024 --rate 44100 >/dev/null
"$rtas_host" render "$rtas_plugin" "$input" "$rtas_file" --block 1024 --rate 44100 >/dev/null
if cmp -s <(samples "$vst_file") <(samples "$rtas_file"); then
    echo "  $rtas_file equals $vst_file sample for sample"
else
    echo "  $rtas_file DIFFERS from $vst_file"
    exit 1
fi

echo "== $host info $plugin"
"$host" info "$plugin"

#!/bin/bash
# A cut ".AIS" file given to escort-run is refused naming the file and what is
# wrong with it, with exit 1 and no run.
# Usage: cut_ais.sh <aisc> <escort-run> <data/escort folder> <work folder>
set -u
aisc=$1 run=$2 data=$3 work=$4
rm -rf "$work" && mkdir -p "$work" || exit 1
"$aisc" compile "$data/escort_ai.txt" "$work/whole.ais" || exit 1
size=$(stat -c %s "$work/whole.ais")
for cut in 20 100 $((size / 2)) $((size - 1)); do
    head -c "$cut" "$work/whole.ais" >"$work/cut.ais"
    "$run" --level "$data/level.txt" --ais "$work/cut.ais" --seconds 1 --out "$work/out" 2>"$work/err"
    status=$?
    if [ "$status" -ne 1 ]; then
        echo "cut at $cut: exit $status, not 1"
        exit 1
    fi
    if ! grep -q "^escort-run: $work/cut.ais: \".AIS\" data refused: .* at byte [0-9]*$" "$work/err"; then
        echo "cut at $cut: the message names neither the file nor the place:"
        cat "$work/err"
        exit 1
    fi
done
echo "every cut named with its file"

#!/usr/bin/env bash
# Every data tool that writes files, first run into an empty folder, then run
# again over the files it wrote (each replaced by an old text) with the
# file-size limit at 0, as on a full disk: each must end with exit 1, name a
# file it could not write and the system's reason, keep every old file as it
# was and leave no temporary file beside them.
#
#   writers_full.sh <scratch folder> <source folder> <charactergen> <fontgen>
#                   <framework-data> <anim-tool> <effectsgen> <aisc>
set -u
scratch=$1 source=$2 charactergen=$3 fontgen=$4 frameworkdata=$5 animtool=$6 effectsgen=$7 aisc=$8
skeleton=$source/data/characters/soldier-skeleton.txt
failures=0

# Each case: a name and the command, with OUT standing for its output folder.
cases=(
  "charactergen|$charactergen $skeleton OUT"
  "fontgen|$fontgen --out OUT"
  "framework-data|$frameworkdata --out OUT --text $source/data/wardels/readme.txt"
  "anim-tool clips|$animtool clips $skeleton OUT"
  "effectsgen|$effectsgen OUT OUT"
  "aisc|$aisc compile $source/data/escort/escort_ai.txt OUT/escort.ais"
)
for entry in "${cases[@]}"; do
  name=${entry%%|*} command=${entry#*|}
  out=$scratch/${name// /-}
  rm -rf "$out" && mkdir -p "$out"
  if ! ${command//OUT/$out} >/dev/null 2>"$out.log"; then
    echo "$name: the clean run failed: $(cat "$out.log")"; failures=$((failures + 1)); continue
  fi
  mapfile -t files < <(cd "$out" && find . -type f | sort)
  for f in "${files[@]}"; do printf 'old %s' "$f" >"$out/$f"; done
  # The message comes through a pipe: the limit would cut a file holding it.
  message=$( (trap '' XFSZ; ulimit -f 0; exec ${command//OUT/$out}) 2>&1 >/dev/null)
  code=$?
  if [[ $code != 1 ]]; then
    echo "$name: exit $code under a file-size limit of 0, expected 1: $message"; failures=$((failures + 1))
  fi
  if ! grep -q "File too large" <<<"$message" || ! grep -qE "\.(dff|png|bmp|met|anm|ais)" <<<"$message"; then
    echo "$name: the message names no file or no reason: $message"; failures=$((failures + 1))
  fi
  for f in "${files[@]}"; do
    if [[ $(cat "$out/$f") != "old $f" ]]; then
      echo "$name: $f was changed by the failed run"; failures=$((failures + 1))
    fi
  done
  left=$(cd "$out" && find . -type f -name '.*' | sort)
  if [[ -n $left ]]; then
    echo "$name: temporary files left: $left"; failures=$((failures + 1))
  fi
done
exit $((failures > 0))

#!/usr/bin/env bash
# The layers of the library and the one way their includes point: a folder
# includes its own headers and those of the folders below it, never one
# above it, and nothing from outside the library (tests, tools, bench, fuzz).
#
#   tools/check_layers.sh [TOP]
#
# From the bottom: format, deck, network, hydro, report, control, design.
# Prints each include that points the wrong way as "FILE:LINE: ..." and
# exits 1 when there is one. TOP is the project's top folder (by default the
# one above this script's).
set -uo pipefail
top=${1:-$(cd "$(dirname "$0")/.." && pwd)}
layers=(format deck network hydro report control design)
# Folders of the project that are no part of the library.
outside=" tests tools bench fuzz examples man "

rank() {
  local i
  for i in "${!layers[@]}"; do
    if [ "${layers[$i]}" = "$1" ]; then
      echo "$i"
      return
    fi
  done
  echo -1
}

bad=0 files=0 includes=0
for layer in "${layers[@]}"; do
  own=$(rank "$layer")
  shopt -s nullglob
  sources=("$top/$layer"/*.hpp "$top/$layer"/*.cpp)
  shopt -u nullglob
  if [ ${#sources[@]} -eq 0 ]; then
    echo "$layer/: no sources in $top/$layer"
    bad=$((bad + 1))
    continue
  fi
  for file in "${sources[@]}"; do
    files=$((files + 1))
    name=${file#"$top"/}
    # Each include as LINE:KIND:HEADER, KIND being " or <.
    while IFS=: read -r line kind header; do
      folder=${header%%/*}
      [ "$folder" = "$header" ] && folder=""
      to=$(rank "$folder")
      # An angle include of no folder of the project is a system header.
      if [ "$kind" = "<" ] && [ "$to" -lt 0 ] && [[ "$outside" != *" $folder "* ]]; then
        continue
      fi
      includes=$((includes + 1))
      if [ "$to" -lt 0 ]; then
        echo "$name:$line: $layer includes $header, which is no part of the library"
        bad=$((bad + 1))
      elif [ "$to" -gt "$own" ]; then
        echo "$name:$line: $layer includes $header, of ${layers[$to]}, a layer above it"
        bad=$((bad + 1))
      fi
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "$file" |
      sed -E 's/^([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*([<"])([^>"]*)[>"].*/\1:\2:\3/')
  done
done

if [ "$bad" -gt 0 ]; then
  echo "layers: $bad against the order ${layers[*]} (bottom first)"
  exit 1
fi
echo "layers: $includes includes of the project in $files files, none pointing up"

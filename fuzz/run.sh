#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz and runs each for a
# bounded time, starting from the checked-in seeds of fuzz/corpus/<target>.
#
#   fuzz/run.sh [SECONDS [TARGET...]]     SECONDS per target, default 60;
#                                         targets: deck dialogue fields check table grade
#
# New inputs go to build-fuzz/corpus/<target>, never into the checked-in
# seeds; an input that breaks a property is left in build-fuzz/artifacts and
# makes the script fail. Extra libFuzzer flags come from NIMBO_FUZZ_FLAGS
# (for example "-jobs=8 -workers=8").
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(deck dialogue fields check table grade)

cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DNIMBO_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc 2>/dev/null || echo 2)" \
  --target "${targets[@]/#/fuzz_}"

mkdir -p build-fuzz/artifacts
for target in "${targets[@]}"; do
  mkdir -p "build-fuzz/corpus/$target"
  # Decks of the seed corpus run to almost 10 KB; room to grow past them.
  max_len=4096
  case "$target" in deck | check | grade) max_len=16384 ;; esac
  echo "== fuzz_$target for ${seconds}s"
  log="build-fuzz/fuzz_$target.log"
  set +e
  # From build-fuzz, where libFuzzer also leaves the logs of -jobs.
  # shellcheck disable=SC2086
  (cd build-fuzz && exec "fuzz/fuzz_$target" "corpus/$target" "../fuzz/corpus/$target" \
    -max_total_time="$seconds" -max_len="$max_len" -timeout=30 -rss_limit_mb=4096 \
    -artifact_prefix="artifacts/$target-" -print_final_stats=1 ${NIMBO_FUZZ_FLAGS:-}) >"$log" 2>&1
  status=$?
  set -e
  # The seeds read, then the findings or the final statistics.
  grep -E '^INFO: seed corpus|INITED' "$log" || true
  grep -v -E '^#[0-9]+[[:space:]]+(NEW|REDUCE|pulse|INITED)|^INFO|^"|^######|NEW_FUNC' "$log" | tail -n 40 || true
  if [ "$status" -ne 0 ]; then
    echo "fuzz_$target failed (status $status): see $log and build-fuzz/artifacts/" >&2
    exit 1
  fi
done

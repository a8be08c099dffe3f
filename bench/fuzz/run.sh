#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each of them for a given time, one after the other.
#   bench/fuzz/run.sh [SECONDS] [TARGET...]    60 s per target and every target by default
# Targets: handoff_payload, local_origin, desktop_entry. The committed seeds in
# bench/fuzz/corpus/TARGET are only read; what the fuzzer finds goes to BUILD/corpus/TARGET and
# crashes or hangs to BUILD/artifacts. BUILD is $FUZZ_BUILD_DIR, build-fuzz by default.
#
# Debian 12's clang 14 cannot compile libstdc++ 12's <expected> (its __cpp_concepts is too old,
# and so is clang 16's), so the targets are built with clang 16 against libc++ 16. Debian's
# libFuzzer runtime uses libstdc++ itself, so that is linked too, by file name: clang reads
# -lstdc++ as "the chosen standard library". The two libraries share no symbol names.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(handoff_payload local_origin desktop_entry)
out=${FUZZ_BUILD_DIR:-build-fuzz}
mkdir -p "$out"
out=$(cd "$out" && pwd)

scripts/deps.sh fuzz

# The program's own bundle, generated the way the build generates it.
cmake -S . -B "$out/program" -DBUILD_TESTING=OFF >/dev/null
cmake --build "$out/program" --target zelmora_context -j"$(nproc)" >/dev/null
bundle_cpp=$out/program/generated/asset_bundle_data.cpp

cxx=(clang++-16 -std=c++2b -stdlib=libc++ -O1 -g -fno-omit-frame-pointer
     -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -D_LIBCPP_ENABLE_ASSERTIONS=1
     -Isrc -Ibench/fuzz)
sources_for() {
    case $1 in
    handoff_payload) echo src/shell/handoff_payload.cpp src/context/utf8.cpp ;;
    desktop_entry) echo src/shell/linux/desktop_entry.cpp "$(pkg-config --cflags --libs glib-2.0)" ;;
    local_origin) echo src/context/local_origin.cpp src/context/asset_bundle.cpp src/context/media_type.cpp src/context/utf8.cpp "$bundle_cpp" ;;
    *) echo "unknown target: $1" >&2; return 1 ;;
    esac
}
for target in "${targets[@]}"; do
    echo "Building $target"
    # shellcheck disable=SC2046
    "${cxx[@]}" -o "$out/$target" "bench/fuzz/$target.fuzz.cpp" $(sources_for "$target") \
        $(pkg-config --cflags --libs libbrotlienc libbrotlidec) -l:libstdc++.so.6
done

mkdir -p "$out/artifacts"
export UBSAN_OPTIONS=print_stacktrace=1
for symbolizer in /usr/lib/llvm-16/bin/llvm-symbolizer /usr/lib/llvm-14/bin/llvm-symbolizer; do
    [ -x "$symbolizer" ] && { export ASAN_SYMBOLIZER_PATH=$symbolizer; break; }
done
rows=()
failed=0
for target in "${targets[@]}"; do
    echo "Fuzzing $target for $seconds s"
    mkdir -p "$out/corpus/$target"
    log=$out/$target.log
    status=0
    "$out/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$out/artifacts/$target-" -dict="bench/fuzz/$target.dict" \
        "$out/corpus/$target" "bench/fuzz/corpus/$target" >"$log" 2>&1 || status=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2 || true)
    features=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2 || true)
    corpus=$(grep -o 'corp: [0-9]*' "$log" | tail -1 | cut -d' ' -f2 || true)
    if [ "$status" -eq 0 ]; then
        outcome="no finding"
    else
        failed=1
        outcome="FAILED (exit $status), see $log"
        grep -m1 -E 'ERROR: |invariant failed|runtime error|assertion .* failed' "$log" >&2 || tail -20 "$log" >&2
    fi
    rows+=("| $target | $seconds | ${runs:-?} | ${rate:-?} | ${cov:-?} | ${features:-?} | ${corpus:-?} | $outcome |")
done

echo
echo "| Target | Seconds | Executions | Per second | Coverage (edges) | Features | Corpus (inputs) | Outcome |"
echo "|---|---|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
exit "$failed"

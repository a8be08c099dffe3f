#!/usr/bin/env bash
# Checks the C++ sources in src/ against .clang-format and .clang-tidy (clang 16); not part of the
# test command.
#   scripts/lint.sh [--fix] [FILE...]   every .cpp/.hpp under src/ by default
# Without --fix, clang-format only reports what it would change; with --fix it rewrites the files.
# clang-tidy only reports. It reads the compile database of $LINT_BUILD_DIR (build-lint by
# default), configured here with BUILD_TESTING=ON so that src/shell/windows is in it too; the
# zelmora_context target is built for its generated headers. Exits 1 when anything was reported.
set -euo pipefail
cd "$(dirname "$0")/.."
fix=0
if [ "${1:-}" = --fix ]; then fix=1; shift; fi
files=("$@")
[ ${#files[@]} -gt 0 ] || mapfile -t files < <(find src -name '*.cpp' -o -name '*.hpp' | sort)
build=${LINT_BUILD_DIR:-build-lint}

scripts/deps.sh lint
status=0

# Formatting.
if [ $fix -eq 1 ]; then
    clang-format-16 -i "${files[@]}"
elif ! clang-format-16 --dry-run --Werror "${files[@]}"; then
    echo "lint: clang-format would change the files above (scripts/lint.sh --fix applies it)" >&2
    status=1
fi

# Static checks, one translation unit per job; headers are checked through the sources including them.
cmake -S . -B "$build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DBUILD_TESTING=ON >/dev/null
cmake --build "$build" --target zelmora_context -j"$(nproc)" >/dev/null
sources=()
for f in "${files[@]}"; do [[ $f == *.cpp ]] && sources+=("$f"); done
if [ ${#sources[@]} -gt 0 ]; then
    logs=$(mktemp -d)
    trap 'rm -rf "$logs"' EXIT
    printf '%s\n' "${sources[@]}" | xargs -P"$(nproc)" -I{} sh -c \
        'clang-tidy-16 --quiet -p "$1" "$2" >"$3/$(printf %s "$2" | tr / _).log" 2>&1' sh "$build" {} "$logs" || true
    cat "$logs"/*.log | grep -Ev '^[0-9]+ (warning|error)s? (and [0-9]+ errors? )?generated\.$' || true
    found=$(cat "$logs"/*.log | grep -Ec '(^|: )(warning|error): ' || true)
    if [ "$found" -gt 0 ]; then
        echo "lint: clang-tidy reported $found finding(s) in ${#sources[@]} source file(s)" >&2
        status=1
    fi
fi
exit $status

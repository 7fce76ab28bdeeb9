# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# Shared by fuzz/run-short and fuzz/run-long (sourced, not run).
# Builds the fuzz targets with clang and runs one target with the project's usual options.

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$repo/build-fuzz}
case $build in /*) ;; *) build=$PWD/$build ;; esac

# Configures (clang, fuzz targets on, no tests) and builds the fuzz targets only.
fuzz_build() {
    mkdir -p "$build"
    CXX=${FUZZ_CXX:-clang++} cmake -S "$repo" -B "$build" -DVELLORAN_FUZZ=ON -DBUILD_TESTING=OFF \
        >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; return 1; }
    cmake --build "$build" --target fuzz_all -j"${FUZZ_BUILD_JOBS:-2}"
}

# Every target declared in fuzz/CMakeLists.txt, one a line.
fuzz_targets() { cat "$build/fuzz/targets.txt"; }

fuzz_corpus() { echo "$repo/fuzz/corpus/$1"; }

# fuzz_run TARGET LIBFUZZER-ARGS... : runs the target, its log in <build>/fuzz/logs/TARGET.log
# and any crashing input in <build>/fuzz/artifacts/; prints one summary line, and the end of
# the log when the run failed.
fuzz_run() {
    local target=$1
    shift
    local dict=$repo/fuzz/dict/$target.dict
    local logs=$build/fuzz/logs artifacts=$build/fuzz/artifacts
    mkdir -p "$logs" "$artifacts"
    local args=(-timeout=10 -rss_limit_mb=2048 -print_final_stats=1
        -artifact_prefix="$artifacts/$target-")
    [ -f "$dict" ] && args+=(-dict="$dict")
    local status=0
    "$build/fuzz/$target" "${args[@]}" "$@" >"$logs/$target.log" 2>&1 || status=$?
    local runs
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs/$target.log" | tail -n 1)
    if [ "$status" -eq 0 ]; then
        echo "$target: ok, ${runs:-?} inputs run"
    else
        echo "$target: FAILED (exit $status); end of $logs/$target.log:"
        tail -n 40 "$logs/$target.log"
    fi
    return "$status"
}

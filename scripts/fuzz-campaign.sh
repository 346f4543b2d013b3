#!/usr/bin/env bash
# Builds the libFuzzer targets (clang-14, -DKORVANE_FUZZ=ON) and runs each for a
# given time or number of runs, all targets side by side at the lowest CPU
# priority. Each target keeps a growing corpus and the inputs that crashed,
# hung or ran out of memory under BUILD/campaign/<target>/ (BUILD/smoke/ for
# --smoke), and the run ends with one line per target: executions (of this
# run, and of all runs in this build folder together), coverage (cov/ft), the
# largest resident size a process of the run reached, and findings.
#
#   scripts/fuzz-campaign.sh [--time SECONDS | --runs N] [--smoke] [--fork N]
#                            [--build DIR] [TARGET...]
#
#   --time SECONDS  run each target this long (default 600)
#   --runs N        stop each target after N executions instead
#   --smoke         CI: replay the seed corpus, then fuzz each target for
#                   --time (default 20 s) from a fresh copy of the seeds; any
#                   finding fails the run
#   --fork N        N worker processes per target (only when the cores are idle)
#   --no-build      run the fuzzers as they were last built
#   --build DIR     build folder (default BUILD_DIR or <repo>/build-fuzz)
#   TARGET          fuzz_smf fuzz_wave fuzz_sample_set fuzz_plugin_dispatch fuzz_lv2
#                   fuzz_settings fuzz_tuning fuzz_concert_index fuzz_clap (default: every target
#                   that was built)
#
# Exit status: 0 without findings, 1 with findings, 2 on a usage or build error.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-fuzz}
seconds=""
runs=""
smoke=0
fork=0
nobuild=0
targets=()

while [[ $# -gt 0 ]]; do
    case $1 in
        --time) seconds=$2; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        --smoke) smoke=1; shift ;;
        --fork) fork=$2; shift 2 ;;
        --no-build) nobuild=1; shift ;;
        --build) build=$2; shift 2 ;;
        -h|--help) sed -n '2,22p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        -*) echo "fuzz-campaign: unknown option $1" >&2; exit 2 ;;
        *) targets+=("$1"); shift ;;
    esac
done
if [[ -z $seconds && -z $runs ]]; then
    seconds=$([[ $smoke == 1 ]] && echo 20 || echo 600)
fi

# The smoke run keeps its files apart, so it never disturbs a long campaign in
# the same build folder.
workdir=$([[ $smoke == 1 ]] && echo smoke || echo campaign)

all_targets=(fuzz_smf fuzz_wave fuzz_sample_set fuzz_plugin_dispatch fuzz_lv2 fuzz_settings
             fuzz_tuning fuzz_concert_index fuzz_clap)

# --- build -------------------------------------------------------------------
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
if [[ $nobuild == 1 ]]; then
    :
elif [[ ! -f $build/CMakeCache.txt ]]; then
    mkdir -p "$build"
    CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DKORVANE_FUZZ=ON -DKORVANE_BUILD_TESTS=OFF -DKORVANE_BUILD_BENCHMARKS=OFF \
        -DKORVANE_BUILD_UI=OFF -DKORVANE_WARNINGS_AS_ERRORS=ON "${launcher[@]}" >"$build/fuzz-configure.log" 2>&1 || {
        tail -30 "$build/fuzz-configure.log" >&2
        exit 2
    }
fi
if [[ $nobuild == 0 ]]; then
    nice -n 19 cmake --build "$build" --target korvane_fuzzers -j "$(nproc)" \
        >"$build/fuzz-build.log" 2>&1 || {
        grep -E 'error|Error' "$build/fuzz-build.log" | tail -30 >&2
        echo "fuzz-campaign: build failed, see $build/fuzz-build.log" >&2
        exit 2
    }
fi
if [[ ${#targets[@]} -eq 0 ]]; then
    for target in "${all_targets[@]}"; do
        [[ -x $build/fuzz/$target ]] && targets+=("$target")
    done
fi

# --- run ---------------------------------------------------------------------
# A small input must never make the code ask for hundreds of megabytes (the
# library reports that as out of memory and ends the process), so a single
# allocation above the limit counts as a finding.
common=(-timeout=10 -malloc_limit_mb=512 -rss_limit_mb=2048 -print_final_stats=1
        -close_fd_mask=1)
[[ -n $runs ]] && common+=("-runs=$runs")
[[ $fork -gt 0 ]] && common+=("-fork=$fork" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
# Leaks in the code under fuzz are findings too.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run_target() {
    local target=$1
    local dir=$build/$workdir/$target
    local seeds=$root/fuzz/corpus/$target
    local dict=()
    case $target in
        fuzz_smf) [[ -f $root/fuzz/dict/smf.dict ]] && dict=(-dict="$root/fuzz/dict/smf.dict") ;;
        fuzz_wave) [[ -f $root/fuzz/dict/wave.dict ]] && dict=(-dict="$root/fuzz/dict/wave.dict") ;;
        fuzz_sample_set | fuzz_settings | fuzz_tuning | fuzz_concert_index)
            [[ -f $root/fuzz/dict/${target#fuzz_}.dict ]] && dict=(-dict="$root/fuzz/dict/${target#fuzz_}.dict") ;;
    esac
    if [[ $smoke == 1 ]]; then
        rm -rf "$dir"
    fi
    mkdir -p "$dir/corpus" "$dir/findings"
    local binary=$build/fuzz/$target
    if [[ $smoke == 1 ]]; then
        # Every seed first: a seed that crashes is a regression, whatever the
        # fuzzing afterwards finds.
        nice -n 19 "$binary" -runs=0 -timeout=10 -malloc_limit_mb=512 \
            -artifact_prefix="$dir/findings/" "$seeds" >"$dir/replay.log" 2>&1 || return 1
    fi
    # The working corpus comes first, so new inputs are written there; the seeds
    # in the tree stay as they are. A finding ends a libFuzzer run; outside the
    # smoke test the target is started again (its input is kept) until the time
    # is used up, so one early crash does not end a long campaign.
    local started=$SECONDS attempt=0 status=0 limit=()
    # Earlier runs' executions go into the campaign's running total before
    # their logs make way for this run's.
    local earlier
    earlier=$(executions "$dir"/fuzz.*.log)
    echo $(($(total "$dir") + earlier)) >"$dir/executions.total"
    rm -f "$dir"/fuzz.*.log
    while :; do
        attempt=$((attempt + 1))
        limit=()
        if [[ -n $seconds ]]; then
            # SECONDS counts whole seconds: a second may tick over between
            # the start and here, so the first run always gets its time.
            local left=$((seconds - (SECONDS - started)))
            [[ $left -le 0 && $attempt -gt 1 ]] && break
            limit=("-max_total_time=$((left > 0 ? left : 1))")
        fi
        if nice -n 19 "$binary" "$dir/corpus" "$seeds" "${dict[@]}" "${common[@]}" "${limit[@]}" \
            -artifact_prefix="$dir/findings/" >"$dir/fuzz.$attempt.log" 2>&1; then
            status=0
            break
        else
            status=$?
        fi
        [[ $smoke == 1 || -z $seconds ]] && break
    done
    return $status
}

# Executions in the given run logs: the larger of the final statistics and the
# last "#N" status line. A run that ended on a finding prints no final
# statistics, and with --fork the parent's statistics count none of its jobs'
# executions, which only its status lines sum up.
executions() {
    local execs=0 stat status run
    for run in "$@"; do
        [[ -f $run ]] || continue
        stat=$(grep -ao 'stat::number_of_executed_units: [0-9]*' "$run" | awk '{print $2}' | tail -1)
        status=$(grep -ao '^#[0-9]*' "$run" | tail -1 | tr -d '#')
        stat=${stat:-0} status=${status:-0}
        execs=$((execs + (stat > status ? stat : status)))
    done
    echo "$execs"
}

# Executions of the target's earlier runs in this build folder.
total() {
    local file=$1/executions.total
    if [[ -f $file ]]; then cat "$file"; else echo 0; fi
}

summary() {
    local target=$1 status=$2
    local dir=$build/$workdir/$target
    local logs=() log execs cov ft rss findings
    mapfile -t logs < <(compgen -G "$dir/fuzz.*.log" | sort -V)
    # A seed that fails the smoke replay ends the target before any fuzzing.
    if [[ ${#logs[@]} -gt 0 ]]; then log=${logs[-1]}; else log=$dir/replay.log; fi
    # Every figure may be missing (a run that failed at once prints none); the
    # line is printed all the same, since it is what says why the run failed.
    execs=$(executions "${logs[@]}")
    cov=$(grep -ao 'cov: [0-9]*' "$log" 2>/dev/null | tail -1 | awk '{print $2}' || true)
    ft=$(grep -ao 'ft: [0-9]*' "$log" 2>/dev/null | tail -1 | awk '{print $2}' || true)
    findings=$(find "$dir/findings" -type f 2>/dev/null | wc -l)
    # A resident size that keeps rising over a long run points at memory kept
    # from input to input, which the leak checker does not see while it is
    # still reachable; the -rss_limit_mb finding only comes at 2 GB.
    rss=$( (grep -aoh 'rss: [0-9]*Mb\|peak_rss_mb: *[0-9]*' "${logs[@]}" /dev/null || true) |
        grep -o '[0-9][0-9]*' | sort -n | tail -1 || true)
    rss=${rss:+$rss MB}
    printf '%-22s %12s execs (%s in all runs)  cov %-6s ft %-7s rss %-8s findings %s%s\n' \
        "$target" "${execs:-0}" "$(($(total "$dir") + ${execs:-0}))" "${cov:--}" "${ft:--}" \
        "${rss:--}" "$findings" "$([[ $status != 0 ]] && echo "  (exit $status, see $log)")"
    # CI keeps only what is printed, so a failed run shows its report here: from
    # the sanitizer's or libFuzzer's first error line to the end of the newest
    # log that has one (a campaign goes on after a finding, in a new log).
    if [[ $status != 0 || $findings != 0 ]]; then
        local error='^==[0-9]+==|ERROR: libFuzzer|runtime error:|^SUMMARY:' report
        report=$(grep -lE "$error" "$dir/replay.log" "${logs[@]}" 2>/dev/null | tail -1 || true)
        if [[ -n $report ]]; then
            awk -v error="$error" '$0 ~ error && !seen {seen = 1} seen' "$report" |
                tail -n 80 | sed 's/^/    | /'
        fi
    fi
}

pids=()
for target in "${targets[@]}"; do
    if [[ ! -x $build/fuzz/$target ]]; then
        echo "fuzz-campaign: $target was not built" >&2
        exit 2
    fi
    run_target "$target" &
    pids+=($!)
done
failed=0
statuses=()
for pid in "${pids[@]}"; do
    if wait "$pid"; then statuses+=(0); else statuses+=($?); failed=1; fi
done
for i in "${!targets[@]}"; do
    summary "${targets[$i]}" "${statuses[$i]}"
    if [[ -n $(find "$build/$workdir/${targets[$i]}/findings" -type f) ]]; then
        failed=1
        find "$build/$workdir/${targets[$i]}/findings" -type f -printf '    %p\n'
    fi
done
exit $failed

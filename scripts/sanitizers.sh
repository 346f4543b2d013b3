#!/usr/bin/env bash
# The sanitizer part of CI; scripts/test.sh runs it after the plain build and
# test run have passed.
#
#   scripts/sanitizers.sh [asan] [tsan] [fuzz]      (no argument: all three)
#
#   asan  the whole tree with AddressSanitizer and UndefinedBehaviorSanitizer
#         (errors fatal) in build-asan; the tests of every label (but those
#         of the package, see run_asan)
#   tsan  the whole tree with ThreadSanitizer in build-tsan; the concurrency
#         tests: the plug-in stress test, the host engine, the player, the
#         CLAP instrument's worker and editor threads, the concert set's
#         tail keeper, and every test whose
#         name says it runs things at once
#   fuzz  the libFuzzer targets (clang) in build-fuzz, each replaying its seed
#         corpus and then fuzzing briefly (KORVANE_FUZZ_SMOKE_SECONDS, 20)
#
# Build folders: KORVANE_ASAN_BUILD_DIR, KORVANE_TSAN_BUILD_DIR,
# KORVANE_FUZZ_BUILD_DIR (defaults <repo>/build-asan, -tsan, -fuzz). Each part
# prints how long it took.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

# ThreadSanitizer selection (ctest regular expression on test names): the
# suites that run threads against each other, and any test named for it.
tsan_tests='Stress|Concurrent|^ConcertSet\.ALargeSet|^TailKeeper\.|WhilePreparing|WhileRendering|WhileTheRenderThread|^HostMainTest\.|^HostRealtime\.|^KorvaneInEngine\.|^PlayerTest\.|^RealTimePlaybackTest\.|^ScheduleModeTest\.|^RenderTool\.|TimerServiceTest\.|^WaveOutTest\.|^WaveDoneQueue\.|^ClapRenderTest\.|^ClapProcessTest\.|^ClapEditorTest\.'

parts=("$@")
[[ ${#parts[@]} -eq 0 ]] && parts=(asan tsan fuzz)

export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

configure_sanitized() {
    local dir=$1 sanitize=$2
    cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_BUILD_TESTS=ON \
        -DKORVANE_BUILD_BENCHMARKS=OFF -DKORVANE_SANITIZE="$sanitize" \
        -DKORVANE_WARNINGS_AS_ERRORS=ON "${launcher[@]}" >/dev/null
}

run_asan() {
    local dir=${KORVANE_ASAN_BUILD_DIR:-$root/build-asan}
    configure_sanitized "$dir" address,undefined
    cmake --build "$dir" -j "$jobs"
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    local asan=detect_stack_use_after_return=1:abort_on_error=0
    # Leaks count, except the third-party ones listed in the suppression file.
    # Tests that load a third-party plug-in run without leak checking: the
    # plug-in's library is unloaded before the check, so its leaks can no
    # longer be told apart by library name. The package tests belong to the
    # plain run: a package of sanitized programs is no product, and those tests
    # install it into the system.
    # The broken concert-set test loads a copy of the instrument's library from
    # a bundle it then deletes; LeakSanitizer's tracer crashes at exit on it
    # (a fault of the tool, not a finding), so it runs with the other checks
    # alone.
    local third_party='ThirdParty|^BrokenConcertTest\.'
    local excluded='^(InstalledPackage|PackageFile|PackageInstall|PackageRemoval)\.|^korvane_package_build$'
    # The program's timing is judged in the plain run: sanitized, the program
    # itself runs too slowly to keep a recording's times to the millisecond.
    # Every other end-to-end test runs the sanitized program here.
    excluded+='|^ProgramTest\.PlaysAMidiFileAtItsTimes'
    # So are the JACK server's real-time deadlines: sanitized, a callback can
    # miss one on a loaded machine.
    excluded+='|^Rates/JackDevice\.PlaysAtTheServersRateWithoutXruns'
    ASAN_OPTIONS=$asan:detect_leaks=1 \
    LSAN_OPTIONS=suppressions=$root/scripts/lsan-suppressions.txt:print_suppressions=0 \
        ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 900 \
            -E "$third_party|$excluded"
    ASAN_OPTIONS=$asan:detect_leaks=0 \
        ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 900 \
            -R "$third_party" -E "$excluded"
}

# The test programs that hold the tests selected by $tsan_tests, as the plain
# build (KORVANE_BUILD_DIR, default <repo>/build) lists them; empty when that
# build is not there.
tsan_targets() {
    local plain=${KORVANE_BUILD_DIR:-$root/build}
    [[ -f $plain/CTestTestfile.cmake ]] || return 0
    ctest --test-dir "$plain" --show-only=json-v1 -R "$tsan_tests" 2>/dev/null | python3 -c '
import json, os, sys
names = set()
for test in json.load(sys.stdin).get("tests", []):
    command = test.get("command") or []
    if command:
        names.add(os.path.basename(command[0]))
print(" ".join(sorted(names)))'
}

run_tsan() {
    local dir=${KORVANE_TSAN_BUILD_DIR:-$root/build-tsan}
    configure_sanitized "$dir" thread
    # Only the programs that hold the selected tests: a whole second sanitized
    # build would double the time of this part.
    local targets="" target known
    known=$(cmake --build "$dir" --target help | sed -n 's/^\.\.\. \([^ ]*\).*/\1/p')
    for target in $(tsan_targets); do
        # The plain build's own ThreadSanitizer program has no place here.
        grep -qx "$target" <<<"$known" && targets+=" $target"
    done
    if [[ -n $targets ]]; then
        # shellcheck disable=SC2086
        cmake --build "$dir" -j "$jobs" --target $targets
    else
        cmake --build "$dir" -j "$jobs"
    fi
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
        ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 900 -R "$tsan_tests"
}

run_fuzz() {
    KORVANE_FUZZ_BUILD_DIR=${KORVANE_FUZZ_BUILD_DIR:-$root/build-fuzz}
    bash "$root/scripts/fuzz-campaign.sh" --smoke --build "$KORVANE_FUZZ_BUILD_DIR" \
        --time "${KORVANE_FUZZ_SMOKE_SECONDS:-20}"
}

for part in "${parts[@]}"; do
    case $part in
        asan | tsan | fuzz) ;;
        *) echo "sanitizers: unknown part $part (asan, tsan, fuzz)" >&2; exit 2 ;;
    esac
    started=$SECONDS
    echo "== sanitizers: $part"
    "run_$part"
    echo "== sanitizers: $part passed in $((SECONDS - started)) s"
done

#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test suite; then,
# once those pass, the sanitizer builds and the fuzz smoke run
# (scripts/sanitizers.sh). KORVANE_SANITIZERS=0 stops after the plain run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KORVANE_BUILD_DIR:-$root/build}

bash "$root/scripts/install-deps.sh" test
# Warnings are errors here: a warning fails the run instead of scrolling past.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_BUILD_TESTS=ON \
    -DKORVANE_WARNINGS_AS_ERRORS=ON
cmake --build "$build" -j "$(nproc)"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600

if [[ ${KORVANE_SANITIZERS:-1} != 0 ]]; then
    bash "$root/scripts/sanitizers.sh"
fi

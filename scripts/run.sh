#!/usr/bin/env bash
# Installs what is missing, builds Korvane and starts KorvaneApp in the build's
# bin folder (where config.dat then lives).
#
# Started through sudo, only the package installation runs as root: the build
# and the program run as the user who called sudo, since a desktop program must
# not run as root (and root often cannot reach the user's display or sound).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ] \
   && [ -z "${KORVANE_RUN_AS_USER:-}" ]; then
    bash "$root/scripts/install-deps.sh" build
    uid=$(id -u "$SUDO_USER")
    runtime=${XDG_RUNTIME_DIR:-/run/user/$uid}
    [ -d "$runtime" ] || runtime=""
    exec sudo -u "$SUDO_USER" -H env KORVANE_RUN_AS_USER=1 \
        DISPLAY="${DISPLAY:-}" WAYLAND_DISPLAY="${WAYLAND_DISPLAY:-}" \
        XAUTHORITY="${XAUTHORITY:-}" XDG_RUNTIME_DIR="$runtime" \
        KORVANE_AUDIO="${KORVANE_AUDIO:-}" KORVANE_BUILD_DIR="${KORVANE_BUILD_DIR:-}" \
        bash "$root/scripts/run.sh" "$@"
fi

if [ -z "${KORVANE_RUN_AS_USER:-}" ]; then
    bash "$root/scripts/install-deps.sh" build
fi

build=${KORVANE_BUILD_DIR:-$root/build}
# A build folder that root made (the test command run with sudo) is not the
# user's to write: build beside it instead.
if [ -e "$build" ] && [ ! -w "$build" ]; then
    build="$root/build-$(id -un)"
    echo "run: $root/build is not writable for $(id -un); building in $build"
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKORVANE_BUILD_TESTS=OFF -DKORVANE_BUILD_BENCHMARKS=OFF
cmake --build "$build" -j "$(nproc)"

cd "$build/bin"
exec ./KorvaneApp "$@"

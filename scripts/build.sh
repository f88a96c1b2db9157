#!/usr/bin/env bash
# Configures and builds into build/ (or the folder given). With --quiet first, only what the
# compiler and the other build steps say is shown (warnings, errors, the failed step), not the
# progress lines, such as the check of the source folders that precedes every build.
set -euo pipefail
cd "$(dirname "$0")/.."
quiet=()
if [ "${1:-}" = --quiet ]; then
  quiet=(-- --quiet)
  shift
fi
dir=${1:-build}
. scripts/runtime-dir.sh
trap '[ -z "$private_runtime" ] || rm -rf "$private_runtime"' EXIT
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" -j "$(nproc)" "${quiet[@]}"

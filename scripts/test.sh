#!/usr/bin/env bash
# Installs what is missing, builds and runs every test headless.
#   test.sh              set-up, build and every test
#   test.sh --no-build   every test again on the build already there (no set-up, no build)
# The tests run with a temporary folder whose path is over 100 characters long: every test makes
# its files there, so a path kept in a field of fixed width, or a window that cannot show a long
# path, shows at every run and costs no extra time.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/runtime-dir.sh
trap '[ -z "$private_runtime" ] || rm -rf "$private_runtime"' EXIT
if [ "${1:-}" = "--no-build" ]; then
  [ -f build/CTestTestfile.cmake ] || { echo "test.sh --no-build: nothing built in build/ yet" >&2; exit 1; }
else
  bash scripts/setup-debian.sh
  bash scripts/build.sh build
fi
export QT_QPA_PLATFORM=offscreen
long=$(mktemp -d "${TMPDIR:-/tmp}/tovmar-tests-XXXXXX")
trap 'rm -rf "$long"; [ -z "$private_runtime" ] || rm -rf "$private_runtime"' EXIT
# Open to other users like /tmp itself: tests of write protection run parts as another user.
chmod 755 "$long"
export TMPDIR="$long/a-temporary-folder-whose-path-is-longer-than-any-fixed-field/of-the-program-or-its-windows"
mkdir -p "$TMPDIR"
cd build
ctest --output-on-failure -j "$(nproc)" --timeout 300

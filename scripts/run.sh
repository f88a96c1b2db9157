#!/usr/bin/env bash
# Installs what is missing, builds and starts the program. Without a configured port the units are
# simulated. The program's folder (settings, data files, manuals) lies outside the build tree, in
# ${XDG_DATA_HOME:-~/.local/share}/tovmar, made on first use; TOVMAR_HOME names another one.
set -euo pipefail
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "tovmar needs a desktop session (no DISPLAY is set); to build and run the tests without one: bash scripts/test.sh" >&2
  exit 1
fi
TOVMAR_HOME=$(realpath -m "${TOVMAR_HOME:-${XDG_DATA_HOME:-$HOME/.local/share}/tovmar}")
export TOVMAR_HOME
cd "$(dirname "$0")/.."
echo "tovmar: program folder $TOVMAR_HOME (settings TOVMAR.USR, data files in tovdat)"
bash scripts/setup-debian.sh --desktop
bash scripts/build.sh build
mkdir -p "$TOVMAR_HOME"
# The manuals go beside the settings; a newer build brings newer ones. Nothing else is touched.
cp -u build/R207_132.pdf build/R207_133.pdf "$TOVMAR_HOME/"
exec build/tovmar "$@"

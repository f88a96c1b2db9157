#!/usr/bin/env bash
# Installs what building and testing need on a Debian 12 machine (as root, or through sudo).
#   setup-debian.sh            what the build and the tests need
#   setup-debian.sh --desktop  also something that opens a PDF file on the desktop (the program's
#                              help), when nothing that can is there yet
# A package manager that another process holds (a freshly booted machine runs its own updates) is
# waited for, up to 10 minutes, instead of failing.
set -euo pipefail
pkgs=(cmake ninja-build g++ clang libclang-rt-14-dev qt6-base-dev qt6-serialport-dev
      libgtest-dev libgmock-dev googletest libbenchmark-dev xvfb xauth fonts-dejavu-core poppler-utils)

# The help is handed to xdg-open, which needs an application registered for PDF files.
pdf_viewer_present() {
  command -v xdg-open >/dev/null 2>&1 && command -v xdg-mime >/dev/null 2>&1 \
    && [ -n "$(xdg-mime query default application/pdf 2>/dev/null)" ]
}
if [ "${1:-}" = "--desktop" ] && ! pdf_viewer_present; then
  pkgs+=(xdg-utils mupdf desktop-file-utils)
fi

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  wait_lock=(-o DPkg::Lock::Timeout=600)
  # The option makes the installation wait for dpkg's lock; the update has a lock of its own,
  # which it does not wait for: it is tried again while another process holds it.
  deadline=$((SECONDS + 600))
  until out=$($SUDO apt-get "${wait_lock[@]}" update -qq 2>&1); do
    if ! grep -qE "Could not get lock|Unable to lock" <<<"$out" || [ $SECONDS -ge $deadline ]; then
      printf '%s\n' "$out" >&2
      exit 1
    fi
    [ -n "${waited:-}" ] || echo "setup: another process holds the package manager; waiting for it"
    waited=1
    sleep 5
  done
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get "${wait_lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi

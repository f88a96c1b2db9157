#!/usr/bin/env bash
# Installs what building and testing need on a Debian 12 machine (as root, or through sudo).
#   setup-debian.sh            what the build and the tests need
#   setup-debian.sh --desktop  also something that opens a PDF file on the desktop (the program's
#                              help), when nothing that can is there yet
#   setup-debian.sh --desktop-fonts
#                              also the fonts of a Debian desktop (Noto, Liberation), for CI's
#                              second run of the tests
# A package manager that another process holds (a freshly booted machine runs its own updates) is
# waited for, up to 10 minutes, instead of failing. It prints one line per step; the package
# manager's own output goes to a log in ${TMPDIR:-/tmp}, named on those lines, whose end is shown
# when a step fails.
set -euo pipefail
pkgs=(cmake ninja-build g++ clang libclang-rt-14-dev qt6-base-dev qt6-serialport-dev
      libgtest-dev libgmock-dev googletest libbenchmark-dev xvfb xauth xdotool fonts-dejavu-core poppler-utils)

# The help is handed to xdg-open, which needs an application registered for PDF files.
pdf_viewer_present() {
  command -v xdg-open >/dev/null 2>&1 && command -v xdg-mime >/dev/null 2>&1 \
    && [ -n "$(xdg-mime query default application/pdf 2>/dev/null)" ]
}
if [ "${1:-}" = "--desktop" ] && ! pdf_viewer_present; then
  pkgs+=(xdg-utils mupdf desktop-file-utils)
fi
if [ "${1:-}" = "--desktop-fonts" ]; then
  pkgs+=(fonts-noto-core fonts-noto-mono fonts-liberation2)
fi

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: the packages needed are installed"
  exit 0
fi

# One line per step here; what the package manager says goes to a log, whose end is shown when a
# step fails.
log=$(mktemp --tmpdir="${TMPDIR:-/tmp}" tovmar-setup-XXXXXX.log)
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
# A package manager that another process holds is tried again every 5 s, for up to 10 minutes,
# and said once; apt-get's own waiting would be hidden in the log. A refused lock changes nothing,
# so trying again is safe.
deadline=$((SECONDS + 600))
apt_step() {
  local what=$1 mark
  shift
  until mark=$(wc -c <"$log") && $SUDO env DEBIAN_FRONTEND=noninteractive apt-get "$@" >>"$log" 2>&1 </dev/null; do
    if ! tail -c +$((mark + 1)) "$log" | grep -qE "Could not get lock|Unable to lock|Unable to acquire" \
        || [ $SECONDS -ge $deadline ]; then
      echo "setup: $what failed; the end of its log $log:" >&2
      tail -n 30 "$log" | sed 's/^/  /' >&2
      exit 1
    fi
    [ -n "${waited:-}" ] || echo "setup: another process holds the package manager; waiting for it"
    waited=1
    sleep 5
  done
}
echo "setup: updating the package lists (the package manager's output goes to $log)"
apt_step "updating the package lists" update -q
if [ ${#missing[@]} -eq 1 ]; then
  echo "setup: installing 1 package: ${missing[*]}"
else
  echo "setup: installing ${#missing[@]} packages: ${missing[*]}"
fi
apt_step "installing the packages" install -y -q --no-install-recommends "${missing[@]}"
echo "setup: done"

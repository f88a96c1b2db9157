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

# The items of a settings file, one a line, as the program takes them: an item ends at a comma or
# at the end of its line, one in double quotes at its closing quote; blanks before an item are
# skipped. The file is in Windows-1252.
settings_items() {
  iconv -c -f WINDOWS-1252 -t UTF-8 "$1" 2>/dev/null | awk 'BEGIN { RS = "\r\n|\r|\n" }
  {
    line = $0; n = length(line); pos = 1
    do {
      while (pos <= n && (substr(line, pos, 1) == " " || substr(line, pos, 1) == "\t")) pos++
      more = 0
      if (substr(line, pos, 1) == "\"") {
        pos++
        q = index(substr(line, pos), "\"")
        if (q == 0) { item = substr(line, pos); pos = n + 1 } else { item = substr(line, pos, q - 1); pos += q }
      } else {
        c = index(substr(line, pos), ",")
        item = c == 0 ? substr(line, pos) : substr(line, pos, c - 1)
        sub(/[ \t]+$/, "", item)
      }
      c = index(substr(line, pos), ",")
      if (c == 0) pos = n + 1; else { pos += c; more = 1 }
      print item
    } while (more)
  }'
}

# The folder of the data files that the program will use: DEFPATH of the settings file (item 16 of
# an older TOVDEF.USR that the program imports), relative to the program folder; tovdat in the
# program folder when it is empty, when the file is missing or too large to be read, or when the
# folder it names holds no file.
data_folder() {
  local home=$1 usr="$1/TOVMAR.USR" def="" item key
  local largest=$((34 * (32767 + 32)))
  local -a items=()
  if [ -f "$usr" ] && [ "$(stat -L -c %s "$usr")" -le "$largest" ]; then
    mapfile -t items < <(settings_items "$usr")
    if [[ "${items[0]:-}" == *VERSION::* ]]; then
      for item in "${items[@]:1}"; do
        [[ "$item" == *::* ]] || continue
        key=${item%%::*}
        [ "${key^^}" = DEFPATH ] && def=${item#*::}
      done
    elif [ -f "$home/TOVDEF.USR" ] && [ "$(stat -L -c %s "$home/TOVDEF.USR")" -le "$largest" ]; then
      mapfile -t items < <(settings_items "$home/TOVDEF.USR")
      def=${items[15]:-}
    fi
  fi
  # Blanks at either end are not part of the value; one trailing "/" goes.
  def=${def#"${def%%[! ]*}"}
  def=${def%"${def##*[! ]}"}
  def=${def%/}
  if [ -n "$def" ]; then
    case "$def" in /*) ;; *) def=$(realpath -ms "$home/$def") ;; esac
    local f
    for f in "$def"/*; do
      [ -f "$f" ] && { echo "$def"; return; }
    done
  fi
  echo "$home/tovdat"
}

cd "$(dirname "$0")/.."
echo "tovmar: program folder $TOVMAR_HOME (settings TOVMAR.USR, data files in $(data_folder "$TOVMAR_HOME"))"
bash scripts/setup-debian.sh --desktop
# Progress lines at every start would only say that nothing had to be built; what the compiler
# says, and a build that fails, still show.
bash scripts/build.sh --quiet build
mkdir -p "$TOVMAR_HOME"
# Qt wants a runtime folder of the user's own (mode 0700) and warns at every start without one, as
# in a session that no login manager began. The program takes this script's place, so the folder
# outlives it: the one that Qt itself would use is made, and kept for the next start.
if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -d "$XDG_RUNTIME_DIR" ]; then
  runtime="${TMPDIR:-/tmp}/runtime-$(id -un)"
  mkdir -p -m 700 "$runtime" 2>/dev/null || true
  # Only a folder of this user's own that nobody else may enter; anything else is left to Qt,
  # which says what is wrong with it.
  if [ -d "$runtime" ] && [ ! -L "$runtime" ] && [ -O "$runtime" ] && [ "$(stat -c %a "$runtime")" = 700 ]; then
    export XDG_RUNTIME_DIR="$runtime"
  fi
fi
# The manuals go beside the settings; a newer build brings newer ones. Nothing else is touched.
cp -u build/R207_132.pdf build/R207_133.pdf "$TOVMAR_HOME/"
exec build/tovmar "$@"

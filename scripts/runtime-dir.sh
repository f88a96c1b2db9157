# Sourced by the scripts that start Qt programs headless (the manual's build, the tests, the fuzz
# targets). Qt wants a runtime folder of the user's own (mode 0700) and warns at every start of a
# program without one, as on a machine where nobody has logged in. Without one from the session,
# this makes a private one; the caller removes "$private_runtime" at its end (empty otherwise).
private_runtime=
if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -d "$XDG_RUNTIME_DIR" ]; then
  private_runtime=$(mktemp -d "${TMPDIR:-/tmp}/tovmar-runtime-XXXXXX")
  chmod 700 "$private_runtime"
  export XDG_RUNTIME_DIR="$private_runtime"
fi

#!/usr/bin/env bash
# Runs a GUI test program under a private virtual X server with Mesa's
# software OpenGL. Exit status 77 (skipped) when no X server can be had.
set -uo pipefail
export LIBGL_ALWAYS_SOFTWARE=1
export QT_QPA_PLATFORM=xcb
if ! command -v xvfb-run >/dev/null 2>&1 || ! command -v Xvfb >/dev/null 2>&1; then
  echo "SKIPPED: xvfb-run / Xvfb not installed (scripts/install-deps.sh installs them)" >&2
  exit 77
fi
exec xvfb-run -a -s "-screen 0 1600x1000x24" "$@"

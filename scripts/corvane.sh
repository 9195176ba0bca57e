#!/usr/bin/env bash
# Installs what is missing, builds, and runs Corvane with the given arguments.
#   scripts/corvane.sh --convert part.stl -o part.step
#   scripts/corvane.sh                    (no arguments: the desktop window)
#   scripts/corvane.sh part.stl           (the window with part.stl loaded)
#   scripts/corvane.sh --selftest
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/build.sh" --target corvane
exec "$root/build/corvane" "$@"

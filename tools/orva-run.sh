#!/usr/bin/env bash
# `make run`: opens the window when a display is available, otherwise runs the engine headless.
set -euo pipefail
bin=${1:-build/orva}
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$bin"
else
  echo "No display: running ORVA headless (Ctrl+C closes it in order)."
  exec "$bin" --headless
fi

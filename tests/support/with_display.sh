#!/usr/bin/env bash
# Runs a command on a private virtual X display (Xvfb picks a free display number itself), so
# window and GPU tests run under ctest -j without sharing or racing for a display.
set -euo pipefail
dir=$(mktemp -d "${TMPDIR:-/tmp}/quorvalin-display.XXXXXX")
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/log" &
server=$!
cleanup() {
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
for _ in $(seq 200); do
  [[ -s "$dir/display" ]] && break
  if ! kill -0 "$server" 2>/dev/null; then
    echo "with_display: Xvfb failed to start:" >&2
    cat "$dir/log" >&2
    exit 1
  fi
  sleep 0.05
done
if [[ ! -s "$dir/display" ]]; then
  echo "with_display: Xvfb gave no display number" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$dir/display")"
unset WAYLAND_DISPLAY
export SDL_VIDEO_DRIVER=x11
# Software Vulkan and OpenGL: lavapipe and llvmpipe.
export LIBGL_ALWAYS_SOFTWARE=1
"$@"

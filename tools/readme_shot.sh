#!/bin/sh
# The README's picture of the demo disc: frame 300 of a headless run.
#   tools/readme_shot.sh BUILD_DIR          writes demo/screenshot.png (the build must have the
#                                          game program and the demo disc built)
#   tools/readme_shot.sh --check BUILD_DIR  fails when demo/screenshot.png differs from what the
#                                          game program draws now
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
check=0
if [ "${1:-}" = "--check" ]; then check=1; shift; fi
build=${1:?usage: readme_shot.sh [--check] BUILD_DIR}
build=$(cd "$build" && pwd)
frames=300
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/game/port/korvane_drifthawk" --disc "$build/fixtures/discs/demo.iso" --headless \
  --frames $frames --backup "$work/backup.bin" --shot-every "$frames:$work/shot_" 2>/dev/null
shot="$work/shot_000$frames.png"
[ -f "$shot" ] || { echo "readme_shot.sh: the game program wrote no screenshot" >&2; exit 1; }
if [ $check -eq 1 ]; then
  if ! cmp -s "$shot" "$root/demo/screenshot.png"; then
    echo "readme_shot.sh: demo/screenshot.png differs from what the game program draws; run tools/readme_shot.sh BUILD_DIR" >&2
    exit 1
  fi
  exit 0
fi
cp "$shot" "$root/demo/screenshot.png.tmp"
mv "$root/demo/screenshot.png.tmp" "$root/demo/screenshot.png"
echo "readme_shot.sh: wrote demo/screenshot.png"

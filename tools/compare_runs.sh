#!/bin/sh
# Records the game program's results on every disc of a build (the test discs and the demo
# disc): the state-hash log, the audio dump and the last frame's picture, translated and
# interpreted; or records them again and compares them byte for byte with an earlier record.
#
#   tools/compare_runs.sh record  BUILD_DIR OUT_DIR [FRAMES]
#   tools/compare_runs.sh compare BUILD_DIR OUT_DIR [FRAMES]
#
# FRAMES defaults to 600. compare exits 1 when any file differs and names it.
set -eu

if [ $# -lt 3 ]; then
  echo "usage: $0 record|compare BUILD_DIR OUT_DIR [FRAMES]" >&2
  exit 2
fi
action=$1
build=$2
out=$3
frames=${4:-600}
program=$build/game/port/korvane_drifthawk
[ -x "$program" ] || { echo "$0: no game program at $program" >&2; exit 2; }

case $action in
  record) target=$out; mkdir -p "$target" ;;
  compare) target=$(mktemp -d); trap 'rm -rf "$target"' EXIT ;;
  *) echo "$0: unknown action $action" >&2; exit 2 ;;
esac

status=0
found=0
for disc in "$build"/fixtures/discs/*.iso; do
  [ -e "$disc" ] || continue
  found=1
  name=$(basename "$disc" .iso)
  for kind in translated interpreted; do
    base=$target/$name.$kind
    shots=$(mktemp -d)
    # The runtime takes the variable as set even when empty: the translated run must not have it.
    if [ "$kind" = interpreted ]; then blocks="QUORVALIN_NO_BLOCKS=1"; else blocks="-u QUORVALIN_NO_BLOCKS"; fi
    # A private backup file each run, so that no run sees another's saves.
    env $blocks QUORVALIN_AUDIO_DUMP="$base.audio" \
      "$program" --disc "$disc" --headless --frames "$frames" --hash-log "$base.hash" \
      --shot-every "$frames:$shots/" >"$base.out" 2>&1 || echo "exit $?" >>"$base.out"
    for f in "$shots"/*.png; do [ -e "$f" ] && mv "$f" "$base.png"; done
    rm -rf "$shots"
    if [ "$action" = compare ]; then
      for ext in hash audio png; do
        if ! cmp -s "$base.$ext" "$out/$name.$kind.$ext"; then
          echo "differs: $name.$kind.$ext"
          status=1
        fi
      done
    fi
  done
done
[ $found = 1 ] || { echo "$0: no discs in $build/fixtures/discs" >&2; exit 2; }
if [ "$action" = compare ] && [ $status = 0 ]; then echo "all results identical"; fi
exit $status

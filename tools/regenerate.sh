#!/bin/sh
# Regenerates the translated guest code.
#   tools/regenerate.sh BUILD_DIR          records the block database by running the game
#                                          program over the test discs, the demo disc and the
#                                          guest programs,
#                                          dumps the decode table and translates into
#                                          game/generated (the build must have the game program,
#                                          the fixtures and quorvalin_record_blocks built)
#   tools/regenerate.sh --check BUILD_DIR  translates the committed database and fails when the
#                                          result differs from the sources in game/generated
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
check=0
if [ "${1:-}" = "--check" ]; then check=1; shift; fi
build=${1:?usage: regenerate.sh [--check] BUILD_DIR}
build=$(cd "$build" && pwd)
record="$build/tools/quorvalin_record_blocks"
database="$root/tests/fixtures/generated/blocks.db"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$record" --dump-decode "$work/decode_table.bin"

if [ $check -eq 1 ]; then
  python3 "$root/tools/razori.py" --database "$database" --decode "$work/decode_table.bin" --out "$work/out" 2>/dev/null
  status=0
  for f in "$work"/out/*; do
    name=$(basename "$f")
    if ! cmp -s "$f" "$root/game/generated/$name"; then
      echo "regenerate.sh: game/generated/$name differs from what tools/razori.py writes" >&2
      status=1
    fi
  done
  for f in "$root"/game/generated/blocks_*.cpp; do
    [ -e "$work/out/$(basename "$f")" ] || { echo "regenerate.sh: stale game/generated/$(basename "$f")" >&2; status=1; }
  done
  exit $status
fi

fixtures="$build/fixtures/sh2"
game="$build/game/port/korvane_drifthawk"
frames=300
rm -f "$database"
for disc in boot files; do
  "$game" --disc "$build/fixtures/discs/$disc.iso" --headless --frames $frames --record-blocks "$database"
done
# The demo disc long enough to write its once-a-minute save.
"$game" --disc "$build/fixtures/discs/demo.iso" --headless --frames 3800 --record-blocks "$database"
# And with random pad input, for the code that moves the ship.
"$game" --disc "$build/fixtures/discs/demo.iso" --headless --frames 900 --auto 7 --record-blocks "$database"
programs=""
for name in vblank_count scu_dma smpc_intback slave_minit cd_read_sector boot_disc rt_program rt_idle rt_lifts; do
  programs="$programs $fixtures/$name.bin@06004000"
done
programs="$programs $fixtures/gen_suite.bin@06020000"
# shellcheck disable=SC2086
"$record" --database "$database" --frames 4 $programs
rm -f "$root"/game/generated/blocks_[0-9]*.cpp
python3 "$root/tools/razori.py" --database "$database" --decode "$work/decode_table.bin" --out "$root/game/generated"

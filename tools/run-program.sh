#!/bin/sh
# Starts the editor (OstraEditor) from the build folder given as $1 with the demonstration
# database, which is made once in the build folder and put first in the editor's recent files,
# so that the start dialog offers it. Without a display it says so and names `make screenshots`.
# With --check-display it only checks: it says so and fails when there is no display, so that
# `make run` can tell before it builds.
if [ -z "$DISPLAY" ] && [ -z "$WAYLAND_DISPLAY" ]; then
  echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set), so OstraEditor cannot open its window; 'make screenshots' shows its windows as PNG files instead."
  [ "$1" = "--check-display" ] && exit 1
  exit 0
fi
[ "$1" = "--check-display" ] && exit 0
dir="$1"
mkdir -p "$dir/demo" || exit 1
"$dir/tools/ostra_make_demo_database" "$dir/demo/demo.orq" "$dir/editor/ostred.ini" || exit 1
exec "$dir/editor/OstraEditor"

#!/bin/sh
# Runs the window tests that take screenshots (their names hold "Screenshot"; CTest labels them
# "screenshot") under Xvfb and prints the paths of the PNG files they wrote. $1 is the build
# folder.
dir="$1"
stamp="$dir/artefacts/.screenshots-stamp"
mkdir -p "$dir/artefacts/screenshots" && touch "$stamp" || exit 1
OSTRA_GUI_ON_DISPLAY=1 xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir "$dir" -L screenshot --output-on-failure -j 2 >"$dir/artefacts/screenshots.log" 2>&1
status=$?
find "$dir" -name '*.png' -path '*artefacts*' -newer "$stamp" | sort
if [ $status -ne 0 ]; then
  echo "Some screenshot tests failed; see $dir/artefacts/screenshots.log"
fi
exit $status

#!/bin/sh
# Runs one fuzz program (built by `make fuzz`) for a while: tools/fuzz-run.sh <target> [seconds] [jobs]
# New inputs go to build/fuzz/corpus/<target> (started from the checked-in seeds); failing inputs
# to build/fuzz/artifacts/<target>/. Copy a failing input, once fixed, to fuzz/regressions/<target>/.
# Timeouts and crashes are recorded and the run goes on (fork mode), so one known fault does not
# end the run. Inputs may grow to the size of the largest input of the corpus (at least 4096
# bytes), so that mutations reach the whole of a seed such as a database file; FUZZ_MAX_LEN sets
# another length.
set -e
target=$1
seconds=${2:-300}
jobs=${3:-2}
root=$(cd "$(dirname "$0")/.." && pwd)
program=$root/build/fuzz/fuzz/fuzz_$target
[ -x "$program" ] || { echo "no $program: run make fuzz"; exit 1; }
corpus=$root/build/fuzz/corpus/$target
artifacts=$root/build/fuzz/artifacts/$target
mkdir -p "$corpus" "$artifacts"
cp -n "$root/fuzz/corpus/$target"/* "$corpus"/ 2>/dev/null || true
largest=$(find "$corpus" -type f -printf '%s\n' | sort -n | tail -n 1)
[ "${largest:-0}" -gt 4096 ] && default_max_len=$largest || default_max_len=4096
dict=$root/fuzz/dictionaries/$target.dict
[ -f "$dict" ] && dict_option=-dict=$dict || dict_option=
cd "$artifacts"
exec "$program" -fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
  -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="${FUZZ_MAX_LEN:-$default_max_len}" \
  -artifact_prefix="$artifacts/" $dict_option "$corpus"

#!/bin/sh
# The long run of the differential SQL test (SQLDifferential.SeedFromTheEnvironment): PROCESSES
# processes side by side, seeds FIRST_SEED, FIRST_SEED + 1, ..., each running STATEMENTS
# generated statements on Ostra and on SQLite. Prints each process's counts and every
# disagreement with its reproducer, then the totals; fails when a process found one.
#
# Usage: tools/sql-diff.sh <components test program> [processes] [statements each] [first seed]
set -u
PROGRAM=${1:?usage: tools/sql-diff.sh <components test program> [processes] [statements each] [first seed]}
PROCESSES=${2:-4}
STATEMENTS=${3:-100000}
FIRST_SEED=${4:-1}

LOGS=$(mktemp -d)
trap 'rm -rf "$LOGS"' EXIT

START=$(date +%s)
i=0
while [ "$i" -lt "$PROCESSES" ]; do
    seed=$((FIRST_SEED + i))
    OSTRA_SQL_DIFF_SEED=$seed OSTRA_SQL_DIFF_QUERIES=$STATEMENTS \
        "$PROGRAM" --gtest_filter='SQLDifferential.SeedFromTheEnvironment' >"$LOGS/$seed.log" 2>&1 &
    echo $! >"$LOGS/$seed.pid"
    i=$((i + 1))
done

status=0
statements=0
disagreed=0
i=0
while [ "$i" -lt "$PROCESSES" ]; do
    seed=$((FIRST_SEED + i))
    wait "$(cat "$LOGS/$seed.pid")" || status=1
    # The reproducers, then the counts of the seed.
    sed -n '/Failure$/,/^$/p' "$LOGS/$seed.log"
    grep -A40 "^seed $seed: " "$LOGS/$seed.log" | sed '/^\[/,$d'
    counts=$(grep "^seed $seed: " "$LOGS/$seed.log" | sed 's/^seed [0-9]*: \([0-9]*\) statements.* \([0-9]*\) disagreed$/\1 \2/')
    set -- $counts
    if [ $# -eq 2 ]; then
        statements=$((statements + $1))
        disagreed=$((disagreed + $2))
    else
        echo "seed $seed: no counts (the program ended early):"
        tail -20 "$LOGS/$seed.log"
        status=1
    fi
    i=$((i + 1))
done
echo "SQL differential: $statements statements in $PROCESSES processes, $disagreed disagreements, $(( $(date +%s) - START )) s"
[ "$disagreed" -eq 0 ] || status=1
exit $status

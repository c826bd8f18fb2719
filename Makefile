# The two commands of the README: `make test` and `make run`.
# Both first make sure the Debian packages the build needs are present.

BUILD_DIR ?= build
PRESET    ?= test
PACKAGES  := cmake ninja-build g++ lld libgtest-dev libgmock-dev qt6-base-dev zlib1g-dev libcurl4-openssl-dev libxml2-dev libxslt1-dev xvfb xauth libsqlite3-dev pxlib-dev
BENCH_PACKAGES := libbenchmark-dev libsqlite3-dev
JOBS      ?= $(shell nproc)

FUZZ_PACKAGES := clang libclang-rt-14-dev

.PHONY: test run screenshots setup configure build plain bench stress fuzz clean

setup:
	@sh tools/install-packages.sh $(PACKAGES)

configure: setup
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build --preset $(PRESET) -j $(JOBS)

test: build plain
	@ctest --preset $(PRESET) -j $(JOBS)
	@ctest --test-dir $(PLAIN_DIR) -R '$(PLAIN_TESTS)' -j $(JOBS) --output-on-failure --no-tests=error

# A second configuration made as a user makes one (RelWithDebInfo, no sanitizers, no preset), so
# that what only an optimised link shows (a unit the linker leaves out, a program installed and
# started from an archive) fails `make test` too: its programs and the tests of those roads.
PLAIN_DIR     := $(BUILD_DIR)/plain
# Its test programs hold only the test files of those roads (PLAIN_TEST_FILES).
PLAIN_TEST_FILES := cmp_TInstallFileTest;cmp_TInstallBuildTest;cmp_TFrnmCompressTest;UninstallProgramTest;InstallUninstallEndToEndTest;frmMainTest
PLAIN_TARGETS := uninstall FernmoorLoadProgram OstraMachine ostra_installer_tests ostra_uninstall_window_tests \
                 ostra_setup_tests
PLAIN_TESTS   := ^(InstallFile|FileContainer|InstallBuild|FrnmCompress|UninstallProgram|InstallUninstallEndToEnd|SetupFormScreenshot)(\.|$$)

# Its CTest entries are a suite each (OSTRA_TEST_ENTRY_TESTS=0), as PLAIN_TESTS names them.
# It links without the link-time optimisation a user's optimised build has (OSTRA_LTO): that
# would double its build's CPU for links that `make bench` and the runtime package make anyway.
plain: setup
	@cmake -S . -B $(PLAIN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTRA_LTO=OFF '-DOSTRA_TEST_FILES=$(PLAIN_TEST_FILES)' \
	       -DOSTRA_TEST_ENTRY_TESTS=0 >/dev/null
	@cmake --build $(PLAIN_DIR) -j $(JOBS) --target $(PLAIN_TARGETS)

# The editor with the demonstration database (made once in the build folder); without a display
# it says so and names `make screenshots`, before it builds anything.
run:
	@sh tools/run-program.sh --check-display || exit 0; \
	  $(MAKE) --no-print-directory build && sh tools/run-program.sh $(BUILD_DIR)/$(PRESET)

# The window tests that take screenshots, under Xvfb; prints the paths of the PNG files.
screenshots: build
	@sh tools/screenshots.sh $(BUILD_DIR)/$(PRESET)

# The benchmarks and what they link only (the target ostra_benches: no tests, editor or installer),
# optimised with link-time optimisation, then each run in turn; one that fails (a wrong answer)
# fails `make bench`, after the others ran.
bench: setup
	@sh tools/install-packages.sh $(BENCH_PACKAGES)
	@cmake --preset release >/dev/null && cmake --build --preset release -j $(JOBS) --target ostra_benches || exit 1; \
	  status=0; for b in $(BUILD_DIR)/release/bench/bench_*; do [ -x "$$b" ] || continue; \
	    echo "== $$b"; "$$b" || { echo "FAILED: $$b" >&2; status=1; }; done; \
	  exit $$status

# A long run of the multi-process stress tests (StressTest in engine/storage/tests through the
# storage classes, TableStressTest in engine/components/tests through the table and query
# components): writers killed at random and started again, readers checking under read locks, a
# fresh connection's check at the end; each prints transactions per second and time-outs by error
# code. Each of their runs (a plain and a weakly encrypted table, for the storage classes and for the
# components) lasts STRESS_SECONDS. Then the contention workload (ContentionTest: transfers between
# accounts by SQL, table components and table-lock holders, with kills) at each of
# CONTENTION_WRITERS writers for CONTENTION_SECONDS, beside SQLite on the same transfers: transfers
# per second, refusals by code and lock, each writer's longest time without a commit.
# Then the long forms of the tests labelled "long" (OSTRA_LONG_TESTS=1): kills at every point of
# the crash tests whose `make test` form kills at a sample of them, and the data wizard's import of
# a long file with STRESS_IMPORT_LINES lines.
# Then the differential SQL test against SQLite (tools/sql-diff.sh): JOBS processes, each running
# SQL_DIFF_STATEMENTS generated statements from its own seed (SQL_DIFF_SEED, SQL_DIFF_SEED + 1,
# ...); every disagreement is printed reduced to a reproducer.
STRESS_SECONDS ?= 120
STRESS_WRITERS ?= 6
STRESS_READERS ?= 4
STRESS_KILL_MS ?= 300
STRESS_IMPORT_LINES ?= 30000
CONTENTION_SECONDS ?= 30
CONTENTION_WRITERS ?= 2 4 8
SQL_DIFF_STATEMENTS ?= 50000
SQL_DIFF_SEED ?= 1

stress: build
	@export OSTRA_STRESS_SECONDS=$(STRESS_SECONDS) OSTRA_STRESS_WRITERS=$(STRESS_WRITERS) \
	  OSTRA_STRESS_READERS=$(STRESS_READERS) OSTRA_STRESS_KILL_MS=$(STRESS_KILL_MS) && \
	  $(BUILD_DIR)/$(PRESET)/engine/storage/ostra_storage_tests --gtest_filter='StressTest.*' && \
	  $(BUILD_DIR)/$(PRESET)/engine/components/ostra_components_tests --gtest_filter='*TableStressTest.*'
	@for writers in $(CONTENTION_WRITERS); do \
	  OSTRA_STRESS_SECONDS=$(CONTENTION_SECONDS) OSTRA_STRESS_WRITERS=$$writers OSTRA_STRESS_READERS=1 \
	  OSTRA_STRESS_KILL_MS=$(STRESS_KILL_MS) OSTRA_CONTENTION_SQLITE=1 \
	  $(BUILD_DIR)/$(PRESET)/engine/components/ostra_components_tests --gtest_filter='ContentionTest.*' || exit 1; done
	@OSTRA_LONG_TESTS=1 OSTRA_IMPORT_TEST_LINES=$(STRESS_IMPORT_LINES) ctest --preset $(PRESET) -L long --timeout 3600 -j $(JOBS)
	@sh tools/sql-diff.sh $(BUILD_DIR)/$(PRESET)/engine/components/ostra_components_tests $(JOBS) \
	  $(SQL_DIFF_STATEMENTS) $(SQL_DIFF_SEED)

# The libFuzzer programs of fuzz/ (clang, AddressSanitizer, UndefinedBehaviorSanitizer):
# build/fuzz/fuzz/fuzz_<target>. tools/fuzz-run.sh <target> [seconds] runs one over a copy of its
# seed corpus. Their seeds and the inputs that once failed replay in `make test`.
fuzz: setup
	@sh tools/install-packages.sh $(FUZZ_PACKAGES)
	@cmake --preset fuzz >/dev/null && cmake --build --preset fuzz -j $(JOBS)

clean:
	rm -rf $(BUILD_DIR)

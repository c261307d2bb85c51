# Front door over the CMake presets. `make test` is what CI runs.
JOBS ?= $(shell nproc)
# The builds that cmake runs are makes inside this one, which would announce
# every directory they enter and leave.
MAKEFLAGS += --no-print-directory

# Seconds for which `make fuzz` runs each fuzz target.
FUZZ_SECONDS ?= 60
# Processes per fuzz target: above 1, each target runs in libFuzzer's fork
# mode over that many processes sharing its corpus (`make fuzz FUZZ_FORKS=4
# FUZZ_SECONDS=3600` gives each of the four targets about four CPU hours).
FUZZ_FORKS ?= 1

.PHONY: test deps workflows native native32 win32 demo fuzz bench dist clean

# The three configurations in turn, stopping at the first that fails, and
# then one line of each one's totals (scripts/test-totals.sh), the last line.
PRESETS = native native32 win32
test: deps workflows
	@status=0; for preset in $(PRESETS); do \
	    $(MAKE) $$preset || { status=$$?; break; }; \
	done; \
	scripts/test-totals.sh $(PRESETS); exit $$status

deps:
	@scripts/install-deps.sh

# The GitHub Actions workflow, which nothing here can run: actionlint's
# findings, then the test that the check finds a broken workflow.
workflows:
	@scripts/install-deps.sh --workflows
	node .ci/actionlint/lint.js
	tests/scripts/workflow_lint_test.sh

native:
	@rm -f build/native/ctest-results.xml
	cmake --preset native
	cmake --build --preset native -j $(JOBS)
	ctest --preset native -j $(JOBS) --output-junit ctest-results.xml

# The same tests at the word size of zarlo.dll.
native32:
	@rm -f build/native32/ctest-results.xml
	cmake --preset native32
	cmake --build --preset native32 -j $(JOBS)
	ctest --preset native32 -j $(JOBS) --output-junit ctest-results.xml

win32:
	@rm -f build/win32/ctest-results.xml
	cmake --preset win32
	cmake --build --preset win32 -j $(JOBS)
	ctest --preset win32 -j $(JOBS) --output-junit ctest-results.xml

# Two windows kept together by the module under Wine, a table row and a
# screenshot per step (build/win32/demo/). Not part of `make test`. The build
# before it (the module, the demo, and saori-host for README's next example)
# says what it does in one line and shows its output only when it fails, so
# that the demo's lines come next; DEMO_OPTIONS go to scripts/demo.sh (the
# tests pass --no-screenshots), and the tests give a DEMO_BUILD_LOG of their own.
DEMO_BUILD_LOG = build/demo-build.log
demo:
	@scripts/install-deps.sh --demo
	@mkdir -p "$(dir $(DEMO_BUILD_LOG))"
	@echo "make demo: building zarlo.dll, saori-host.exe and zarlo-demo.exe in build/win32 (output in $(DEMO_BUILD_LOG))"
	@{ cmake --preset win32 && cmake --build --preset win32 -j $(JOBS) --target zarlo zarlo-demo saori-host; } \
	    >$(DEMO_BUILD_LOG) 2>&1 || \
	    { cat $(DEMO_BUILD_LOG); echo "make demo: the build failed; its output is above and in $(DEMO_BUILD_LOG)" >&2; exit 1; }
	@scripts/demo.sh $(DEMO_OPTIONS)

fuzz: deps
	JOBS=$(JOBS) FUZZ_FORKS=$(FUZZ_FORKS) fuzz/run.sh $(FUZZ_SECONDS)

# Benchmarks, apart from the tests: one table of what the module costs its
# host against the floor (bench/run.sh).
bench: deps
	@JOBS=$(JOBS) bench/run.sh

# The release package: build/dist/zarlo-VERSION.zip and the same tree beside
# it (scripts/dist.sh). The line that names the commit comes last, after
# make's own "Built target dist".
dist: export ZARLO_DIST_LAST_LINE = $(CURDIR)/build/win32/dist-last-line.txt
dist: deps
	cmake --preset win32
	@rm -f "$$ZARLO_DIST_LAST_LINE"
	cmake --build --preset win32 -j $(JOBS) --target dist
	@cat "$$ZARLO_DIST_LAST_LINE"

clean:
	rm -rf build

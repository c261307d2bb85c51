# Front door over the CMake presets. `make test` is what CI runs.
JOBS ?= $(shell nproc)

.PHONY: test deps native win32 bench clean

test: deps native win32

deps:
	@scripts/install-deps.sh

native:
	cmake --preset native
	cmake --build --preset native -j $(JOBS)
	ctest --preset native -j $(JOBS)

win32:
	cmake --preset win32
	cmake --build --preset win32 -j $(JOBS)
	ctest --preset win32 -j $(JOBS)

# Benchmarks, apart from the tests: one table of what the module costs its
# host against the floor (bench/run.sh).
bench: deps
	@JOBS=$(JOBS) bench/run.sh

clean:
	rm -rf build

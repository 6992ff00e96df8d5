# Vantrel developer entry points.
JOBS ?= $(shell nproc)

.PHONY: deps test build-test bench fuzz clean

deps:
	./scripts/install-deps

build-test: deps
	cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVANTREL_SANITIZE=ON
	cmake --build build/test -j $(JOBS)

test: build-test
	cd build/test && ctest --output-on-failure -j $(JOBS) --timeout 300

bench: deps
	cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_BENCH=ON -DVANTREL_TESTS=OFF
	cmake --build build/bench -j $(JOBS)
	@echo "benchmarks built in build/bench/bench"

fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTREL_FUZZ=ON -DVANTREL_TESTS=OFF
	cmake --build build/fuzz -j $(JOBS)

clean:
	rm -rf build

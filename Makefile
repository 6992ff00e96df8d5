# Vantrel developer entry points.
JOBS ?= $(shell nproc)

.PHONY: deps run build-release test build-test bench fuzz clean

deps:
	./scripts/install-deps

# Builds Release and starts the application on the default data root (~/.local/share/Vantrel).
build-release: deps
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_TESTS=OFF
	cmake --build build/release -j $(JOBS) --target vantrel

run: build-release
	./build/release/src/app/vantrel

build-test: deps
	cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVANTREL_SANITIZE=ON -DBUILD_SHARED_LIBS=ON
	cmake --build build/test -j $(JOBS)

test: build-test
	cd build/test && ctest --output-on-failure -j $(JOBS)

bench: deps
	cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_BENCH=ON -DVANTREL_TESTS=OFF
	cmake --build build/bench -j $(JOBS)
	@echo "benchmarks built in build/bench/bench"
	./scripts/startup-bench --runs-in-root 10000 build/bench/src/app/vantrel 10

fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTREL_FUZZ=ON -DVANTREL_TESTS=OFF
	cmake --build build/fuzz -j $(JOBS)

clean:
	rm -rf build

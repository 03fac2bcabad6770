# `make run` and `make test` are the two commands: each installs what it needs, builds, then runs
# or tests. Everything else here is their plumbing.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: run test build deps web configure run-web clean deb bundle fuzz

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
		echo "No display: running under xvfb-run"; xvfb-run -a $(BUILD_DIR)/bin/brevant-desktop; \
	else $(BUILD_DIR)/bin/brevant-desktop; fi

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

build: deps web configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

deps:
	@bash scripts/install-deps.sh

web: deps
	@bash scripts/build-web.sh

configure:
	@if [ ! -f $(BUILD_DIR)/build.ninja ]; then cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo; fi

run-web: build
	$(BUILD_DIR)/bin/Brevant

# The Debian package of this build: build/deb/brevant-desktop_<version>_<arch>.deb.
deb: build
	@bash scripts/make-deb.sh --build-dir $(BUILD_DIR)

# The signed update bundle the in-app updater installs, from the same build. The release key and
# the address the manifests point at are the maker's: make bundle BUNDLE_KEY=release.key
# BUNDLE_URL_BASE=https://updates.example/brevant/releases
VERSION := $(shell awk '/^project.Brevant VERSION/ { print $$3 }' CMakeLists.txt)
bundle: build
	@if [ -z "$(BUNDLE_KEY)" ] || [ -z "$(BUNDLE_URL_BASE)" ]; then \
		echo "Set BUNDLE_KEY (the minisign secret key file) and BUNDLE_URL_BASE (where the release is served)"; exit 2; fi
	@bash tools/make_update_bundle.sh --build-dir $(BUILD_DIR) --version $(VERSION) \
		--secret-key $(BUNDLE_KEY) --url-base $(BUNDLE_URL_BASE)
# Not part of `make test`: every libFuzzer harness in fuzz/ for FUZZ_SECONDS (default 60) each.
fuzz:
	@bash fuzz/run.sh

clean:
	rm -rf $(BUILD_DIR) web/dist

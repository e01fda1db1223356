# Front door: each target installs what it needs, configures and builds.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: deps build run test media clean

deps:
	./scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/vornitrax

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

media: build
	cmake --build $(BUILD) --target media

clean:
	rm -rf $(BUILD)

.PHONY: sanitize fuzz preview

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan).
sanitize: deps
	./scripts/sanitize

# The media readers under libFuzzer, 30 s each (build-fuzz).
fuzz: deps
	./scripts/fuzz

# docs/preview.gif, the README's animation, from the capture tool and ffmpeg.
preview: build
	./scripts/make-preview 3 $(BUILD)

.PHONY: dist

# The release archive for Linux in dist/, built in build-dist (scripts/check-dist tries it), and
# the Debian package beside it.
dist: deps
	./scripts/dist
	./scripts/deb

.PHONY: deb check-deb

# dist/vornitrax_<version>_amd64.deb, built with debhelper in build-deb and checked by lintian.
deb: deps
	./scripts/deb

# The package installed, run and purged in a throwaway Debian 12 root (scripts/check-deb).
check-deb: deb
	./scripts/check-deb

.PHONY: windows check-windows

# vornitrax.exe for 64-bit Windows, cross-compiled in build-windows and zipped into dist/.
windows:
	./scripts/install-windows-deps
	./scripts/build-windows

# The zip unpacked and run under Wine in Xvfb.
check-windows: windows
	./scripts/check-windows

.PHONY: web serve-web check-web

# The demo for the browser, built with Emscripten in build-web and zipped into dist/ as one folder
# of static files.
web:
	./scripts/install-web-deps
	./scripts/build-web

# The web release on 127.0.0.1, at the address it prints.
serve-web: web
	./scripts/serve-web

# The web release in Debian's headless Chromium and Firefox ESR, beside the capture tool's frame.
check-web: deps web
	./scripts/check-web

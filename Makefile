# The two commands of the README:
#   make run   [SAMPLE=N | SCENE=path.ifs]
#                                 install what is missing, build, render a
#                                 sample of the library (out.bmp) or a script
#   make test  [SANITIZE=1]       install what is missing, build, run every test
#   make farm-slurm               install Slurm (slurm-wlm, munge) and ffmpeg,
#                                 bring up a one-node cluster here (as root)
#                                 and try farm/render_slurm.sh on it; says
#                                 SKIPPED where Slurm cannot be started
#   make fuzz  [FUZZ_SECONDS=N]   install clang when it can, build the libFuzzer
#                                 targets in build-fuzz and run each N seconds
#                                 (60 by default); without clang it does nothing
#   make install [PREFIX=/usr/local] [DESTDIR=]
#                                 build, then install vorn, its samples, its
#                                 manual page and shell completions
#   make deb                      build a Debian package (build/vorn_*.deb)
#   make gallery                  render the README's gallery anew
#   make test-browser             install Chromium (large) and the tests' packages,
#                                 and show the page of vorn --watch --serve in it
# SANITIZE=1 builds into build-sanitize with AddressSanitizer and
# UndefinedBehaviorSanitizer.

# Make's own "Entering directory" lines only say where CMake's makefiles run.
MAKEFLAGS += --no-print-directory

# The sample rendered by default: the inverted Menger sponge.
SAMPLE ?= 14
SCENE ?=
# What the program needs to build; make run installs only these.
PACKAGES := cmake g++ make libantlr-dev libpng-dev
# The tests need GoogleTest, and read written pictures back with ImageMagick
# and animations with ffprobe (from ffmpeg); the farm script is tried with
# GNU parallel; groff checks the manual page. The page of --serve is built
# where cpp-httplib is installed, and EXR pictures where OpenEXR is; make run
# leaves both out.
TEST_PACKAGES := libgtest-dev imagemagick ffmpeg parallel groff-base libcpp-httplib-dev libopenexr-dev
# The page of --serve is tried in headless Chromium, a large install of its
# own (make test-browser); without it the browser test says it skipped.
BROWSER_PACKAGES := chromium
# make run builds the program and its samples only; make test configures with
# the tests (and the benchmarks) and builds everything.
BUILD_TARGETS :=
TEST_FLAGS :=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# The fuzz targets are built with clang and its libFuzzer runtime.
FUZZ_PACKAGES := clang-14 libclang-rt-14-dev
FUZZ_SECONDS ?= 60
FUZZ_DIR ?= build-fuzz
FUZZ_CXX ?= $(shell command -v clang++-14 || command -v clang++)
PREFIX ?= /usr/local
# CPack's Debian packages read the shared libraries' dependencies with
# dpkg-shlibdeps (dpkg-dev), and find the programs among the files with file.
DEB_PACKAGES := dpkg-dev file

ifeq ($(SANITIZE),1)
BUILD_DIR ?= build-sanitize
# The 4 GiB animation is written once, by the plain build.
CTEST_FLAGS ?= -LE slow
CMAKE_FLAGS := -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_SANITIZE=ON
else
BUILD_DIR ?= build
CMAKE_FLAGS := -DCMAKE_BUILD_TYPE=Release
endif

# The one-node cluster of make farm-slurm, and the video assembly.
SLURM_PACKAGES := slurm-wlm munge ffmpeg

.PHONY: run test test-browser build deps clean checksums tsan fuzz farm-slurm install deb gallery

deps:
	@missing=""; \
	for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  log=$$(mktemp); \
	  if (apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $$missing) >"$$log" 2>&1; then \
	    echo "installed $$(grep -c '^Setting up ' "$$log") packages"; rm -f "$$log"; \
	  else \
	    cat "$$log"; rm -f "$$log"; exit 1; \
	  fi; \
	fi

# CMake's configure tells only warnings and errors; the build shows its steps.
build: deps
	cmake -S . -B $(BUILD_DIR) --log-level=WARNING $(CMAKE_FLAGS) $(TEST_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS) $(BUILD_TARGETS)

run install gallery: BUILD_TARGETS := --target vorn
run: build
ifeq ($(strip $(SCENE)),)
	$(BUILD_DIR)/vorn -s $(SAMPLE)
else
	$(BUILD_DIR)/vorn $(SCENE)
endif
	@echo "the program is $(BUILD_DIR)/vorn; make install puts it on the PATH"

# DESTDIR (from the command line or the environment) stages the files under
# a folder of its own, as packaging tools do.
# The folders reach the shell through the environment, so that any name
# (spaces, quotes) arrives whole.
install: export VORN_PREFIX := $(PREFIX)
install: export VORN_DESTDIR := $(DESTDIR)
install: export VORN_BUILD_DIR := $(BUILD_DIR)
install: build
	DESTDIR="$$VORN_DESTDIR" cmake --install "$$VORN_BUILD_DIR" --prefix "$$VORN_PREFIX"

deb: PACKAGES += $(DEB_PACKAGES)
deb: BUILD_TARGETS := --target vorn
deb: build
	cd $(BUILD_DIR) && cpack -G DEB
	@ls $(BUILD_DIR)/vorn_*.deb

# Renders the README's gallery from the samples (docs/gallery/gallery.txt).
gallery: build
	docs/gallery/render.sh $(BUILD_DIR)/vorn

test checksums test-browser: PACKAGES += $(TEST_PACKAGES)
test checksums test-browser: TEST_FLAGS := -DVORN_TESTS=ON
# CTest names the skipped tests; the tests' own words say why.
test: build
	@cd $(BUILD_DIR) || exit 1; status=0; ctest --output-on-failure -j $(JOBS) $(CTEST_FLAGS) || status=$$?; \
	$(CURDIR)/tests/skip_reasons.sh .; exit $$status

test-browser: PACKAGES += $(BROWSER_PACKAGES)
test-browser: BUILD_TARGETS := --target e2e_tests
test-browser: build
	@cd $(BUILD_DIR) || exit 1; status=0; ctest --output-on-failure -R '^Page[.]' || status=$$?; \
	$(CURDIR)/tests/skip_reasons.sh .; exit $$status

# Records the bytes of every example and sample anew, after a change that
# alters pictures on purpose (say why in the commit).
checksums: build
	cd $(BUILD_DIR) && VORN_UPDATE_CHECKSUMS=1 ./tests/e2e_tests --gtest_filter='PictureChecksums.EveryExample*'

# The test stops every daemon it started. Its status 77 means skipped: it
# has said why, and make goes on.
farm-slurm: PACKAGES += $(SLURM_PACKAGES)
farm-slurm: BUILD_TARGETS := --target vorn
farm-slurm: build
	@tests/farm/slurm_test.sh $(BUILD_DIR)/vorn; status=$$?; \
	if [ $$status -eq 77 ]; then exit 0; fi; exit $$status

# Renders scenes of every kind on 4 threads under ThreadSanitizer; any
# report fails the run.
tsan: deps
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_TSAN=ON
	cmake --build build-tsan -j $(JOBS) --target vorn
	tests/tsan_render.sh build-tsan/vorn

fuzz: deps
	@missing=""; \
	for p in $(FUZZ_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing || \
	    echo "could not install$$missing"; \
	fi
	@if [ -z "$(FUZZ_CXX)" ] && ! command -v clang++-14 >/dev/null && ! command -v clang++ >/dev/null; then \
	  echo "no clang: the fuzz targets are skipped"; \
	else \
	  cxx="$(FUZZ_CXX)"; [ -n "$$cxx" ] || cxx=$$(command -v clang++-14 || command -v clang++); \
	  cmake -S . -B $(FUZZ_DIR) -DCMAKE_CXX_COMPILER=$$cxx -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_FUZZ=ON && \
	  cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz_targets && \
	  tests/fuzz/run_fuzzers.sh $(FUZZ_DIR) $(FUZZ_SECONDS); \
	fi

clean:
	rm -rf build build-sanitize build-tsan build-fuzz

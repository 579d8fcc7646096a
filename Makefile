# The two commands of the README:
#   make run   [SAMPLE=N | SCENE=path.ifs]
#                                 install what is missing, build, render a
#                                 sample of the library (out.bmp) or a script
#   make test  [SANITIZE=1]       install what is missing, build, run every test
# SANITIZE=1 builds into build-sanitize with AddressSanitizer and
# UndefinedBehaviorSanitizer.

# The sample rendered by default: the inverted Menger sponge.
SAMPLE ?= 14
SCENE ?=
PACKAGES := cmake g++ make libantlr-dev libgtest-dev libpng-dev
# The tests read written pictures back with ImageMagick and animations with
# ffprobe (from ffmpeg); the farm script is tried with GNU parallel.
TEST_PACKAGES := imagemagick ffmpeg parallel
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

ifeq ($(SANITIZE),1)
BUILD_DIR ?= build-sanitize
CMAKE_FLAGS := -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_SANITIZE=ON
else
BUILD_DIR ?= build
CMAKE_FLAGS := -DCMAKE_BUILD_TYPE=Release
endif

.PHONY: run test build deps clean checksums

deps:
	@missing=""; \
	for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	fi

build: deps
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
ifeq ($(strip $(SCENE)),)
	$(BUILD_DIR)/vorn -s $(SAMPLE)
else
	$(BUILD_DIR)/vorn $(SCENE)
endif

test: PACKAGES += $(TEST_PACKAGES)
test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# Records the bytes of every example and sample anew, after a change that
# alters pictures on purpose (say why in the commit).
checksums: build
	cd $(BUILD_DIR) && VORN_UPDATE_CHECKSUMS=1 ./tests/cli_tests --gtest_filter='PictureChecksums.EveryExample*'

clean:
	rm -rf build build-sanitize

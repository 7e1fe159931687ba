# The two set-up commands: `make run` and `make test`. Both install whatever Debian packages are
# missing, configure and build; then run starts ORVA and test runs the whole suite.
#   make test SANITIZE=1   the suite under AddressSanitizer + UndefinedBehaviorSanitizer
#   make test TSAN=1       the suite under ThreadSanitizer
#   make bench             the benchmarks, side by side with the outside tools
#   make package           the Debian package (orva_<version>_<arch>.deb in build-package/)
#   make fuzz              the fuzz targets (clang, build-fuzz/), each for FUZZ_SECONDS (default 60)
#   make format            formats the C++ files with clang-format (.clang-format); CI checks it

PACKAGES := cmake g++ make pkg-config ccache \
  qt6-base-dev libgl-dev libpugixml-dev \
  libpulse-dev pulseaudio pulseaudio-utils pipewire pipewire-pulse wireplumber dbus-daemon \
  libavcodec-dev libavformat-dev libswresample-dev libavutil-dev ffmpeg \
  libmp3lame-dev lame libopusenc-dev libopus-dev libflac-dev opus-tools flac sox espeak-ng xvfb xauth libxml2-utils fonts-dejavu-core fonts-liberation2 \
  python3-pyatspi at-spi2-core dbus-x11 dbus-bin imagemagick \
  libgtest-dev libgmock-dev googletest libbenchmark-dev procps psmisc tzdata util-linux e2fsprogs poppler-utils \
  libsystemd-dev systemd librsvg2-bin debootstrap \
  libcpp-httplib-dev nlohmann-json3-dev libssl-dev curl openssl chromium nodejs \
  clang-14 libclang-rt-14-dev clang-format-14 \
  postgresql libpq-dev libcrypt-dev locales

ifeq ($(SANITIZE),1)
BUILD_DIR ?= build-asan
CMAKE_FLAGS += -DORVA_SANITIZE=ON -DORVA_BENCH=OFF
else ifeq ($(TSAN),1)
BUILD_DIR ?= build-tsan
CMAKE_FLAGS += -DORVA_TSAN=ON -DORVA_BENCH=OFF
else
BUILD_DIR ?= build
endif

JOBS ?= $(shell nproc)

.PHONY: run test build build-program deps configure bench fuzz clean package format

deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  if [ "$$(id -u)" != 0 ]; then SUDO=sudo; fi; \
	  $$SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y --no-install-recommends $$missing; \
	fi; \
	if ! command -v npm >/dev/null 2>&1; then \
	  echo "Installing: npm (Debian's Node.js comes without it)"; \
	  if [ "$$(id -u)" != 0 ]; then SUDO=sudo; fi; \
	  DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y --no-install-recommends npm; \
	fi

configure: deps
	@cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# Running needs the program only, not the tests and benchmarks.
build-program: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target orva

run: build-program
	@tools/orva-run.sh $(BUILD_DIR)/orva

test: build
	@tools/run-tests.sh $(BUILD_DIR)

bench: build
	@tools/run-bench.sh $(BUILD_DIR)

# A build of its own, without tests and benchmarks, installed below /usr.
package: deps
	@cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DORVA_TESTS=OFF -DORVA_BENCH=OFF \
	  -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
	@cmake --build build-package -j $(JOBS)
	@cd build-package && cpack -G DEB

FUZZ_SECONDS ?= 60
fuzz: deps
	@FUZZ_SECONDS=$(FUZZ_SECONDS) JOBS=$(JOBS) tools/run-fuzz.sh build-fuzz

format: deps
	@tools/check-format.sh --fix

clean:
	rm -rf build build-asan build-tsan build-fuzz build-package

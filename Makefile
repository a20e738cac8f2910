# Tirel: build and install the plug-in (make install), or build and run every test (make test).
# Both start by installing the Debian packages they need, skipping those already present.

BUILD_DIR ?= build
VST3_DIR  ?= $(HOME)/.vst3
LV2_DIR   ?= $(HOME)/.lv2
BIN_DIR   ?= $(HOME)/.local/bin
APPS_DIR  ?= $(HOME)/.local/share/applications
ICONS_DIR ?= $(HOME)/.local/share/icons/hicolor/scalable/apps
SUDO      := $(shell [ "$$(id -u)" -eq 0 ] || echo sudo)

BUILD_PACKAGES := cmake ninja-build g++ pkg-config juce-modules-source \
                  libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxext-dev \
                  libxrandr-dev libxinerama-dev libxcursor-dev libgl-dev libjack-jackd2-dev
# The real hosts and tools the tests load the plug-in in: Ardour (headless through its Lua
# session), lilv's lv2ls/lv2info, sord_validate with the LV2 schemas, and a peer's LV2
# equaliser to tell a host's own faults from ours, which the performance page also measures
# Tirel against; numpy and matplotlib draw that page.
TEST_PACKAGES  := $(BUILD_PACKAGES) libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth \
                  clang libclang-rt-14-dev locales \
                  ardour sox lilv-utils sordi lv2-dev lsp-plugins-lv2 \
                  python3-numpy python3-matplotlib

SAN_DIR      ?= $(BUILD_DIR)-sanitize
TSAN_DIR     ?= $(BUILD_DIR)-tsan
FUZZ_SECONDS ?= 60
# One virtual display for a whole run, never reset between test programs: a reset after one
# program closes could race the next one's first requests and take away the desktop atoms it
# just created (tests/DesktopAtoms.cpp), which the framework then uses as 0.
XVFB         := xvfb-run -a -s "-screen 0 1920x1080x24 -noreset"

ARTEFACTS := $(BUILD_DIR)/src/Tirel_artefacts/Release

.PHONY: install test sanitize tsan performance packages-build packages-test

# The plug-in for the user: the VST3 and LV2 bundles in the folders hosts scan, the standalone
# application on the PATH with a desktop entry, so that it shows in the application menu.
install: packages-build
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD_DIR) --target Tirel_VST3 Tirel_LV2 Tirel_Standalone
	mkdir -p "$(VST3_DIR)" "$(LV2_DIR)" "$(BIN_DIR)" "$(APPS_DIR)" "$(ICONS_DIR)"
	rm -rf "$(VST3_DIR)/Tirel.vst3" "$(LV2_DIR)/Tirel.lv2"
	cp -R "$(ARTEFACTS)/VST3/Tirel.vst3" "$(VST3_DIR)/"
	cp -R "$(ARTEFACTS)/LV2/Tirel.lv2" "$(LV2_DIR)/"
	install -m 755 "$(ARTEFACTS)/Standalone/Tirel" "$(BIN_DIR)/tirel"
	install -m 644 src/resources/emblema_pequeno.svg "$(ICONS_DIR)/tirel.svg"
	sed 's|@BIN_DIR@|$(BIN_DIR)|' src/host/tirel.desktop.in > "$(APPS_DIR)/tirel.desktop"
	@echo "Installed $(VST3_DIR)/Tirel.vst3, $(LV2_DIR)/Tirel.lv2, $(BIN_DIR)/tirel and $(APPS_DIR)/tirel.desktop"

test: packages-test
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIREL_BUILD_TESTS=ON
	cmake --build $(BUILD_DIR)
	cd $(BUILD_DIR) && $(XVFB) ctest --output-on-failure --timeout 1200
	$(MAKE) sanitize
	$(MAKE) tsan

# A clang build with AddressSanitizer (with its leak checker) everywhere and
# UndefinedBehaviorSanitizer on our own code: every test program runs in it (the host-level
# tests load the instrumented plug-in), then each fuzz target runs for a bounded time from its
# checked-in seed corpus. New inputs the fuzzers find go to scratch corpora in the build
# folder, never into the source tree.
FUZZERS := state preset typed

sanitize: packages-test
	CC=clang CXX=clang++ cmake -S . -B $(SAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIREL_FUZZ=ON -DTIREL_BUILD_TESTS=ON
	cmake --build $(SAN_DIR) --target tirel_dsp_tests tirel_processor_tests tirel_ui_tests tirel_bundle_tests \
	    $(addprefix tirel_,$(addsuffix _fuzzer,$(FUZZERS)))
	$(SAN_DIR)/tests/tirel_dsp_tests --gtest_brief=1
	$(XVFB) $(SAN_DIR)/tests/tirel_processor_tests --gtest_brief=1
	cd $(SAN_DIR)/tests && $(XVFB) ./tirel_ui_tests --gtest_brief=1
	cd $(SAN_DIR)/tests/bundle && LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
	    $(XVFB) ./tirel_bundle_tests_artefacts/Release/tirel_bundle_tests --gtest_brief=1
	for fuzzer in $(FUZZERS); do \
	    mkdir -p $(SAN_DIR)/corpus/$$fuzzer && \
	    $(SAN_DIR)/tests/fuzz/tirel_$${fuzzer}_fuzzer -max_total_time=$(FUZZ_SECONDS) -timeout=30 -print_final_stats=1 \
	        -artifact_prefix=$(SAN_DIR)/$$fuzzer- $(SAN_DIR)/corpus/$$fuzzer tests/fuzz/corpus/$$fuzzer || exit 1; \
	done

# A clang build with ThreadSanitizer everywhere, for the tests in which the audio thread, the
# filter builder and the message thread work together. Reports in the framework's own code
# that are not races of ours are suppressed in tests/tsan.supp, each with its reason.
tsan: packages-test
	CC=clang CXX=clang++ cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIREL_TSAN=ON -DTIREL_BUILD_TESTS=ON
	cmake --build $(TSAN_DIR) --target tirel_processor_tests
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/tests/tsan.supp" \
	    $(XVFB) $(TSAN_DIR)/tests/tirel_processor_tests --gtest_brief=1 \
	    --gtest_filter='ConcurrencyStress.*:LinearModes*:BlockProcessing*:AnalyserFeed*:State*'

# docs/performance.md and its pictures: Tirel's VST3 and LV2 beside LSP's equaliser, hosted as
# a DAW hosts them (bench/PeerComparison.cpp), drawn by bench/performance.py. Run by hand on a
# machine that is otherwise quiet; the measuring takes a minute or two. Debian's Python, which
# has the packages' numpy and matplotlib.
PERF_DIR ?= $(BUILD_DIR)/performance
PYTHON   ?= /usr/bin/python3

performance: packages-test
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIREL_BUILD_TESTS=ON
	rm -rf $(PERF_DIR) && mkdir -p $(PERF_DIR)
	git describe --always --dirty > $(PERF_DIR)/source.txt
	cmake --build $(BUILD_DIR) --target tirel_peer_bench
	$(BUILD_DIR)/bench/tirel_peer_bench_artefacts/Release/tirel_peer_bench $(PERF_DIR)
	$(PYTHON) bench/performance.py $(PERF_DIR) docs

packages-build:
	@./.ci/install-packages $(BUILD_PACKAGES)

packages-test:
	@./.ci/install-packages $(TEST_PACKAGES)

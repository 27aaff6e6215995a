# The everyday commands. Each installs the Debian packages that it lacks, then drives CMake.

BUILD_PACKAGES := g++ cmake ninja-build ccache mold libboost-dev libgtest-dev libbenchmark-dev
TEST_PACKAGES := binutils vkd3d-compiler
FUZZ_SECONDS ?= 600
JOBS ?= $(shell nproc)

# $(call build,PRESET,PACKAGES,TARGETS)
define build
	@scripts/install-packages $(BUILD_PACKAGES) $(2)
	@cmake --preset $(1) >/dev/null
	@cmake --build build/$(1) -j $(JOBS) --target $(3)
endef
# The tests labelled long run only through test-long.
ctest = ctest --test-dir build/$(1) -j $(JOBS) --output-on-failure --no-tests=error -LE long
list_sources = find . -path ./build -prune -o \( -name '*.h' -o -name '*.cpp' \) -print

.PHONY: run test test-long test-shuffled record-digests test32 test-win64 tsan tsan-threads coverage dll bench fuzz format check-format clean

run:
	$(call build,release,,programs)
	@build/release/bin/hello_yub build/release/hello_yub.png

# The optimisation levels whose compiles are built: each is checked on a few hundred random programs on every
# generation, in the release build, where they take seconds.
RANDOM_LEVELS := 0 1 2
RANDOM_PROGRAMS ?= 300
# The generations of the VLIW back end, checked at the same levels.
VLIW_GENERATIONS := 1 2 3 4 5 6

test:
	$(call build,test,$(TEST_PACKAGES),all)
	$(call ctest,test)
	$(call build,release,,shadercheck)
	@for level in $(RANDOM_LEVELS); do \
		echo "random programs at level $$level:"; \
		build/release/bin/shadercheck --level $$level --seed 1 --random $(RANDOM_PROGRAMS) \
			>build/release/random-level-$$level.txt || { grep -v ': match' build/release/random-level-$$level.txt; exit 1; }; \
		tail -n 1 build/release/random-level-$$level.txt; \
	done
	@for generation in $(VLIW_GENERATIONS); do for level in $(RANDOM_LEVELS); do \
		echo "random programs on generation $$generation at level $$level:"; \
		build/release/bin/shadercheck --generation $$generation --level $$level --seed 1 --random $(RANDOM_PROGRAMS) \
			>build/release/random-$$generation-level-$$level.txt 2>&1 || \
			{ grep -Ev ': (match|compiled|refused|yub: not built)' build/release/random-$$generation-level-$$level.txt; \
			exit 1; }; \
		tail -n 1 build/release/random-$$generation-level-$$level.txt; \
	done; done

# The sweeps that take minutes, in the release build.
test-long:
	$(call build,release,,tests_compiler_mcanalysis_alu_emu)
	@ctest --test-dir build/release --output-on-failure --no-tests=error -L long

# The driver's, the simulators' and the platform's test programs run whole, each test after others of its program in
# an order drawn afresh each run (Google Test prints the seed), so that a test relying on what an earlier one left in
# the process fails in CI; ctest runs every test in a process of its own and cannot see that.
SHUFFLED_TESTS := $(foreach folder,$(patsubst tests/%/CMakeLists.txt,%,$(shell grep -l yub_tests \
	tests/driver/CMakeLists.txt tests/driver/*/CMakeLists.txt tests/driver/*/*/CMakeLists.txt \
	tests/sim/*/CMakeLists.txt tests/sim/*/*/CMakeLists.txt tests/platform/CMakeLists.txt \
	tests/platform/*/CMakeLists.txt tests/tools/CMakeLists.txt 2>/dev/null)),$(subst /,_,$(folder))=*)
test-shuffled:
	$(call build,test,$(TEST_PACKAGES),$(foreach entry,$(SHUFFLED_TESTS),tests_$(firstword $(subst =, ,$(entry)))))
	@GTEST_SHUFFLE=1 scripts/run-test-shards build/test $(JOBS) $(SHUFFLED_TESTS)

# The tests that hold digests of what leaves the driver and of the compiler's machine words compare them with the files
# beside them; after a change that is meant to alter those bytes, this writes the files again from the release build.
record-digests:
	$(call build,release,,tests_driver_dll tests_shadercheck_results)
	@YUB_RECORD_DIGESTS=1 build/release/bin/tests_driver_dll --gtest_brief=1 --gtest_filter='DrawOutputs.*'
	@YUB_RECORD_DIGESTS=1 build/release/bin/tests_shadercheck_results --gtest_brief=1 \
		--gtest_filter='DriverOutputs.*:*CompiledWords.*'
	@git status --short -- '*_digests.txt'

# Google Test has no 32-bit package here, so it is built from the sources that libgtest-dev installs. 32-bit programs
# do not run natively here: the tests run under qemu-i386. Last, the compiler of this build and that of the 64-bit
# test build must emit the same machine words.
test32:
	@scripts/install-packages $(BUILD_PACKAGES) $(TEST_PACKAGES) g++-multilib qemu-user
	@test -f build/test32/googletest/lib/libgtest.a || { \
		cmake -S /usr/src/googletest -B build/test32/googletest-build -G Ninja -DCMAKE_BUILD_TYPE=Release \
			-DCMAKE_CXX_FLAGS=-m32 -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX=$(CURDIR)/build/test32/googletest >/dev/null && \
		cmake --build build/test32/googletest-build -j $(JOBS) --target install >/dev/null; }
	@cmake --preset test32 >/dev/null
	@cmake --build build/test32 -j $(JOBS) --target all
	$(call ctest,test32)
	@cmake --preset test >/dev/null
	@cmake --build build/test -j $(JOBS) --target tests_shadercheck tests_shadercheck_results
	@scripts/compare-machine-words build/test build/test32

# The Windows platform layer, the driver's tests over the simulated runtime, and the simulator's and most of the
# compiler's tests, as 64-bit Windows programs under wine64 (32-bit Windows programs cannot run on this kernel). Google
# Test is built from its sources, as for test32. The programs run one at a time, since they share the system's
# registry, on a wine that plays Windows 10, where the driver turns on what its tests expect (wine's default is
# Windows 7). Each entry is a test program and the filter of its tests; those left out run a host tool (readelf, the
# independent DXBC reader) on a file, which a Windows program can neither start nor name.
WINE := /usr/lib/wine/wine64
WIN64_TESTS := platform_portable=* driver_core=* driver_memory=* driver_memory_address=* driver_memory_va=* \
	driver_formats=* driver_shaderxlate=* driver_shaderxlate_il=* \
	driver_shaderxlate_device=-DwarfLineWriter.ReadelfDecodesTheLineTableOfATranslatedShader \
	driver_pipeline=-ElfContainerTest.SectionsGoBackToBackAndEveryToolReadsThem \
	driver_device=* driver_hwl=* driver_dll=* sim_cp=* sim_gpu=* sim_gpu_isa=* sim_vliw=* \
	compiler_containers=* compiler_core=* compiler_emit=* compiler_il=* compiler_il_decode=* compiler_ir=* \
	compiler_ir_opcodes=* compiler_lower=* compiler_mc=* compiler_mc_isa=* compiler_mcanalysis=* \
	compiler_mcanalysis_alu_emu=* compiler_mcpasses=* \
	compiler_mcpasses_calls=* compiler_mcpasses_expand=* compiler_mcpasses_regalloc=* compiler_passes=* \
	compiler_patterns=* compiler_simplify=* compiler_stages=* compiler_vliw=* compiler_vliw_isa=* \
	compiler_vliw_shaders=* reference=* \
	tools=-DxbcAssembler.AnIndependentReaderAcceptsTheContainers
test-win64:
	@scripts/install-packages $(BUILD_PACKAGES) wine64 gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix
	@test -f build/win64/googletest/lib/libgtest.a || { \
		cmake -S /usr/src/googletest -B build/win64/googletest-build -G Ninja -DCMAKE_BUILD_TYPE=Release \
			-DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/win64.cmake -DBUILD_GMOCK=OFF \
			-DCMAKE_INSTALL_PREFIX=$(CURDIR)/build/win64/googletest >/dev/null && \
		cmake --build build/win64/googletest-build -j $(JOBS) --target install >/dev/null; }
	@cmake --preset win64 >/dev/null
	@WINEPREFIX=$(CURDIR)/build/win64/wine WINEDEBUG=-all $(WINE) winecfg /v win10
	@cmake --build build/win64 -j $(JOBS) --target $(foreach entry,$(WIN64_TESTS),tests_$(firstword $(subst =, ,$(entry))))
	@WINEPREFIX=$(CURDIR)/build/win64/wine WINEDEBUG=-all EMULATOR=$(WINE) \
		YUB_BUILTIN_PIPELINE_CACHE=Z:$(CURDIR)/build/win64/builtin-pipelines \
		scripts/run-test-shards build/win64 1 $(foreach entry,$(WIN64_TESTS),'$(entry)')

tsan:
	$(call build,tsan,$(TEST_PACKAGES),all)
	$(call ctest,tsan)

# The tests that start threads, under ThreadSanitizer, as CI runs them: the worker pool that compiles shaders and the
# stage objects it compiles, the kernel memory's background thread, the descriptor locks, lists recorded on eight
# threads, pipelines created at once, and a submission that waits for the GPU while another thread lets it run. Each
# entry is a test program and the filter of its tests.
THREADED_TESTS := driver_core=* driver_memory=* platform=* \
	driver_device=CommandListTest.ListsOfTheirOwnRecordOnEightThreads:CompileContextTest.* \
	driver_pipeline=*EightThreadsCreatePipelinesAtOnce* \
	driver_hwl=CmdListTest.EightThreadsRecordListsOfTheirOwn:StageCacheTest.*:*StageShaderTest.*:*CopyEngineTest.QueuesOfAWaitingChip*
tsan-threads:
	$(call build,tsan,$(TEST_PACKAGES),$(foreach entry,$(THREADED_TESTS),tests_$(firstword $(subst =, ,$(entry)))))
	@TSAN_OPTIONS=halt_on_error=1 scripts/run-test-shards build/tsan $(JOBS) $(foreach entry,$(THREADED_TESTS),'$(entry)')

# Line coverage of the product by folder, from the tests of the test build run in a build that counts lines. The
# build counts atomically: the compile workers run the same lines at once, and counts that lose increments make gcov
# report negative branch counts, which gcovr refuses.
# gcovr runs gcov one file at a time: with workers of its own (-j) it stops for good partway through this tree, where
# alone it takes about a minute and a half.
coverage:
	$(call build,coverage,$(TEST_PACKAGES) gcovr,all)
	@find build/coverage -name '*.gcda' -delete
	$(call ctest,coverage)
	@gcovr -r . --object-directory build/coverage --exclude 'tests/' --exclude 'bench/' --exclude 'examples/' \
		--exclude 'build/' \
		--exclude-directories build/coverage/CMakeFiles --json-summary build/coverage/coverage.json >/dev/null
	@scripts/coverage-by-folder build/coverage/coverage.json

dll:
	$(call build,win32,g++-mingw-w64-i686-win32,driver_dll)
	@scripts/check-dll build/win32/yub12.dll

bench:
	$(call build,release,,benchmarks)
	@for program in build/release/bin/bench_*; do $$program || exit; done

# Each fuzzer runs for FUZZ_SECONDS from its seeds, which are written by a program or kept in the fuzzer's seeds/,
# FUZZ_JOBS fuzzers at a time. Each entry is a fuzzer and its seed folders.
FUZZ_JOBS ?= 1
FUZZ_INPUTS := translator=build/fuzz/translator_seeds \
	device_translator=build/fuzz/translator_seeds,tests/fuzz/device_translator/regressions \
	pipeline_blob=build/fuzz/pipeline_blob_seeds,tests/fuzz/pipeline_blob/regressions \
	shader_compile=build/fuzz/shader_compile_seeds,tests/fuzz/shader_compile/regressions \
	il_compile=build/fuzz/il_compile_seeds,tests/fuzz/il_compile/regressions \
	app_profile=tests/fuzz/app_profile/seeds registry_settings=tests/fuzz/registry_settings/seeds \
	device_control=tests/fuzz/device_control/seeds
FUZZERS := $(foreach entry,$(FUZZ_INPUTS),$(firstword $(subst =, ,$(entry))))

fuzz:
	$(call build,fuzz,clang-16 libclang-rt-16-dev,$(FUZZERS:%=tests_fuzz_%) tests_fuzz_translator_seeds \
		tests_fuzz_pipeline_blob_seeds tests_fuzz_shader_compile_seeds tests_fuzz_il_compile_seeds)
	@build/fuzz/bin/translator_seeds build/fuzz/translator_seeds
	@build/fuzz/bin/pipeline_blob_seeds build/fuzz/pipeline_blob_seeds
	@build/fuzz/bin/shader_compile_seeds build/fuzz/shader_compile_seeds
	@build/fuzz/bin/il_compile_seeds build/fuzz/il_compile_seeds
	@scripts/run-fuzzers $(FUZZ_SECONDS) $(FUZZ_JOBS) $(FUZZ_INPUTS)

format:
	@scripts/install-packages clang-format
	@$(list_sources) | xargs -P $(JOBS) -n 50 clang-format -i

check-format:
	@scripts/install-packages clang-format
	@$(list_sources) | xargs -P $(JOBS) -n 50 clang-format --dry-run -Werror

clean:
	rm -rf build

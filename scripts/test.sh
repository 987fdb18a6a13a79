#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build,
# then the same tests under AddressSanitizer + UndefinedBehaviorSanitizer,
# then the tests of the code shared between threads under ThreadSanitizer,
# then each libFuzzer target for a fixed time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)
fuzz_seconds=${VX_FUZZ_SECONDS:-60}

bash scripts/install-deps.sh all

echo "== build and test (RelWithDebInfo)"
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== build and test (ASan + UBSan)"
bash scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DVX_SANITIZE=ON -DVX_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== build and test the code shared between threads (ThreadSanitizer)"
# Only the suites whose code runs on several threads: the dashboard's server,
# the window's channel and workers, the store written from threads and
# processes at once. GCC warns that the sanitizer does not model the memory
# fences inside Asio; the handlers are ordered by its locks and by one
# thread per event loop, which it does model.
cmake -S "$root" -B "$root/build-tsan" -G Ninja -DVX_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVX_BENCH=OFF \
  "-DCMAKE_CXX_FLAGS=-fsanitize=thread -Wno-tsan" -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >/dev/null
ninja -C build-tsan test_dashboard test_native_ui test_store
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ctest --test-dir build-tsan --output-on-failure -j "$jobs" \
  -L '^dashboard$'
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ctest --test-dir build-tsan --output-on-failure -j "$jobs" \
  -L '^(native_ui|store)$' -R '^(Channel|WorkerTest|JobsAtExit|StoreConcurrency)\.'

echo "== fuzz (${fuzz_seconds} s per target)"
CC=clang CXX=clang++ bash scripts/build.sh build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVX_FUZZ=ON -DVX_WERROR=OFF
pids=()
for bin in build-fuzz/fuzz/fuzz_*; do
  [[ -x $bin ]] || continue
  name=$(basename "$bin")
  corpus="build-fuzz/corpus/$name"
  mkdir -p "$corpus"
  seeds=()
  [[ -d fuzz/seeds/$name ]] && seeds=("fuzz/seeds/$name")
  dict=()
  [[ -f fuzz/$name.dict ]] && dict=(-dict="fuzz/$name.dict")
  ( "$bin" "${dict[@]}" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -timeout=10 \
      -artifact_prefix="build-fuzz/$name-" "$corpus" "${seeds[@]}" >"build-fuzz/$name.log" 2>&1 \
    && echo "$name: ok" ) || { echo "$name: FAILED"; tail -40 "build-fuzz/$name.log"; exit 1; } &
  pids+=($!)
done
fail=0
for p in "${pids[@]}"; do wait "$p" || fail=1; done
exit $fail

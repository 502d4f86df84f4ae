#!/bin/sh
# Builds the frame-parser fuzzer with clang (libFuzzer + ASan + UBSan) and
# runs it for the given number of seconds (default 10).
#   tests/ble/run_parser_fuzz.sh [seconds] [work-dir]
set -eu
seconds=${1:-10}
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../../src" && pwd)
work=${2:-$(mktemp -d /tmp/tq19-fuzz-XXXXXX)}
mkdir -p "$work/corpus"
# Exit code 77 tells ctest the test was skipped.
command -v clang++ >/dev/null 2>&1 || { echo "clang++ not installed (scripts/setup installs it)"; exit 77; }
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$src" $(pkg-config --cflags glib-2.0) \
  "$here/frame_parser_fuzz.cpp" "$src/ble/protocol/frame.cpp" "$src/ble/protocol/messages.cpp" \
  "$src/platform/text/text.cpp" $(pkg-config --libs glib-2.0) -o "$work/frame_parser_fuzz"
# A few well-formed frames as seeds.
printf '\004\132\001\013\335\002\000\000\003' > "$work/corpus/battery"
printf '\010\132\002\012\213\002\000\002\000\132\001' > "$work/corpus/list"
status=0
"$work/frame_parser_fuzz" -max_total_time="$seconds" -rss_limit_mb=1024 "$work/corpus" > "$work/fuzz.log" 2>&1 || status=$?
tail -3 "$work/fuzz.log"
exit $status

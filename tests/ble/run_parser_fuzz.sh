#!/bin/sh
# Builds the frame-parser fuzzer with clang (libFuzzer + ASan + UBSan) and
# runs it for the given number of seconds (default 10), then checks that the
# run reached accepted frames, the body rules and the parser's buffer limit.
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
# Seeds. Raw (first byte even): well-formed frames with their CRCs.
printf '\000\004\132\001\013\335\002\000\000\003' > "$work/corpus/battery"
printf '\000\010\132\002\012\213\002\000\002\000\132\001' > "$work/corpus/list"
# Framed (first byte odd, CRCs left at zero for the target to fill in): a
# battery reply without its body, a one-entry file list, and a frame larger
# than the buffer limit lets through.
printf '\001\007\000\132\001\000\000\002\000\000\004' > "$work/corpus/framed-battery"
printf '\001\031\000\132\002\000\000\024\000\002\001\000\000\000\001\000\000\000\005\000\000\000\050a.opus' \
  > "$work/corpus/framed-list"
{
  # 17 notifications of 4,000 bytes; the frame they carry needs 65,526.
  printf '\001\237\017\132\000\000\000\360\377\003\005'
  head -c 3992 /dev/zero
  i=0
  while [ $i -lt 16 ]; do
    printf '\237\017'
    head -c 4000 /dev/zero
    i=$((i + 1))
  done
} > "$work/corpus/framed-large"
reached="$work/reached"
rm -f "$reached"
status=0
FRAME_FUZZ_REACHED="$reached" "$work/frame_parser_fuzz" -max_total_time="$seconds" -max_len=140000 \
  -rss_limit_mb=1024 "$work/corpus" > "$work/fuzz.log" 2>&1 || status=$?
tail -3 "$work/fuzz.log"
[ "$status" -eq 0 ] || exit "$status"
for outcome in frame invalid_body buffer_overflow; do
  grep -qx "$outcome" "$reached" 2>/dev/null || { echo "the run never reached: $outcome"; status=1; }
done
exit $status

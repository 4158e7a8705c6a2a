#!/usr/bin/env bash
# find_template against OpenCV's matchTemplate on the same 1280 x 720
# screenshot of the stand-in's screen page, for a 40 x 40 and a 15 x 200
# crop.
#
#   bench/screen/match_side_by_side.sh [BUILD_DIR] [RUNS]
#
# Debian's libopencv-imgproc-dev is installed here, for this benchmark
# only. Prints both times per crop, checks that both found the same place,
# and prints ours/OpenCV as their time over ours (above 1.0: ours is faster).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build}"
runs="${2:-15}"

if [ ! -f /usr/include/opencv4/opencv2/imgproc.hpp ]; then
  if [ "$(id -u)" = 0 ]; then
    apt-get update -qq >/dev/null
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends libopencv-imgproc-dev >/dev/null
  else
    sudo apt-get install -y libopencv-imgproc-dev
  fi
fi

cmake --build "$build" --target screen_match_bench >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
g++ -O2 -std=c++17 -I/usr/include/opencv4 "$here/opencv_match.cpp" -o "$work/opencv_match" \
  -lopencv_imgproc -lopencv_core

ours="$("$build/bench/screen/screen_match_bench" "$work" "$runs")"
theirs="$("$work/opencv_match" "$work" "$runs")"
echo "$ours"
echo "$theirs"
status=0
while read -r _ crop ms _ _ at_x at_y _; do
  line="$(grep "^opencv $crop" <<<"$theirs")"
  read -r _ _ their_ms _ _ their_x their_y _ <<<"$line"
  if [ "$at_x $at_y" != "$their_x $their_y" ]; then
    echo "$crop: not the same place: ours $at_x $at_y, OpenCV $their_x $their_y"
    status=1
  fi
  awk -v c="${crop%:}" -v a="$ms" -v b="$their_ms" 'BEGIN { printf "%s ours/OpenCV: %.2f\n", c, b / a }'
done <<<"$ours"
exit "$status"

#!/usr/bin/env bash
# The shop preset beside ImageMagick's convert and vipsthumbnail, one run side by side on the same
# COUNT (default 200) photo-like 1200x900 JPEGs made here with libvips: taotu's --fit 800x800
# (bench_fit: the code a batch runs, fitted on white into exactly 800x800), convert doing the same
# (-resize, -extent on white, -strip) and vipsthumbnail (resize only: the floor). All three run
# THREADS pictures at once (default: what taotu's picture work uses), each tool single-threaded
# inside, so that every one gets the same processors. Prints wall times, peak memory
# (/usr/bin/time -v) and the ratios, one round one picture at a time and one THREADS at once;
# fails when in either round taotu is not at least 3x as fast as convert and
# within 1.3x of vipsthumbnail.
# Usage: bench/presets.sh BUILD_DIR [COUNT [THREADS]]
set -euo pipefail
build=${1:?usage: bench/presets.sh BUILD_DIR [COUNT [THREADS]]}
count=${2:-200}
threads=${3:-$(( $(nproc) / 2 < 1 ? 1 : ($(nproc) / 2 > 8 ? 8 : $(nproc) / 2) ))}
for tool in convert vipsthumbnail vips /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "presets: $tool is missing (scripts/setup --dev)" >&2; exit 2; }
done
[ -x "$build/bench/bench_fit" ] || { echo "presets: build bench_fit first" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in" "$work/taotu" "$work/convert" "$work/vipsthumbnail"

# Photo-like pictures: smooth noise (detail at several scales) over a colour gradient, a
# different seed each, saved as a camera would at quality 90.
echo "making $count pictures of 1200x900 ..."
for i in $(seq 1 "$count"); do
  vips gaussnoise "$work/n.v" 1200 900 --sigma 60 --mean 128 --seed "$i"
  vips gaussblur "$work/n.v" "$work/b.v" 2
  vips xyz "$work/xy.v" 1200 900
  vips linear "$work/xy.v" "$work/g.v" "0.2 0.25" "$(( i % 60 )) 10"
  vips bandjoin "$work/b.v $work/g.v" "$work/rgb.v"
  vips cast "$work/rgb.v" "$work/u.v" uchar
  vips copy "$work/u.v" "$work/in/p$i.jpg[Q=90]" --interpretation srgb
done
rm -f "$work"/*.v

# Runs a command under /usr/bin/time -v; prints "seconds peak_kb".
measure() {
  /usr/bin/time -v -o "$work/time.txt" "$@" >/dev/null 2>"$work/err.txt" || {
    cat "$work/err.txt" >&2
    return 1
  }
  local wall peak
  wall=$(grep 'Elapsed (wall clock)' "$work/time.txt" | awk '{print $NF}' |
    awk -F: '{ if (NF == 3) print $1 * 3600 + $2 * 60 + $3; else print $1 * 60 + $2 }')
  peak=$(grep 'Maximum resident set size' "$work/time.txt" | awk '{print $NF}')
  echo "$wall $peak"
}

export OMP_NUM_THREADS=1 MAGICK_THREAD_LIMIT=1 VIPS_CONCURRENCY=1
missed=0
# One round: every tool over the same pictures, $1 pictures at once.
round() {
  local at=$1
  rm -rf "$work/taotu" "$work/convert" "$work/vipsthumbnail"
  mkdir -p "$work/taotu" "$work/convert" "$work/vipsthumbnail"
  read -r t_taotu m_taotu < <(measure "$build/bench/bench_fit" "$work/in" "$work/taotu" 800x800 90 "$at")
  read -r t_convert m_convert < <(measure bash -c "cd '$work/in' && ls | xargs -P $at -I{} \
    convert {} -resize 800x800 -background white -gravity center -extent 800x800 -strip \
    -quality 90 '$work/convert/{}'")
  read -r t_vips m_vips < <(measure bash -c "cd '$work/in' && ls | xargs -P $at -n 10 \
    vipsthumbnail --size 800x800 -o '$work/vipsthumbnail/%s.jpg[Q=90,strip]'")
  for tool in taotu convert vipsthumbnail; do
    n=$(find "$work/$tool" -name '*.jpg' | wc -l)
    [ "$n" -eq "$count" ] || { echo "presets: $tool wrote $n of $count pictures" >&2; exit 1; }
  done
  size=$(vipsheader -f width "$work/taotu/p1.jpg")x$(vipsheader -f height "$work/taotu/p1.jpg")
  [ "$size" = 800x800 ] || { echo "presets: taotu's picture is $size" >&2; exit 1; }

  printf '\n%d pictures of 1200x900, %d at once\n' "$count" "$at"
  printf '%-34s %9s %14s\n' tool seconds "peak memory"
  printf '%-34s %9.2f %11d KB\n' "taotu --fit 800x800 (bench_fit)" "$t_taotu" "$m_taotu"
  printf '%-34s %9.2f %11d KB\n' "convert -resize -extent" "$t_convert" "$m_convert"
  printf '%-34s %9.2f %11d KB\n' "vipsthumbnail --size 800x800" "$t_vips" "$m_vips"
  awk -v t="$t_taotu" -v c="$t_convert" -v v="$t_vips" 'BEGIN {
    ok = c / t >= 3 && t / v <= 1.3
    printf "convert / taotu: %.2fx (at least 3x); taotu / vipsthumbnail: %.2fx (at most 1.3x): %s\n",
      c / t, t / v, ok ? "met" : "NOT MET"
    exit !ok
  }' || missed=1
}
round 1
round "$threads"
exit $missed

#!/usr/bin/env bash
# The whole show captured with --jobs 1, 2, 4, 8 and the machine's default, on all the
# cores given, and the default (and --jobs 1) on fewer of them (taskset), each against
# the floor measured in the same run: rendering alone (the frames read back and thrown
# away, -o /dev/null) plus encoding alone (the same frames, decoded from the --jobs 1
# video, fed to the capture's own encoder command, less what the decoding costs), both
# in CPU seconds, divided by the cores. Wall and CPU time are those of the whole process
# tree (/usr/bin/time counts every child waited for). In each row, speed-up is --jobs 1's
# wall time on the same cores over this run's, efficiency --jobs 1's CPU time over this
# run's (above 100 %: the segments took less CPU than one process), and "x floor" this
# run's wall time over the floor. bench/run calls it; it can run alone:
#
#   bench/capture_scaling.sh BUILD SOURCE [SIZE...]
#
# with CORES (the cores to use, taskset's list, default 2-14 where the machine has 15,
# else all), JOBS (default "1 2 4 8 default") and SUBSETS (how many of those cores to
# try the default on, default "2 4 8") in the environment. Prints one table row per run.
set -euo pipefail
build=$(realpath "$1") source=$(realpath "$2")
shift 2
sizes=("$@")
((${#sizes[@]})) || sizes=(1920x1080 3840x2160)
capture="$build/velorin-capture"
all=$(nproc --all)
cores=${CORES:-$( ((all >= 15)) && echo 2-$((all - 1)) || echo 0-$((all - 1)))}
jobs_list=${JOBS:-"1 2 4 8 default"}
subsets=${SUBSETS:-"2 4 8"}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The cores of a taskset list, counted; and the first N of them, as a list.
count_cores() { taskset -c "$1" nproc; }
first_cores() {
  local list=$1 n=$2
  python3 -c "
import sys
cores = []
for part in sys.argv[1].split(','):
    a, _, b = part.partition('-')
    cores += range(int(a), int(b or a) + 1)
print(','.join(map(str, cores[:int(sys.argv[2])])))" "$list" "$n"
}

# timed CORES FILE COMMAND...: runs it under taskset; FILE gets "wall cpu".
timed() {
  local on=$1 into=$2
  shift 2
  /usr/bin/time -f "%e %U %S" -o "$work/time" taskset -c "$on" "$@" >"$work/out" 2>"$work/err" || {
    echo "capture_scaling: failed: $*" >&2
    tail -5 "$work/err" >&2
    exit 1
  }
  awk '{ printf "%.1f %.1f\n", $1, $2 + $3 }' "$work/time" >"$into"
}

printf "%-10s %-7s %-8s %8s %8s %9s %11s %9s %s\n" size cores jobs wall cpu speed-up efficiency "x floor" "floor (render + encode CPU / cores)"
for size in "${sizes[@]}"; do
  width=${size%x*} height=${size#*x}
  k=$((height / 3 < width / 4 ? height / 3 : width / 4))
  k=$((k - k % 2))
  picture="$((4 * k))x$((3 * k))"
  common=(--seed 1 --size "$size")
  n=$(count_cores "$cores")

  # The floor: rendering alone, then encoding alone from the frames of --jobs 1.
  (cd "$source/data" && timed "$cores" "$work/render" "$capture" "${common[@]}" --jobs 1 -o /dev/null)
  (cd "$source/data" && timed "$cores" "$work/jobs-1" "$capture" "${common[@]}" --jobs 1 -o "$work/one.mp4")
  crop="crop=${picture%x*}:${picture#*x}:$(((width - 4 * k) / 2)):$(((height - 3 * k) / 2)),vflip"
  decode="ffmpeg -v error -i $work/one.mp4 -map 0:v -vf $crop -f rawvideo -pix_fmt rgb24 -"
  pad="pad=$width:$height:$(((width - 4 * k) / 2)):$(((height - 3 * k) / 2)):color=black"
  encode="ffmpeg -v error -y -f rawvideo -pix_fmt rgb24 -video_size $picture -framerate 60/1 -i pipe:0 \
    -vf vflip,$pad,scale=out_color_matrix=bt709:out_range=tv,format=yuv420p -c:v libx264 -preset superfast \
    -crf 20 -pix_fmt yuv420p -colorspace bt709 -color_primaries bt709 -color_trc bt709 -color_range tv \
    -f mp4 $work/again.mp4"
  timed "$cores" "$work/decode" sh -c "$decode >/dev/null"
  timed "$cores" "$work/both" sh -c "$decode | $encode"
  read -r _ render_cpu <"$work/render"
  read -r _ decode_cpu <"$work/decode"
  read -r _ both_cpu <"$work/both"
  encode_cpu=$(awk -v a="$both_cpu" -v b="$decode_cpu" 'BEGIN { printf "%.1f", a - b }')
  floor_of() { awk -v r="$render_cpu" -v e="$encode_cpu" -v c="$1" 'BEGIN { printf "%.1f", (r + e) / c }'; }
  read -r one_wall one_cpu <"$work/jobs-1"

  row() {  # row CORES-COUNT JOBS WALL CPU BASE-WALL BASE-CPU
    local floor
    floor=$(floor_of "$1")
    awk -v s="$size" -v c="$1" -v j="$2" -v w="$3" -v u="$4" -v bw="$5" -v bu="$6" -v f="$floor" \
      -v r="$render_cpu" -v e="$encode_cpu" 'BEGIN {
        printf "%-10s %-7s %-8s %7.1fs %7.0fs %8.2fx %10.0f%% %8.2fx %.1f s ((%.0f + %.0f) / %d)\n",
               s, c, j, w, u, bw / w, 100 * bu / u, w / f, f, r, e, c }'
  }
  for jobs in $jobs_list; do
    if [[ $jobs == 1 ]]; then
      read -r wall cpu <"$work/jobs-1"
    else
      args=()
      [[ $jobs == default ]] || args=(--jobs "$jobs")
      (cd "$source/data" && timed "$cores" "$work/run" "$capture" "${common[@]}" "${args[@]}" -o "$work/many.mp4")
      read -r wall cpu <"$work/run"
      [[ $jobs == default ]] && jobs="default ($(sed -n 's/.*; \([0-9]*\) segments side by side.*/\1/p' "$work/err" | tail -1))"
      [[ $jobs == "default ()" ]] && jobs="default (1)"
    fi
    row "$n" "$jobs" "$wall" "$cpu" "$one_wall" "$one_cpu"
  done
  # Fewer cores: the default against --jobs 1 on the same ones.
  for m in $subsets; do
    ((m < n)) || continue
    on=$(first_cores "$cores" "$m")
    (cd "$source/data" && timed "$on" "$work/sub" "$capture" "${common[@]}" -o "$work/many-sub.mp4")
    chosen=$(sed -n 's/.*; \([0-9]*\) segments side by side.*/\1/p' "$work/err" | tail -1)
    # Where the default is one job, that run is --jobs 1's too.
    if [[ -n $chosen ]]; then
      (cd "$source/data" && timed "$on" "$work/sub-1" "$capture" "${common[@]}" --jobs 1 -o "$work/one-sub.mp4")
    else
      cp "$work/sub" "$work/sub-1"
    fi
    read -r base_wall base_cpu <"$work/sub-1"
    read -r wall cpu <"$work/sub"
    row "$m" "1" "$base_wall" "$base_cpu" "$base_wall" "$base_cpu"
    row "$m" "default (${chosen:-1})" "$wall" "$cpu" "$base_wall" "$base_cpu"
  done
done

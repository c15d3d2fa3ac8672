#!/usr/bin/env bash
# Pictures of the preview windows, for a person to look at: builds brindle (release),
# starts a real X server (Xvfb), drives brindle the way the controlling program does and
# saves PNGs under build/screens/:
#   <scene>-scan-dialog.png         the scan dialog while it compares
#   <scene>-view-all.png, -view-changed.png, -view-to-be-synced.png   the three views
#   <scene>-item-menu.png           the item menu opened over the panes (a real right click)
#   <scene>-after-run.png           the window after running the plan
# Scenes: "sample" (the bundled sample task) and "actions" (a two-way task with every kind
# of action: copies either way, updates, a deletion, a conflict, an excluded file, an error).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh --screens
dir=build/screens-release
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQM_SANITIZE=OFF >/dev/null
cmake --build "$dir" -j "$(nproc)" --target brindle qm_screen_driver qm_resources >/dev/null
bin=$dir/bin
out=build/screens
mkdir -p "$out"
rm -f "$out"/*.png

work=$(mktemp -d "$PWD/build/screens-work.XXXXXX")
xvfb_pid=""
cleanup() {
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/run" && chmod 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run" HOME="$work" LANG=C.UTF-8

# The X server picks a free display and says which; no lock file, no socket file.
Xvfb -displayfd 3 -nolock -nolisten tcp -nolisten unix -screen 0 1280x800x24 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$work/display")"

# A right click on the third row of the left pane, after selecting it.
menu="xdotool mousemove 160 72 click 1 sleep 0.3 mousedown 3 sleep 0.1 mouseup 3"

# ---- Scene 1: the bundled sample task.
export QUILLMERE_CONFIG_DIR="$work/sample/config"
mkdir -p "$QUILLMERE_CONFIG_DIR"
./samples/prepare.sh "$work/sample" >/dev/null
"$bin/qm_screen_driver" "$bin/brindle" 0001 "$out/sample-" --menu-cmd "$menu" --run

# ---- Scene 2: every kind of action, after a first synchronisation.
s="$work/actions/source" t="$work/actions/target"
export QUILLMERE_CONFIG_DIR="$work/actions/config"
mkdir -p "$s/docs" "$s/photos" "$t" "$QUILLMERE_CONFIG_DIR/Task Groups"
cat > "$QUILLMERE_CONFIG_DIR/Task Groups/0002.task" <<TASK
[0002]
ID=0002
Name=Every kind of action
SyncMethod=3
SourceFolder0=$s/
TargetFolder0=$t/
Exclusion0=*.tmp
DaysOlder=0
ConflictOption=4
UseRecyclebin=0
LogType=0
TASK
for f in report notes shared old-plan budget; do printf '%s, first version\n' "$f" > "$s/docs/$f.txt"; done
# Enough files that the scan dialog is seen at work.
(cd "$s/photos" && for i in $(seq 1 20000); do printf '%d\n' "$i" > "img$i.jpg"; done)
"$bin/brindle" /type=1 /id=0002 /mode=2 >/dev/null
later=$(( $(date +%s) + 120 ))
printf 'report, changed in the source\n' > "$s/docs/report.txt"
printf 'notes, changed in the target\n' > "$t/docs/notes.txt"
printf 'shared, source side\n' > "$s/docs/shared.txt"
printf 'shared, target side\n' > "$t/docs/shared.txt"
rm "$s/docs/old-plan.txt"
printf 'new in the source\n' > "$s/docs/new-in-source.txt"
printf 'new in the target\n' > "$t/new-in-target.txt"
printf 'scratch\n' > "$s/docs/scratch.tmp"
printf 'this one vanishes before the run\n' > "$s/docs/vanishing.txt"
touch -d "@$later" "$s/docs/report.txt" "$t/docs/notes.txt" "$s/docs/shared.txt"
touch -d "@$((later + 60))" "$t/docs/shared.txt"  # changed on both sides: a conflict, the newer wins
"$bin/qm_screen_driver" "$bin/brindle" 0002 "$out/actions-" --menu-cmd "$menu" \
  --before-run "rm -f '$s/docs/vanishing.txt'" --run

ls -1 "$out"/*.png

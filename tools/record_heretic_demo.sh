#!/bin/bash
# Records a short Heretic demo for the engine tests: chocolate-heretic plays level E M of the IWAD under
# its own Xvfb while xdotool walks, turns and fires for about ten seconds, then ends the recording with q.
#   tools/record_heretic_demo.sh IWAD EPISODE MISSION OUT.lmp [PWAD [MOVES]]
# PWAD: a patch WAD the level is played from. MOVES: the keys held, as pairs of an X key name and the
# seconds it is held ("Up 2 space 0.1 Left 0.7"); by default the walk above.
set -euo pipefail
iwad=$1 episode=$2 mission=$3 out=$4
pwad=${5:+$(realpath "$5")}
moves=${6:-"Up 2 Left 0.7 Up 1.5 Control_L 1 Right 1.2 Up 1.5"}
work=$(mktemp -d)
trap '[ -f "$work/demo.lmp" ] || cat "$work/engine.log" >&2; rm -rf "$work"' EXIT
cat > "$work/drive.sh" <<'INNER'
#!/bin/bash
/usr/games/chocolate-heretic -iwad "$IWAD" ${PWAD:+-file "$PWAD"} -warp "$EPISODE" "$MISSION" -skill 3 -record "$WORK/demo" \
    -nosound -nomusic -nogui > "$WORK/engine.log" 2>&1 &
P=$!
W=
for i in $(seq 1 100); do W=$(xdotool search --pid $P 2>/dev/null | head -1 || true); [ -n "$W" ] && break; sleep 0.2; done
[ -n "$W" ] || { echo "no engine window"; kill $P; exit 1; }
sleep 2
# Keys go through XTEST to the focused window: the engine ignores keys sent to it as events.
xdotool windowactivate --sync "$W" 2>/dev/null || true
xdotool windowfocus --sync "$W"
hold() { xdotool keydown --window "$W" "$1"; sleep "$2"; xdotool keyup --window "$W" "$1"; }
set -- $MOVES
while [ $# -ge 2 ]; do hold "$1" "$2"; shift 2; done
# On a loaded machine a q can come before the engine reads keys: it is pressed again until the engine ends.
for i in $(seq 1 50); do
    [ $((i % 10)) = 1 ] && xdotool key --window "$W" q
    kill -0 $P 2>/dev/null || break
    sleep 0.2
done
kill $P 2>/dev/null || true
wait $P || true
INNER
chmod +x "$work/drive.sh"
HOME=$work IWAD=$(realpath "$iwad") PWAD=$pwad MOVES=$moves EPISODE=$episode MISSION=$mission WORK=$work SDL_AUDIODRIVER=dummy \
    SDL_VIDEODRIVER=x11 xvfb-run -a -s "-screen 0 800x600x24" "$work/drive.sh"
cp "$work/demo.lmp" "$out"
echo "recorded $out: $(stat -c %s "$out") bytes"

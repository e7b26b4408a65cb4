# Drives share windows as a person would, for the program's tests. Sourced by a scenario that runs
# under xvfb-run inside dbus-run-session, with `out` (where runs are recorded), `program` and
# `inbox` set. No window manager runs under Xvfb, so each window is given the input focus by hand
# before keys go to it through XTEST (Qt ignores events sent to a window directly).
set -u
declare -A pids children windows

# Runs a shell condition until it holds, for at most a minute.
wait_until() {
    local tries=0
    until eval "$1"; do
        tries=$((tries + 1))
        if [ "$tries" -gt 1200 ]; then
            echo "timed out waiting for: $1" >>"$out/driver"
            return 1
        fi
        sleep 0.05
    done
}

# Records the share signals of the session bus in $out/dbus, from before any window starts.
start_monitor() {
    dbus-monitor "type=signal,interface=app.tovu.share" >"$out/dbus" 2>/dev/null &
    monitor=$!
    # The monitor says its name is lost once it has become a monitor.
    wait_until "grep -q member=NameLost '$out/dbus'"
}
stop_monitor() {
    kill "$monitor" 2>/dev/null
    wait "$monitor" 2>/dev/null
}

# start_window NAME ARGS...: starts the program and waits for its window. A window left open by a
# failed step is ended after two minutes (exit 124) rather than holding the test.
start_window() {
    local name="$1"
    shift
    timeout 120 "$program" "$@" >"$out/$name.stdout" 2>"$out/$name.stderr" &
    pids[$name]=$!
    wait_until "pgrep -P ${pids[$name]} >/dev/null"
    children[$name]="$(pgrep -P "${pids[$name]}" | head -1)"
    # --all: xdotool matches any one condition unless told otherwise, which finds another
    # program's window of the same name.
    windows[$name]="$(timeout 60 xdotool search --all --sync --onlyvisible --pid "${children[$name]}" --name '^Save to Tovu$' | head -1)"
    xwininfo -id "${windows[$name]}" >"$out/$name.xwininfo"
}

focus_window() {
    xdotool windowfocus --sync "${windows[$1]}" 2>/dev/null
    sleep 0.5
}
type_in() {
    focus_window "$1"
    xdotool type --delay 20 "$2" 2>/dev/null
}
key_in() {
    focus_window "$1"
    xdotool key "$2" 2>/dev/null
}

# Waits until a capture in the inbox holds the text: the window wrote what was typed.
wait_for_capture_text() {
    wait_until "grep -qsF '$1' '$inbox'/*/capture.json"
}

# finish NAME: waits for the program and records its exit code.
finish() {
    wait "${pids[$1]}"
    echo "$?" >"$out/$1.status"
}
kill_window() {
    kill -KILL "${children[$1]}"
    wait "${pids[$1]}" 2>/dev/null
    echo killed >"$out/$1.status"
}

# run_program NAME ARGS...: runs the program to its end (for starts that save by themselves).
run_program() {
    local name="$1"
    shift
    "$program" "$@" >"$out/$name.stdout" 2>"$out/$name.stderr"
    echo "$?" >"$out/$name.status"
}

# A private sound server for the windows: its default input is the pipe "$out/voice.fifo", which
# feed_audio fills, and its output a null sink.
start_sound() {
    mkdir -p "$out/pulse"
    export PULSE_SERVER="unix:$out/pulse/native" PULSE_STATE_PATH="$out/pulse"
    pulseaudio -n --daemonize=yes --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
        --log-target=file:"$out/pulse/server.log" \
        -L "module-native-protocol-unix socket=$out/pulse/native auth-anonymous=1" \
        -L "module-null-sink sink_name=out rate=48000" \
        -L "module-pipe-source source_name=voice file=$out/voice.fifo format=float32le rate=48000 channels=1" &&
        pactl set-default-source voice
}
stop_sound() {
    pactl exit 2>/dev/null
}
# feed_audio FFMPEG-INPUT...: plays the input into the pipe in real time; returns once it is in.
feed_audio() {
    ffmpeg -nostdin -v error -re "$@" -f f32le -ac 1 -ar 48000 -y "$out/voice.fifo"
}

# click_in NAME X Y: clicks the window at a point of its own.
click_in() {
    focus_window "$1"
    xdotool mousemove --window "${windows[$1]}" "$2" "$3" click 1 2>/dev/null
}
# record_in NAME: starts a voice note with the composer's record button and waits until it is
# being written (into a hidden file that becomes context.aac when it stops).
record_in() {
    click_in "$1" 100 398
    wait_until "ls '$inbox'/*/.context.aac.recording-* >/dev/null 2>&1"
}

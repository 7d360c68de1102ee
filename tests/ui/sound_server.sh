# A sound server of the test's own, sourced by a window's shell test after desktop.sh: a
# PulseAudio server (start_sound_server) with one null sink, whose monitor a test records with
# parec to hear what the program played. It keeps its socket and state in the test's scratch
# folder and takes no part in any other session's sound: no system daemon, no D-Bus, no other
# client. As root (CI) PulseAudio warns and runs as a user's server, which is what is wanted.

sound_sink=tolvane_test
# Starts the server; exports PULSE_SERVER, which every PulseAudio client the test starts
# (FluidSynth's driver in the program, parec, pactl) then uses.
start_sound_server() {
    mkdir -p "$work/pulse"
    export PULSE_RUNTIME_PATH="$work/pulse" PULSE_STATE_PATH="$work/pulse"
    export PULSE_SERVER="unix:$work/pulse/native"
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --system=false --use-pid-file=false \
        --disallow-module-loading --log-target=stderr \
        -L "module-null-sink sink_name=$sound_sink rate=44100 channels=2" \
        -L "module-native-protocol-unix socket=$work/pulse/native auth-anonymous=1" \
        >"$work/pulse.log" 2>&1 &
    pids+=($!)
    poll 10 sound_server_up || die "the sound server did not start: $(cat "$work/pulse.log")"
}
sound_server_up() { pactl info >/dev/null 2>&1; }

# The loudest sample (of 32767) the sink played over `seconds`, read from its monitor.
loudest_played() { # seconds
    timeout "$1" parec --device="$sound_sink.monitor" --raw --format=s16le --rate=44100 \
        --channels=2 >"$work/recorded.raw" 2>"$work/parec.err"
    /usr/bin/python3 -c 'import array, sys
data = open(sys.argv[1], "rb").read()
print(max(map(abs, array.array("h", data[: len(data) // 2 * 2])), default=0))' "$work/recorded.raw"
}

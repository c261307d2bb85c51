# Sourced by the scripts that need an X server of their own.
#   start_xvfb [XVFB OPTIONS...]
# starts an Xvfb on a free display, which the server picks and reports itself,
# exports DISPLAY for it and leaves its process in xvfb_pid.
start_xvfb() {
    local number_file
    number_file=$(mktemp)
    Xvfb -displayfd 7 -screen 0 1280x1024x24 -nolisten tcp "$@" 7>"$number_file" </dev/null \
        >/dev/null 2>&1 9>&- &
    xvfb_pid=$!
    for _ in $(seq 250); do
        [ -s "$number_file" ] && break
        sleep 0.02
    done
    DISPLAY=":$(cat "$number_file")"
    rm -f "$number_file"
    if [ "$DISPLAY" = ":" ]; then
        echo "Xvfb did not start" >&2
        return 1
    fi
    export DISPLAY
}

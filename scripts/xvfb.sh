# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the scripts: starts a private Xvfb unless a display is already there,
# and stops it when the calling script exits.
start_xvfb() {
    if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
        return 0
    fi
    # Xvfb picks a free display itself and writes its number once it accepts connections.
    # Choosing one from the lock files instead races with scripts starting at the same time:
    # both take the same display, and the first to end takes it away from the other.
    local ready n
    ready=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$ready" >/dev/null 2>&1 &
    XVFB_PID=$!
    trap 'kill "$XVFB_PID" 2>/dev/null || true' EXIT
    for _ in $(seq 100); do
        # The number is whole once its line has ended.
        if read -r n <"$ready" && [ -n "$n" ]; then
            rm -f "$ready"
            export DISPLAY=":$n"
            return 0
        fi
        kill -0 "$XVFB_PID" 2>/dev/null || break
        sleep 0.1
    done
    rm -f "$ready"
    echo "xvfb: Xvfb did not come up" >&2
    return 1
}

# Qt WebEngine cannot use its sandbox as root, and there is no GPU under Xvfb.
webengine_env() {
    if [ "$(id -u)" -eq 0 ]; then
        export QTWEBENGINE_DISABLE_SANDBOX=1
    fi
    export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---disable-gpu}"
}

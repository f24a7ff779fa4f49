#!/usr/bin/env bash
# Runs a command on a virtual X server of its own, so that suites needing a real X server can run
# at the same time, each with its own pointer, keyboard, clipboard and window manager state.
#   scripts/with-xserver.sh <program> [arguments...]
# The server picks a free display itself (-displayfd), so servers started at once never collide,
# and it ends with its last client should this script be killed before it can stop it.
set -u
ready=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -terminate 3>"$ready" 2>/dev/null &
server=$!
stop() {
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  rm -f "$ready"
}
trap 'stop; exit 143' TERM INT
# The display number is written once the server accepts connections.
while [ ! -s "$ready" ]; do
  if ! kill -0 "$server" 2>/dev/null; then
    echo "with-xserver: the X server did not start" >&2
    rm -f "$ready"
    exit 1
  fi
  sleep 0.05
done
export DISPLAY=":$(head -n1 "$ready")"
unset WAYLAND_DISPLAY
"$@" &
child=$!
trap 'kill "$child" 2>/dev/null; stop; exit 143' TERM INT
wait "$child"
rc=$?
stop
exit $rc

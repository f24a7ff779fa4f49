#!/bin/sh
# Stands in for xfreerdp, putty and teamviewer: records its arguments (one per line), its
# standard input and the content of a "-pwfile" argument into $FL_LAUNCH_LOG/<name>.*.
# FL_LAUNCH_PWFILE=hold: touches <name>.started and reads the password file only once the file
# named by FL_LAUNCH_GO exists (a minute at most); =ignore: never reads it.
name=$(basename "$0")
out="$FL_LAUNCH_LOG/$name"
: > "$out.argv"
pwfile=""
take=0
for a in "$@"; do
  printf '%s\n' "$a" >> "$out.argv"
  if [ "$take" = 1 ]; then pwfile="$a"; take=0; fi
  [ "$a" = "-pwfile" ] && take=1
done
cat > "$out.stdin"
if [ "${FL_LAUNCH_PWFILE:-}" = hold ]; then
  touch "$out.started"
  n=0
  while [ ! -e "$FL_LAUNCH_GO" ] && [ "$n" -lt 1200 ]; do sleep 0.05; n=$((n + 1)); done
fi
if [ -n "$pwfile" ] && [ "${FL_LAUNCH_PWFILE:-}" != ignore ]; then
  stat -c '%a' "$pwfile" > "$out.pwmode" 2>/dev/null
  cat "$pwfile" > "$out.pw" 2>/dev/null
fi
touch "$out.done"

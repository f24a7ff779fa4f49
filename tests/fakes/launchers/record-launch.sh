#!/bin/sh
# Stands in for xfreerdp, putty and teamviewer: records its arguments (one per line), its
# standard input and the content of a "-pwfile" argument into $FL_LAUNCH_LOG/<name>.*.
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
if [ -n "$pwfile" ]; then
  stat -c '%a' "$pwfile" > "$out.pwmode"
  cat "$pwfile" > "$out.pw"
fi
touch "$out.done"

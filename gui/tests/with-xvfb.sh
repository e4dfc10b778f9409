#!/usr/bin/env bash
# Runs a command against an X server of its own and stops the server afterwards, with the fonts of
# fonts.conf beside this script and no other, so that what the web view tests measure is the same on
# every machine, and with data and cache folders of its own.
# Usage: with-xvfb.sh WIDTHxHEIGHTxDEPTH COMMAND [ARGUMENT...]
#
# Xvfb chooses a free display number itself and reports it on a file descriptor (-displayfd); it
# claims the number by creating the display's lock file, which only one server can do, so any
# number of test runs on one machine may start at the same moment. (xvfb-run -a first looks for a
# number without a lock file and starts the server later: two runs starting together pick the same
# number and one of them fails.) The number arrives once the server accepts clients, so nothing
# here waits for a time.
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 WIDTHxHEIGHTxDEPTH COMMAND [ARGUMENT...]" >&2
  exit 2
fi
screen=$1
shift

folder=$(mktemp -d "${TMPDIR:-/tmp}/velmora-xvfb-XXXXXX")
server=
command_group=
# How long the command's processes get to end once asked (or, after it ended, to follow it) before
# they are killed, as the tests' own child processes are; a process that ignores TERM never holds
# the run, its X server or its folders.
stop_seconds=${VELMORA_XVFB_STOP_SECONDS:-10}
clean_up() {
  # A second signal while cleaning up would end the script with the server and folders left.
  trap '' HUP INT TERM
  if [ -n "$command_group" ]; then
    kill -TERM -- "-$command_group" 2>/dev/null || true
    end_the_group
  fi
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$folder"
}
# The web view's processes outlive the command by a moment and may still write into the folder;
# it is removed once none of them is left. A process that has ended but was not collected (its
# parent gone, and a container's first process may never collect it) counts as gone.
group_runs() {
  local stat line
  local -a fields
  for stat in /proc/[0-9]*/stat; do
    { read -r line <"$stat"; } 2>/dev/null || continue  # a process that ended meanwhile
    # After the name in parentheses (which may hold anything): state, parent, group.
    read -r -a fields <<<"${line##*) }"
    if [ "${fields[2]}" = "$command_group" ] && [ "${fields[0]}" != Z ]; then
      return 0
    fi
  done
  return 1
}
# Waits for the group to end, and kills what is left of it once the bound has passed.
end_the_group() {
  local stop_by=$((SECONDS + stop_seconds))
  while group_runs; do
    if [ "$SECONDS" -ge "$stop_by" ]; then
      kill -KILL -- "-$command_group" 2>/dev/null || true
    fi
    sleep 0.05
  done
}
trap clean_up EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# Only clients holding this cookie may use the server. The server takes every cookie of its file,
# whatever display the entry names; the client's entry follows once the number is known.
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
export XAUTHORITY=$folder/Xauthority
: >"$XAUTHORITY"
xauth -q add :0 . "$cookie"

mkfifo "$folder/display"
# -noreset: a server resets when its last client leaves and refuses connections meanwhile, so a
# test that looks at the windows (a connection of its own, opened and closed) while the program it
# started is connecting would leave that program without a display on a busy machine.
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset -auth "$XAUTHORITY" \
  3>"$folder/display" >"$folder/server.log" 2>&1 &
server=$!
if ! read -r number <"$folder/display" || [ -z "$number" ]; then
  echo "with-xvfb: the X server did not start:" >&2
  cat "$folder/server.log" >&2
  exit 1
fi
xauth -q add ":$number" . "$cookie"
export DISPLAY=:$number
FONTCONFIG_FILE=$(cd "$(dirname "$0")" && pwd)/fonts.conf
export FONTCONFIG_FILE
# WebKit keeps its data and caches under the XDG folders: this run's own, never the user's and
# never another run's (runs go side by side).
export XDG_DATA_HOME=$folder/data XDG_CACHE_HOME=$folder/cache
mkdir -p "$XDG_DATA_HOME" "$XDG_CACHE_HOME"

# The command leads a process group of its own (job control), which the processes it starts
# join.
set -m
"$@" &
command_group=$!
set +m
status=0
wait "$command_group" || status=$?
end_the_group
command_group=
exit "$status"

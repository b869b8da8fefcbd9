#!/bin/sh
# Stands in for the program (WebDriver starts it through record_exit.sh): runs
# $CORVANE_E2E_PROGRAM and, the moment it has exited, notes whether WebKit's network process of
# that run (its id in $CORVANE_E2E_SNAPSHOT.pid, written by the test) is still running, then
# copies the webview's data folder to $CORVANE_E2E_SNAPSHOT: what a restart at that moment
# would read. Passes the program's exit status on.
"$CORVANE_E2E_PROGRAM" "$@"
status=$?
# Shell built-ins only up to the note: the helper outlives the program by milliseconds.
read -r pid < "$CORVANE_E2E_SNAPSHOT.pid"
state=gone
if [ -n "$pid" ] && read -r stat < "/proc/$pid/stat"; then
  state=${stat##*) }  # "pid (name) state ppid …"; the name may hold ") " itself
  state=${state%% *}
fi
case "$state" in gone|Z|X) echo ended ;; *) echo "running ($state)" ;; esac > "$CORVANE_E2E_SNAPSHOT.helper"
cp -r "$XDG_DATA_HOME/CorvaneDesktop/webview" "$CORVANE_E2E_SNAPSHOT" 2>/dev/null
exit $status

# A runtime that never sends its banner, run by /bin/sh. It starts a helper
# in a session of its own that inherits stdout and stderr, writes the
# helper's pid to helper.pid in the working folder and then waits in silence.
# A shell starts in milliseconds, so the helper is in place long before a
# short banner limit runs out, even on a loaded machine (Node alone can take
# most of a second to start there).
setsid sleep 120 </dev/null &
echo $! > helper.pid
exec sleep 120

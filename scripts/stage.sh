# Sourced by the scripts that build for a user: each stage prints one line
# saying what it does, and its output goes to a log. A build shows its
# progress on that line when standard output is a terminal. A stage that
# fails shows the end of the log and its name, and ends the script with the
# stage's status.
#   stage LOG "what it does" COMMAND...
stage() {
  local log=$1 what=$2 status=0 line
  shift 2
  printf '%s\n' "== $what: $*" >>"$log"
  if [ -t 1 ]; then
    printf '%s' "$what"
    # CMake's builds begin their lines with "[ 42%]".
    "$@" 2>&1 | while IFS= read -r line; do
      printf '%s\n' "$line" >>"$log"
      if [[ $line =~ ^\[\ *([0-9]+)%\] ]]; then printf '\r\033[K%s: %s%%' "$what" "${BASH_REMATCH[1]}"; fi
    done || status=$?
    printf '\r\033[K%s\n' "$what"
  else
    echo "$what"
    "$@" >>"$log" 2>&1 || status=$?
  fi
  if [ "$status" -ne 0 ]; then
    echo "$(basename "$0"): $what failed (status $status); the end of its log, $log:" >&2
    tail -n 40 "$log" >&2
    exit "$status"
  fi
}

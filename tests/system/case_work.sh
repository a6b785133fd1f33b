# Sourced by the system tests first: a scratch folder of the case's own ($work), the
# array pids of what the case starts, and the end of the case, at exit, whatever ends
# it: everything in pids is killed and waited for, then undo_case runs where the script
# defines one (what else the case must put back), then the folder goes.
work=$(mktemp -d)
pids=()
end_case() {
  for p in "${pids[@]}"; do { kill -9 "$p" && wait "$p"; } 2>/dev/null; done
  if declare -F undo_case >/dev/null; then undo_case; fi
  rm -rf "$work"
}
trap end_case EXIT

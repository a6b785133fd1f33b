# Sourced by the system tests. A case that cannot run here (a tool, a server or a
# privilege it needs is missing) says why and is skipped (status 77, which ctest counts
# as skipped); in CI (CI=true) it fails instead, for a test that does not run checks
# nothing. Usage: cannot_run "why"
cannot_run() {
  if [[ ${CI:-} == true ]]; then
    echo "FAIL: cannot run in CI: $*"
    exit 1
  fi
  echo "SKIP: $*"
  exit 77
}

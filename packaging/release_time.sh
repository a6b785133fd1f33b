#!/usr/bin/env bash
# Prints the release's time, in seconds since 1970, for SOURCE_DATE_EPOCH: every time
# stamp in the package is this one, so that two builds of the same release give the same
# bytes. Usage: release_time.sh SOURCE_DIR
#   a git checkout        the last commit's time
#   a git archive         the same time, which git archive wrote into commit-time
#                         (export-subst in .gitattributes), as release tarballs are made
#   any other tree        the newest entry of packaging/changelog, as Debian does
set -euo pipefail
source_dir=$1
if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1 &&
   [[ $(git -C "$source_dir" rev-parse --show-toplevel) -ef $source_dir ]]; then
  git -C "$source_dir" log -1 --format=%ct
  exit
fi
stamp=$(cat "$source_dir/packaging/commit-time" 2>/dev/null || true)
if [[ $stamp =~ ^[0-9]+$ ]]; then
  echo "$stamp"
  exit
fi
dpkg-parsechangelog -l "$source_dir/packaging/changelog" -S Timestamp

#!/usr/bin/env bash
# No file of the checkout may hold a merge-conflict marker left behind by a merge.
set -euo pipefail
cd "$(dirname "$0")/../.."
pattern='^(<<<<<<< |>>>>>>> |=======$)'
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  found=$(git grep -nE "$pattern" || true)
else
  found=$(grep -rnE "$pattern" --exclude-dir=build* --exclude-dir=.git . || true)
fi
if [ -n "$found" ]; then
  echo "$found"
  echo "merge-conflict markers found" >&2
  exit 1
fi
echo "no merge-conflict markers"

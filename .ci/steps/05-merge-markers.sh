#!/usr/bin/env bash
# No file of the checkout may hold a merge-conflict marker left behind by a merge.
set -euo pipefail
cd "$(dirname "$0")/../.."
if git grep -nE '^(<<<<<<< |>>>>>>> |=======$)' -- . ':!*.md.orig'; then
  echo "merge-conflict markers found" >&2
  exit 1
fi
echo "no merge-conflict markers"

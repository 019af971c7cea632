#!/usr/bin/env bash
# The status columns, --no-dotfiles and --type against their peers: the end-to-end
# tests that compare with stat, ls, tree, fdfind and setfacl's ACLs and count the ACL
# calls with strace (and skip where one is missing) run here with every peer
# installed, none skipped.
set -euo pipefail
cd "$(dirname "$0")/../.."
. .ci/common.sh

missing=()
command -v setfacl >/dev/null 2>&1 || missing+=(acl)
command -v tree >/dev/null 2>&1 || missing+=(tree)
command -v fdfind >/dev/null 2>&1 || missing+=(fd-find)
command -v strace >/dev/null 2>&1 || missing+=(strace)
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq </dev/null
  apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null >/dev/null
fi

tests=$(e2e_build build-columns)/tests/dirvex_e2e
run_unskipped "$tests" --gtest_filter='status_columns.*:dotfiles_types.*'

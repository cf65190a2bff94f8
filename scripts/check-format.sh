#!/usr/bin/env bash
# Holds the C++ lines a branch changes to the house style (.clang-format), without reformatting the
# rest of the tree: clang-format-diff over the diff from the merge base with main (origin/main in a
# fresh clone) to the working tree. ORVALE_FORMAT_BASE names another base. On main itself, or
# outside a git checkout, there is nothing to compare with and nothing is checked.
#   scripts/check-format.sh          check; prints the changes clang-format wants and fails
#   scripts/check-format.sh --fix    apply those changes to the working tree instead
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
fix=""
[ "${1:-}" = --fix ] && fix=-i

if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "format: not a git checkout, nothing to compare with"
  exit 0
fi
base=${ORVALE_FORMAT_BASE:-}
if [ -z "$base" ]; then
  for ref in main origin/main; do
    if git rev-parse -q --verify "$ref^{commit}" >/dev/null; then
      base=$(git merge-base HEAD "$ref" || true)
      [ -n "$base" ] && break
    fi
  done
fi
if [ -z "$base" ]; then
  echo "format: no main branch to compare with, nothing to check"
  exit 0
fi
base=$(git rev-parse --verify "$base^{commit}")
if [ "$base" = "$(git rev-parse HEAD)" ] && git diff --quiet HEAD -- '*.cpp' '*.h'; then
  echo "format: nothing changed since main, nothing to check"
  exit 0
fi

formatter=$(command -v clang-format-diff || command -v clang-format-diff-14 || true)
[ -n "$formatter" ] || { echo "format: clang-format-diff not found (package clang-format)" >&2; exit 1; }
wanted=$(git diff -U0 --no-color --no-ext-diff "$base" -- '*.cpp' '*.h' | "$formatter" -p1 $fix)
short=$(git rev-parse --short "$base")
if [ -n "$fix" ]; then
  echo "format: reformatted the lines changed since $short"
elif [ -n "$wanted" ]; then
  printf '%s\n' "$wanted"
  echo "format: the changed lines above differ from .clang-format; scripts/check-format.sh --fix applies it"
  exit 1
else
  echo "format: the lines changed since $short keep the house style"
fi

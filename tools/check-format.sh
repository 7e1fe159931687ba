#!/usr/bin/env bash
# Fails when a C++ file of the project differs from what clang-format makes of it (.clang-format at the
# top). `tools/check-format.sh --fix` formats them instead (`make format`).
set -euo pipefail
cd "$(dirname "$0")/.."
format=$(command -v clang-format-14 || command -v clang-format)
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = --fix ]; then
    "$format" -i "${files[@]}"
    exit 0
fi
bad=0
for f in "${files[@]}"; do
    if ! "$format" "$f" | cmp -s - "$f"; then
        echo "$f: not formatted (make format)"
        bad=1
    fi
done
[ "$bad" = 0 ] && echo "format check: ${#files[@]} files formatted"
exit "$bad"

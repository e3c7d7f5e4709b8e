#!/usr/bin/env bash
# readme_example.sh README EXAMPLE: the README shows the example program as it is built and
# run by the install checks, so the copy in its fenced cpp block must equal the file.
set -euo pipefail
readme=$1 example=$2
shown=$(awk '/^```cpp$/ {inblock = 1; next} inblock && /^```$/ {exit} inblock' "$readme")
[ -n "$shown" ] || { echo "readme: no \`\`\`cpp block in $readme" >&2; exit 1; }
if ! diff -u "$example" - <<<"$shown" >&2; then
  echo "readme: the example in $readme differs from $example (above: - file, + README)" >&2
  exit 1
fi

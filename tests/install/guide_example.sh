#!/usr/bin/env bash
# guide_example.sh PAGE EXAMPLE: the smfkit page shows the example program as it is built and
# run by the install checks, so the copy in its fenced cpp block must equal the file.
set -euo pipefail
page=$1 example=$2
shown=$(awk '/^```cpp$/ {inblock = 1; next} inblock && /^```$/ {exit} inblock' "$page")
[ -n "$shown" ] || { echo "guide: no \`\`\`cpp block in $page" >&2; exit 1; }
if ! diff -u "$example" - <<<"$shown" >&2; then
  echo "guide: the example in $page differs from $example (above: - file, + page)" >&2
  exit 1
fi

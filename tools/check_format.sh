#!/bin/sh
# Fails, listing them, when C++ sources of the repository differ from what clang-format makes of
# them. Run by `make test` (CTest entry format_check); `clang-format -i` on a listed file fixes it.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root" || exit 2
formatter=${CLANG_FORMAT:-clang-format}
if ! command -v "$formatter" >/dev/null 2>&1; then
    echo "check_format: $formatter is not installed" >&2
    exit 2
fi
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    files=$(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.hpp' '*.h' '*.cc')
else
    files=$(find . \( -path ./web/node_modules -o -path './build*' -o -path ./.git \) -prune -o \
        -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' -o -name '*.cc' \) -print)
fi
unformatted=""
for file in $files; do
    [ -f "$file" ] || continue
    if ! "$formatter" --dry-run -Werror "$file" >/dev/null 2>&1; then
        unformatted="$unformatted $file"
    fi
done
if [ -n "$unformatted" ]; then
    echo "These files are not formatted with $formatter (run: $formatter -i FILE):"
    for file in $unformatted; do echo "  $file"; done
    exit 1
fi
echo "check_format: every C++ file is formatted"

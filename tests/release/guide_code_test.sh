#!/usr/bin/env bash
# The three guides show the same code: every block of code (lines indented by
# four spaces or more, the first of them after a blank line) stands in each
# guide byte for byte as in the others, in the same order. A reader copies
# these lines into a ghost, and only the prose around them is translated.
# Each row below breaks a copy of one guide in one way, and the comparison
# must find it; the guides themselves must agree.
#   guide_code_test.sh
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/../.." && pwd)
. "$source_dir/tests/support/checks.sh"
guides=(readme.txt readme-en.txt readme-zh.txt)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The code blocks of a guide, each followed by a line "--". A line indented
# after a line of text (a command's description in section 5, a quoted
# message under a list item) is prose, not code.
code_blocks() {
    awk '{ sub(/\r$/, "") }
         /^    / && (in_block || after_blank) { in_block = 1; after_blank = 0; print; next }
         { if (in_block) print "--"; in_block = 0; after_blank = ($0 == "") }
         END { if (in_block) print "--" }' "$1"
}

# Compares the code of the three guides in a folder. A guide whose code
# matches neither other's is named, with its first difference from the
# next guide; fails when the three do not all match.
same_code() {
    local folder=$1 guide other status=0 i j matches
    for i in 0 1 2; do code_blocks "$folder/${guides[$i]}" >"$work/code$i"; done
    for i in 0 1 2; do
        matches=0
        for j in 0 1 2; do
            [ "$i" -ne "$j" ] && cmp -s "$work/code$i" "$work/code$j" && matches=$((matches + 1))
        done
        [ "$matches" -eq 2 ] && continue
        status=1
        [ "$matches" -eq 1 ] && continue
        guide=${guides[$i]}
        other=${guides[$(((i + 1) % 3))]}
        echo "$guide: its code differs from the other guides' (< $other, > $guide):"
        diff "$work/code$(((i + 1) % 3))" "$work/code$i" | head -n 12
    done
    return $status
}

if ! output=$(same_code "$source_dir/dist"); then
    fail "the guides do not show the same code:"$'\n'"$output"
fi
blocks=$(code_blocks "$source_dir/dist/readme-en.txt" | grep -cx -- -- || true)
# A rule that found no code would pass whatever the guides hold.
[ "$blocks" -ge 20 ] || fail "only $blocks code blocks found in readme-en.txt"

# What is broken | the guide broken | the sed expression that breaks it
breakages=(
    "a letter of a call|readme-zh.txt|s/^    （zarlo,unzarlo）$/    （zarlo,unzarl0）/"
    "a full-width bracket made ASCII|readme.txt|s/^    （zarlo,unzarlo）$/    (zarlo,unzarlo)/"
    "a blank at a line's end|readme.txt|s/^    =kis$/    =kis /"
    "a block's indent cut to prose|readme-zh.txt|s/^    if (Zarlo) Zarlo.Request('unzarlo');$/if (Zarlo) Zarlo.Request('unzarlo');/"
    "a line left out of a block|readme-en.txt|/^    catch(e) {$/d"
    "a block split in two|readme.txt|s/^    > zarlo$/\n    > zarlo/"
    "a block added|readme-zh.txt|0,/^    @ZARLO_COMMIT@$/s//    @ZARLO_COMMIT@\n\n    @ZARLO_COMMIT@/"
)

for row in "${breakages[@]}"; do
    IFS='|' read -r what guide expression <<<"$row"
    rm -rf "$work/copy"
    mkdir "$work/copy"
    for other in "${guides[@]}"; do cp "$source_dir/dist/$other" "$work/copy/$other"; done
    sed "$expression" "$source_dir/dist/$guide" >"$work/copy/$guide"
    # A row whose expression no longer matches would test the guides as they are.
    if cmp -s "$work/copy/$guide" "$source_dir/dist/$guide"; then
        fail "$what: the expression changes nothing in $guide"
        continue
    fi
    if output=$(same_code "$work/copy"); then
        fail "$what in $guide: the comparison found no difference"
    elif ! grep -qF "$guide: its code differs" <<<"$output"; then
        fail "$what in $guide: the comparison blamed another guide:"$'\n'"$output"
    fi
done

# The same code in the package's guides, with a byte order mark and CR LF:
# the comparison reads the lines, not the line ends.
mkdir -p "$work/package"
for guide in "${guides[@]}"; do
    { printf '\xEF\xBB\xBF'; sed 's/$/\r/' "$source_dir/dist/$guide"; } >"$work/package/$guide"
done
same_code "$work/package" >/dev/null || fail "the guides with CR LF line ends do not compare alike"

[ "$failures" -eq 0 ] || exit 1
echo "guide code: $blocks blocks, the same in ${#guides[@]} guides; ${#breakages[@]} breakages found"

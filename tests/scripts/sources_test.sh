#!/usr/bin/env bash
# What scripts/sources.sh says sources are, and the archive it makes:
#   sources_test.sh WORK_DIR
# In a clone of the work tree's commit (sources.sh --snapshot, HEAD when
# nothing changed), and in the archive of that commit unpacked, each as it
# comes and after one change of each kind, --commit must name the commit and
# say whether the files are still its own. The archive of
# the same commit made in a clone whose settings and attributes change line
# ends, the tar's modes and what is archived must be the same bytes.
set -euo pipefail

if [ $# -ne 1 ]; then
    echo "usage: $0 WORK_DIR" >&2
    exit 2
fi
work=$1
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
. "$source_dir/tests/support/checks.sh"
changed_before=$(git -C "$source_dir" status --porcelain)
head=$("$source_dir/scripts/sources.sh" --snapshot)
head_time=$(git -C "$source_dir" log -1 --format=%ct "$head")
[ "$(git -C "$source_dir" status --porcelain)" = "$changed_before" ] ||
    { echo "FAILED: sources.sh --snapshot changed the checkout" >&2; exit 1; }
version=9.8.7
export GIT_AUTHOR_NAME="sources test" GIT_AUTHOR_EMAIL=sources-test
export GIT_COMMITTER_NAME="sources test" GIT_COMMITTER_EMAIL=sources-test

rm -rf "$work"
mkdir -p "$work"
archive=$work/zarlo-$version-src.tar.gz
"$source_dir/scripts/sources.sh" --archive "$version" "$archive" "$head"

cases=0
# A fresh folder of sources of KIND in $dir: a clone at that commit (which
# the checkout's objects hold, on no branch maybe), or its archive unpacked.
fresh() {
    local kind=$1
    cases=$((cases + 1))
    dir=$work/$kind-$cases
    case $kind in
    clone)
        git clone -q --shared --no-checkout "$source_dir" "$dir"
        git -C "$dir" checkout -q --detach "$head"
        ;;
    unpacked)
        mkdir "$dir"
        tar -xzf "$archive" -C "$dir" --strip-components=1
        ;;
    esac
}

# sources.sh --commit in fresh sources of KIND after CHANGE, a command run
# in them, must print what the pattern EXPECTED matches.
expect() {
    local kind=$1 change=$2 expected=$3
    local printed
    fresh "$kind"
    (cd "$dir" && eval "$change") || { fail "$kind: $change: the change failed"; return; }
    printed=$("$dir/scripts/sources.sh" --commit 2>&1) || printed="fails: $printed"
    # shellcheck disable=SC2053
    [[ $printed == $expected ]] || fail "$kind, after '$change': printed '$printed', not '$expected'"
}

committed="$head $head_time committed"
modified="$head $head_time modified"
for kind in clone unpacked; do
    origin=checkout
    [ "$kind" = unpacked ] && origin=unpacked
    expect "$kind" ':' "$committed $origin"
    expect "$kind" 'echo >>README.md' "$modified $origin"
    expect "$kind" 'rm LICENSE' "$modified $origin"
    expect "$kind" 'touch notes.txt' "$modified $origin"
    expect "$kind" 'chmod -x scripts/dist.sh' "$modified $origin"
    expect "$kind" 'mkdir -p build/win32 && touch build/win32/zarlo.dll' "$committed $origin"
done
# The archive's own file, COMMIT, counts like any other.
expect unpacked 'echo >>COMMIT' "$modified unpacked"
# A new commit is what the checkout then names.
fresh clone
echo >>"$dir/README.md"
git -C "$dir" commit -qam "A change"
printed=$("$dir/scripts/sources.sh" --commit)
[ "$printed" = "$(git -C "$dir" log -1 --format='%H %ct committed checkout')" ] && [ "${printed%% *}" != "$head" ] ||
    fail "after a new commit: printed '$printed'"
# Sources unpacked inside another checkout are not that checkout.
expect clone "mkdir -p build/sources && tar -xzf '$archive' -C build/sources &&
              [ \"\$(build/sources/zarlo-$version/scripts/sources.sh --commit)\" = '$committed unpacked' ]" \
    "$committed checkout"
# Files of a checkout without git name no commit.
expect clone 'rm -rf .git' "fails: *is neither a git checkout nor unpacked from a source archive*"

# The archive: the commit's files under zarlo-VERSION/, gzip without a name or
# a time (FLG 0, MTIME 0), files 0644 and 0755.
outside=$(tar -tzf "$archive" | grep -v "^zarlo-$version/" || true)
[ -z "$outside" ] || fail "entries outside zarlo-$version/: $outside"
[ "$(head -c 10 "$archive" | od -An -tx1 | tr -d ' \n')" = 1f8b0800000000000203 ] ||
    fail "the gzip header carries a name or a time: $(head -c 10 "$archive" | od -An -tx1)"
modes=$(tar -tvzf "$archive" | awk '$1 !~ /^d/ {print $1}' | sort -u | tr '\n' ' ')
[ "$modes" = "-rw-r--r-- -rwxr-xr-x " ] || fail "the archive's file modes are $modes"
listed=$(tar -tzf "$archive" | grep -v '/$' | sed "s|^zarlo-$version/||" | sort)
[ "$listed" = "$(git -C "$source_dir" ls-tree -r --name-only "$head" | sort)" ] ||
    fail "the archive does not hold exactly the files of $head"

# A clone whose settings would change a plain git archive of the same commit.
fresh clone
odd=$dir
git -C "$odd" config core.autocrlf true
git -C "$odd" config tar.umask 0077
printf '* text eol=crlf\nLICENSE export-ignore\n' >"$(git -C "$odd" rev-parse --path-format=absolute --git-path info/attributes)"
git -C "$odd" archive --format=tar --prefix="zarlo-$version/" "$head" | gzip -n -9 >"$work/plain.tar.gz"
cmp -s "$work/plain.tar.gz" "$archive" && fail "the odd clone's settings change nothing: the check below proves nothing"
"$odd/scripts/sources.sh" --archive "$version" "$work/odd.tar.gz" "$head"
cmp "$work/odd.tar.gz" "$archive" || fail "the archive from a clone with other settings differs"

if [ "$failures" -ne 0 ]; then
    echo "$failures failures; the sources are in $work" >&2
    exit 1
fi
echo "sources.sh: $cases sets of sources named right, the archive the same from another clone"
rm -rf "$work"

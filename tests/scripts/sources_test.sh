#!/usr/bin/env bash
# What scripts/sources.sh says sources are, and the archive it makes:
#   sources_test.sh WORK_DIR
# In a clone of the work tree's commit (sources.sh --snapshot, HEAD when
# nothing changed), and in the archive of that commit unpacked, each as it
# comes and after one change of each kind, --commit must name the commit and
# say whether the files are still its own, --changes must name the files that
# differ, and dist.sh's warning the first five of them and how many more. The
# archive of the same commit made in a clone whose settings and attributes
# change line ends, the tar's modes and what is archived must be the same
# bytes.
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

# Sets `printed` to what sources.sh OPTION prints in fresh sources of KIND
# after CHANGE, a command run in them ("fails: ..." when it fails); fails the
# test and answers 1 when the change itself fails.
printed_after() {
    local kind=$1 change=$2 option=$3
    fresh "$kind"
    (cd "$dir" && eval "$change") || { fail "$kind: $change: the change failed"; return 1; }
    printed=$("$dir/scripts/sources.sh" "$option" 2>&1) || printed="fails: $printed"
}

# sources.sh --commit in fresh sources of KIND after CHANGE must print what
# the pattern EXPECTED matches.
expect() {
    local kind=$1 change=$2 expected=$3
    local printed
    printed_after "$kind" "$change" --commit || return 0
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
              [ \"\$(build/sources/zarlo-$version-src/scripts/sources.sh --commit)\" = '$committed unpacked' ]" \
    "$committed checkout"
# Files of a checkout without git name no commit.
expect clone 'rm -rf .git' "fails: *is neither a git checkout nor unpacked from a source archive*"
# The archive's list of files is no file of the commit.
expect unpacked 'echo >>COMMIT-FILES' "$committed unpacked"
expect unpacked 'rm COMMIT-FILES' "$committed unpacked"

# sources.sh --changes in fresh sources of KIND after CHANGE must print
# EXPECTED, the files that differ one a line.
expect_changes() {
    local kind=$1 change=$2 expected=$3
    local printed
    printed_after "$kind" "$change" --changes || return 0
    [ "$printed" = "$expected" ] ||
        fail "$kind, after '$change': --changes printed:"$'\n'"$printed"$'\n'"not:"$'\n'"$expected"
}
seven_new='touch n1.txt n2.txt n3.txt n4.txt n5.txt n6.txt n7.txt'
for kind in clone unpacked; do
    expect_changes "$kind" ':' ''
    expect_changes "$kind" 'echo >>README.md' 'README.md'
    expect_changes "$kind" 'rm LICENSE' 'LICENSE'
    expect_changes "$kind" 'chmod -x scripts/dist.sh' 'scripts/dist.sh'
    expect_changes "$kind" 'mkdir -p notes/more && touch notes/b.txt notes/more/a.txt' $'notes/b.txt\nnotes/more/a.txt'
    expect_changes "$kind" 'mkdir -p build/win32 && touch build/win32/zarlo.dll' ''
    expect_changes "$kind" 'touch z.txt && echo >>README.md && rm LICENSE && touch a.txt' \
        $'LICENSE\nREADME.md\na.txt\nz.txt'
    expect_changes "$kind" "$seven_new" "$(printf 'n%d.txt\n' 1 2 3 4 5 6 7)"
done
# A rename, staged, as git status sees it without renames: one file gone, one new.
expect_changes clone 'git mv LICENSE LICENCE' $'LICENCE\nLICENSE'
expect_changes clone 'echo >>README.md && git add README.md' 'README.md'
expect_changes unpacked 'echo >>COMMIT' 'COMMIT'
expect_changes unpacked 'echo >>COMMIT-FILES' ''
# A list that is not the commit's cannot name them, and says so.
expect_changes unpacked 'echo >>README.md && sed -i 1d COMMIT-FILES' \
    "fails: sources.sh: these sources differ from commit $head, but which files differ cannot be said:"\
" COMMIT-FILES, the list of its files, is missing or changed"
expect_changes unpacked 'echo >>README.md && rm COMMIT-FILES' \
    "fails: sources.sh: these sources differ from commit $head, but which files differ cannot be said:"\
" COMMIT-FILES, the list of its files, is missing or changed"

# The same from the folder where the build runs dist.sh, a folder inside.
for kind in clone unpacked; do
    origin=checkout
    [ "$kind" = unpacked ] && origin=unpacked
    fresh "$kind"
    mkdir -p "$dir/build/win32"
    printed=$(cd "$dir/build/win32" && ../../scripts/sources.sh --commit)
    [ "$printed" = "$committed $origin" ] || fail "$kind, from build/win32: --commit printed '$printed'"
    echo >>"$dir/README.md"
    printed=$(cd "$dir/build/win32" && ../../scripts/sources.sh --commit && ../../scripts/sources.sh --changes)
    [ "$printed" = "$modified $origin"$'\n'"README.md" ] ||
        fail "$kind, from build/win32, after a change: printed:"$'\n'"$printed"
done

# dist.sh in fresh sources of KIND after CHANGE must warn EXPECTED (on its
# standard error, all of it), here of a package of stand-in files.
touch "$work/stand-in.dll"
expect_warning() {
    local kind=$1 change=$2 expected=$3
    local printed
    fresh "$kind"
    (cd "$dir" && eval "$change") || { fail "$kind: $change: the change failed"; return; }
    printed=$("$dir/scripts/dist.sh" "$version" "$work/stand-in.dll" "$work/stand-in.dll" "$work/stand-in.dll" \
                  "$dir-dist" 2>&1 >/dev/null) || printed="fails: $printed"
    [ "$printed" = "$expected" ] ||
        fail "$kind, after '$change': dist.sh warned:"$'\n'"$printed"$'\n'"not:"$'\n'"$expected"
}
warning="dist: warning: the sources differ from commit $head"
for kind in clone unpacked; do
    expect_warning "$kind" ':' ''
    expect_warning "$kind" 'echo >>README.md && touch notes.txt' \
        "$warning in README.md, notes.txt; the package says so, and is no release"
    expect_warning "$kind" "$seven_new" \
        "$warning in n1.txt, n2.txt, n3.txt, n4.txt, n5.txt and 2 more files; the package says so, and is no release"
done
expect_warning unpacked 'echo >>README.md && rm COMMIT-FILES' \
    "sources.sh: these sources differ from commit $head, but which files differ cannot be said:"\
" COMMIT-FILES, the list of its files, is missing or changed"$'\n'"$warning; the package says so, and is no release"

# The archive: the commit's files and their list under zarlo-VERSION-src/
# (not the package's zarlo-VERSION/), gzip without a name or a time (FLG 0,
# MTIME 0), files 0644 and 0755.
folder=zarlo-$version-src
outside=$(tar -tzf "$archive" | grep -v "^$folder/" || true)
[ -z "$outside" ] || fail "entries outside $folder/: $outside"
[ "$(head -c 10 "$archive" | od -An -tx1 | tr -d ' \n')" = 1f8b0800000000000203 ] ||
    fail "the gzip header carries a name or a time: $(head -c 10 "$archive" | od -An -tx1)"
modes=$(tar -tvzf "$archive" | awk '$1 !~ /^d/ {print $1}' | sort -u | tr '\n' ' ')
[ "$modes" = "-rw-r--r-- -rwxr-xr-x " ] || fail "the archive's file modes are $modes"
listed=$(tar -tzf "$archive" | grep -v '/$' | sed "s|^$folder/||" | sort)
[ "$listed" = "$({ git -C "$source_dir" ls-tree -r --name-only "$head"; echo COMMIT-FILES; } | sort)" ] ||
    fail "the archive does not hold exactly the files of $head and COMMIT-FILES"
mkdir "$work/list"
git -C "$source_dir" ls-tree -r --full-tree "$head" >"$work/list/COMMIT-FILES"
tar -xOzf "$archive" "$folder/COMMIT-FILES" | cmp -s - "$work/list/COMMIT-FILES" ||
    fail "the archive's COMMIT-FILES is not git ls-tree -r of $head"

# A clone whose settings would change a plain git archive of the same commit.
fresh clone
odd=$dir
git -C "$odd" config core.autocrlf true
git -C "$odd" config tar.umask 0077
printf '* text eol=crlf\nLICENSE export-ignore\n' >"$(git -C "$odd" rev-parse --path-format=absolute --git-path info/attributes)"
git -C "$odd" archive --format=tar --prefix="$folder/" --add-file="$work/list/COMMIT-FILES" "$head" |
    gzip -n -9 >"$work/plain.tar.gz"
cmp -s "$work/plain.tar.gz" "$archive" && fail "the odd clone's settings change nothing: the check below proves nothing"
"$odd/scripts/sources.sh" --archive "$version" "$work/odd.tar.gz" "$head"
cmp "$work/odd.tar.gz" "$archive" || fail "the archive from a clone with other settings differs"

if [ "$failures" -ne 0 ]; then
    echo "$failures failures; the sources are in $work" >&2
    exit 1
fi
echo "sources.sh: $cases sets of sources named right, the archive the same from another clone"
rm -rf "$work"

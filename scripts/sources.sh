#!/usr/bin/env bash
# Which commit these sources are, and the source archive of a commit:
#   sources.sh --commit                          prints ID TIME STATE ORIGIN
#   sources.sh --archive VERSION FILE [COMMIT]   writes the archive of COMMIT (HEAD)
#   sources.sh --snapshot                        prints the id of a commit of the work tree
# ID is the commit's full id and TIME its commit time (seconds since 1970).
# STATE is "committed" when the files are exactly that commit's, "modified"
# when a file was changed, added or removed since. ORIGIN says where that was
# seen: "checkout", a git checkout, as `git status` sees it (files that git
# ignores do not count, new ones do); or "unpacked", sources unpacked from a
# source archive, against the tree that the archive's COMMIT file names.
# Sources that are neither name no commit, which is an error.
#
# The commit of the work tree (for the tests, which build what is there) is
# HEAD when the files are HEAD's, else a new commit of the files as they are,
# with HEAD as its parent and HEAD's time, on no branch: the branch, the index
# and the files stay as they are.
#
# The archive is FILE: the commit's files in a tar under zarlo-VERSION/, the
# COMMIT file filled in by git (export-subst in .gitattributes), compressed
# by gzip without a name or a time. git runs in a repository of its own that
# only borrows the checkout's objects, so no setting or attribute of the
# clone or the user (line ends, the tar's modes, attributes) reaches the
# archive: the same commit gives the same bytes from any clone.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd -P)

usage() {
    echo "usage: $0 --commit | --archive VERSION FILE [COMMIT] | --snapshot" >&2
    exit 2
}

# git without the system's or the user's settings and attributes.
plain_git() {
    GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null GIT_ATTR_NOSYSTEM=1 \
        git -c core.attributesFile=/dev/null "$@"
}

# Sources unpacked into a folder of some other checkout are not that checkout.
in_checkout() {
    [ "$(git -C "$source_dir" rev-parse --show-toplevel 2>/dev/null)" = "$source_dir" ]
}

scratch=
trap '[ -z "$scratch" ] || rm -rf "$scratch"' EXIT
new_repository() {
    scratch=$(mktemp -d)
    plain_git init -q --bare "$scratch"
}

commit_field() {
    sed -n "s/^$1 //p" "$source_dir/COMMIT"
}

print_commit() {
    if in_checkout; then
        local state=committed
        [ -z "$(git -C "$source_dir" status --porcelain)" ] || state=modified
        git -C "$source_dir" log -1 --format="%H %ct $state checkout" HEAD
        return
    fi
    local id= tree= time=
    if [ -f "$source_dir/COMMIT" ]; then
        id=$(commit_field commit) tree=$(commit_field tree) time=$(commit_field time)
    fi
    if ! [[ $id =~ ^[0-9a-f]{40}$ && $tree =~ ^[0-9a-f]{40}$ && $time =~ ^[0-9]+$ ]]; then
        echo "sources.sh: $source_dir is neither a git checkout nor unpacked from a source archive" \
             "(its COMMIT names no commit)" >&2
        exit 1
    fi
    # The tree of these files as git would commit them, with COMMIT as the
    # commit holds it, before git archive filled it in.
    new_repository
    local with_files=(plain_git --git-dir="$scratch" --work-tree="$source_dir")
    "${with_files[@]}" add -A
    local committed_form
    committed_form=$(sed -e "s/^commit $id\$/commit \$Format:%H\$/" -e "s/^tree $tree\$/tree \$Format:%T\$/" \
                         -e "s/^time $time\$/time \$Format:%ct\$/" "$source_dir/COMMIT" |
                     plain_git --git-dir="$scratch" hash-object -w --stdin)
    "${with_files[@]}" update-index --cacheinfo "100644,$committed_form,COMMIT"
    local state=committed
    [ "$("${with_files[@]}" write-tree)" = "$tree" ] || state=modified
    echo "$id $time $state unpacked"
}

print_snapshot() {
    in_checkout || { echo "sources.sh: $source_dir is no git checkout" >&2; exit 1; }
    if [ -z "$(git -C "$source_dir" status --porcelain)" ]; then
        git -C "$source_dir" rev-parse HEAD
        return
    fi
    scratch=$(mktemp -d)
    # What git status counts as changed: git add on an index of our own.
    local tree time
    GIT_INDEX_FILE=$scratch/index git -C "$source_dir" add -A
    tree=$(GIT_INDEX_FILE=$scratch/index git -C "$source_dir" write-tree)
    time="$(git -C "$source_dir" log -1 --format=%ct HEAD) +0000"
    GIT_AUTHOR_NAME=sources.sh GIT_AUTHOR_EMAIL=sources.sh GIT_AUTHOR_DATE=$time \
    GIT_COMMITTER_NAME=sources.sh GIT_COMMITTER_EMAIL=sources.sh GIT_COMMITTER_DATE=$time \
        git -C "$source_dir" commit-tree -p HEAD -m "The work tree as it was" "$tree"
}

write_archive() {
    local version=$1 file=$2 commit=${3:-HEAD}
    if ! in_checkout; then
        echo "sources.sh: $source_dir is no git checkout, from which an archive is made" >&2
        exit 1
    fi
    local id objects
    id=$(git -C "$source_dir" rev-parse --verify "$commit^{commit}")
    objects=$(git -C "$source_dir" rev-parse --path-format=absolute --git-path objects)
    new_repository
    echo "$objects" >"$scratch/objects/info/alternates"
    mkdir -p "$(dirname "$file")"
    plain_git --git-dir="$scratch" -c tar.umask=022 archive --format=tar --prefix="zarlo-$version/" "$id" |
        gzip -n -9 >"$file.part"
    mv "$file.part" "$file"
}

case ${1:-} in
--commit) [ $# -eq 1 ] || usage; print_commit ;;
--archive) [ $# -eq 3 ] || [ $# -eq 4 ] || usage; write_archive "${@:2}" ;;
--snapshot) [ $# -eq 1 ] || usage; print_snapshot ;;
*) usage ;;
esac

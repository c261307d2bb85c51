#!/usr/bin/env bash
# Which commit these sources are, and the source archive of a commit:
#   sources.sh --commit                          prints ID TIME STATE ORIGIN
#   sources.sh --changes                         prints the files that differ from it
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
# --changes prints, one a line in byte order, the path of each file that was
# changed, added or removed since the commit (nothing when STATE is
# "committed"). Unpacked sources find them through COMMIT-FILES, the list of
# the commit's files that the archive carries beside them (it is not one of
# the commit's files, and a change to it changes no STATE).
#
# The commit of the work tree (for the tests, which build what is there) is
# HEAD when the files are HEAD's, else a new commit of the files as they are,
# with HEAD as its parent and HEAD's time, on no branch: the branch, the index
# and the files stay as they are.
#
# The archive is FILE: the commit's files in a tar under zarlo-VERSION-src/
# (a folder of its own, apart from the package's zarlo-VERSION/), the COMMIT
# file filled in by git (export-subst in .gitattributes), and COMMIT-FILES,
# compressed by gzip without a name or a time. git runs in a repository of
# its own that only borrows the checkout's objects, so no setting or attribute
# of the clone or the user (line ends, the tar's modes, attributes) reaches the
# archive: the same commit gives the same bytes from any clone.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd -P)

usage() {
    echo "usage: $0 --commit | --changes | --archive VERSION FILE [COMMIT] | --snapshot" >&2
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

# The list of an archive's files, beside them.
files_list=COMMIT-FILES

# Of sources unpacked from an archive: the commit that COMMIT names (id,
# tree, time), and files_tree, the tree of the files as git would commit
# them, with COMMIT as the commit holds it, before git archive filled it in,
# and without COMMIT-FILES, which the archive adds. with_files runs git on
# them, in a repository of its own, from their top folder (git takes paths
# from where it runs).
read_unpacked() {
    id= tree= time=
    if [ -f "$source_dir/COMMIT" ]; then
        id=$(commit_field commit) tree=$(commit_field tree) time=$(commit_field time)
    fi
    if ! [[ $id =~ ^[0-9a-f]{40}$ && $tree =~ ^[0-9a-f]{40}$ && $time =~ ^[0-9]+$ ]]; then
        echo "sources.sh: $source_dir is neither a git checkout nor unpacked from a source archive" \
             "(its COMMIT names no commit)" >&2
        exit 1
    fi
    new_repository
    with_files=(plain_git -C "$source_dir" --git-dir="$scratch" --work-tree="$source_dir")
    "${with_files[@]}" add -A
    "${with_files[@]}" rm -q --cached --ignore-unmatch -- "$files_list"
    local committed_form
    committed_form=$(sed -e "s/^commit $id\$/commit \$Format:%H\$/" -e "s/^tree $tree\$/tree \$Format:%T\$/" \
                         -e "s/^time $time\$/time \$Format:%ct\$/" "$source_dir/COMMIT" |
                     plain_git --git-dir="$scratch" hash-object -w --stdin)
    "${with_files[@]}" update-index --cacheinfo "100644,$committed_form,COMMIT"
    files_tree=$("${with_files[@]}" write-tree)
}

print_commit() {
    if in_checkout; then
        local state=committed
        [ -z "$(git -C "$source_dir" status --porcelain)" ] || state=modified
        git -C "$source_dir" log -1 --format="%H %ct $state checkout" HEAD
        return
    fi
    read_unpacked
    local state=committed
    [ "$files_tree" = "$tree" ] || state=modified
    echo "$id $time $state unpacked"
}

print_changes() {
    if in_checkout; then
        # What git status counts, each file by its own path, a rename as the
        # removal of one and the addition of another.
        local entry
        git -C "$source_dir" status --porcelain -z --untracked-files=all --no-renames |
            while IFS= read -r -d '' entry; do printf '%s\n' "${entry:3}"; done | LC_ALL=C sort
        return
    fi
    read_unpacked
    [ "$files_tree" != "$tree" ] || return 0
    # The commit's tree again, from its list of files: the files themselves
    # are not here, but a tree needs only their ids, and the tree that comes
    # out is the commit's only if the list is right.
    local listed_tree=
    if [ -f "$source_dir/$files_list" ]; then
        listed_tree=$(GIT_INDEX_FILE=$scratch/listed-index "${with_files[@]}" update-index --index-info \
                          <"$source_dir/$files_list" 2>/dev/null &&
                      GIT_INDEX_FILE=$scratch/listed-index "${with_files[@]}" write-tree --missing-ok) ||
            listed_tree=
    fi
    if [ "$listed_tree" != "$tree" ]; then
        echo "sources.sh: these sources differ from commit $id, but which files differ cannot be said:" \
             "$files_list, the list of its files, is missing or changed" >&2
        exit 1
    fi
    plain_git --git-dir="$scratch" -c core.quotePath=false diff-tree -r --no-renames --name-only "$tree" "$files_tree"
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
    mkdir "$scratch/list"
    plain_git --git-dir="$scratch" ls-tree -r --full-tree "$id" >"$scratch/list/$files_list"
    plain_git --git-dir="$scratch" -c tar.umask=022 archive --format=tar --prefix="zarlo-$version-src/" \
        --add-file="$scratch/list/$files_list" "$id" |
        gzip -n -9 >"$file.part"
    mv "$file.part" "$file"
}

case ${1:-} in
--commit) [ $# -eq 1 ] || usage; print_commit ;;
--changes) [ $# -eq 1 ] || usage; print_changes ;;
--archive) [ $# -eq 3 ] || [ $# -eq 4 ] || usage; write_archive "${@:2}" ;;
--snapshot) [ $# -eq 1 ] || usage; print_snapshot ;;
*) usage ;;
esac

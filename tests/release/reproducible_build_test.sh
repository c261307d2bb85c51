#!/usr/bin/env bash
# zarlo.dll, zarlo-charset.dll and saori-host.exe are the same bytes when built
# again from the unpacked source archive, at another path, later, with another
# time zone, locale, umask and SOURCE_DATE_EPOCH, and so is the package made
# there:
#   reproducible_build_test.sh VERSION ZARLO_DLL ZARLO_CHARSET_DLL SAORI_HOST_EXE WORK_DIR
# The archive is the one that `make dist` writes (scripts/sources.sh), of HEAD.
# It holds a commit, so from a work tree with uncommitted changes it is the
# archive of a commit of the work tree as it is (sources.sh --snapshot: on no
# branch, the checkout unchanged); the package of those sources names HEAD as
# changed, so its zip is not compared then. Sources without git, themselves unpacked from
# an archive, are copied instead, everything but build/. The copy is built the
# way the README tells a user to, through the win32 preset and `make dist`,
# whose last line must name the commit. WORK_DIR is removed when the bytes
# agree, and kept for a look when they differ or a step fails.
set -euo pipefail

if [ $# -ne 5 ]; then
    echo "usage: $0 VERSION ZARLO_DLL ZARLO_CHARSET_DLL SAORI_HOST_EXE WORK_DIR" >&2
    exit 2
fi
version=$1 dll=$2 charset_dll=$3 host=$4 work=$5
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
name=zarlo-$version
# A path of another length than the first build's, so that any build path
# left in a file moves what follows it.
place=$work/another/place

rm -rf "$work"
mkdir -p "$place"
trap '[ $? -eq 0 ] || echo "the rebuild is kept in $work" >&2' EXIT

identity=$("$source_dir/scripts/sources.sh" --commit)
read -r _ _ state origin <<<"$identity"
if [ "$origin" = checkout ]; then
    commit=$("$source_dir/scripts/sources.sh" --snapshot)
    archive=$work/$name-src.tar.gz
    "$source_dir/scripts/sources.sh" --archive "$version" "$archive" "$commit"
    tar -xzf "$archive" -C "$place"
    # A folder of its own name, apart from the package's.
    copy=$place/$name-src
else
    copy=$place/zarlo
    mkdir "$copy"
    (cd "$source_dir" && tar --exclude=./build -cf - .) | tar -xf - -C "$copy"
fi
identity=$("$copy/scripts/sources.sh" --commit)
read -r copy_commit _ copy_state copy_origin <<<"$identity"
# What the unpacked archive says it is: that commit, unchanged.
if [ "$origin" = checkout ] && [ "$copy_commit $copy_state $copy_origin" != "$commit committed unpacked" ]; then
    echo "the unpacked archive of $commit names $copy_commit, $copy_state, $copy_origin"
    exit 1
fi

(
    cd "$copy"
    umask 0077
    export TZ=Pacific/Kiritimati LC_ALL=C.UTF-8
    SOURCE_DATE_EPOCH=86400 cmake --preset win32 >"$work/configure.log" 2>&1 ||
        { cat "$work/configure.log"; exit 1; }
    SOURCE_DATE_EPOCH=86400 cmake --build --preset win32 -j 2 --target zarlo zarlo-charset saori-host \
        >"$work/build.log" 2>&1 ||
        { cat "$work/build.log"; exit 1; }
    # The package as `make dist` makes it, whose times SOURCE_DATE_EPOCH would set.
    make dist JOBS=2 >"$work/dist.log" 2>&1 || { cat "$work/dist.log"; exit 1; }
)
last_line="dist: built from commit $copy_commit"
[ "$copy_state" = modified ] && last_line+=" with changes since: no release"
if [ "$(tail -n 1 "$work/dist.log")" != "$last_line" ]; then
    echo "make dist's last line is not '$last_line'; it printed:"
    cat "$work/dist.log"
    exit 1
fi

status=0
firsts=("$dll" "$charset_dll" "$host")
seconds=("$copy/build/win32/zarlo.dll" "$copy/build/win32/zarlo-charset.dll"
         "$copy/build/win32/saori-host.exe")
if [ "$origin" = checkout ] && [ "$state" = modified ]; then
    echo "uncommitted changes: the package is not compared"
else
    "$source_dir/scripts/dist.sh" "$version" "$dll" "$charset_dll" "$host" "$work/first" \
        >"$work/first-dist.log" 2>&1 ||
        { cat "$work/first-dist.log"; exit 1; }
    firsts+=("$work/first/$name.zip")
    seconds+=("$copy/build/dist/$name.zip")
fi
for i in "${!firsts[@]}"; do
    first=${firsts[i]} second=${seconds[i]}
    if cmp "$first" "$second"; then
        echo "same bytes: $(basename "$first") ($(stat -c %s "$first") bytes)"
    else
        echo "differs: $first and $second; the first differing bytes (offset, octal values):"
        cmp -l "$first" "$second" | head -n 20 || true
        # Of a zip, the files that differ, from the trees beside the two.
        [[ $first != *.zip ]] || diff -rq "${first%.zip}" "${second%.zip}" || true
        status=1
    fi
done
[ "$status" -eq 0 ] && rm -rf "$work"
exit "$status"

#!/usr/bin/env bash
# Assembles the release package from a built win32 configuration:
#   dist.sh VERSION ZARLO_DLL ZARLO_CHARSET_DLL SAORI_HOST_EXE OUT_DIR
# writes OUT_DIR/zarlo-VERSION/ and OUT_DIR/zarlo-VERSION.zip, whose entries
# sit under that same folder, the source archive OUT_DIR/zarlo-VERSION-src.tar.gz
# (scripts/sources.sh), which unpacks to zarlo-VERSION-src/, a folder of its
# own, and OUT_DIR/SHA256SUMS of the two. `make dist` runs it
# through CMake, which passes the project's version and the built files:
# zarlo.dll, zarlo-charset.dll (the same module, its answers carrying a
# Charset line) and saori-host.exe.
#
# The readmes name the commit of the sources, and say that the package is
# not that commit's when the sources were changed since. The source archive
# holds the commit, HEAD of a git checkout; sources without git, unpacked from
# a source archive, are that archive already, and get none.
#
# The last line names the commit. With ZARLO_DIST_LAST_LINE=FILE that line
# goes into FILE instead, for `make dist` to print after make's own last line.
#
# The zip is the same bytes on every run from the same files: entries in a
# fixed order, every file time the commit's (SOURCE_DATE_EPOCH when set),
# modes 0644 and 0755 whatever the umask, no directory entries and no extra
# fields (which would carry the build machine's clock and user ids).
set -euo pipefail

if [ $# -ne 5 ]; then
    echo "usage: $0 VERSION ZARLO_DLL ZARLO_CHARSET_DLL SAORI_HOST_EXE OUT_DIR" >&2
    exit 2
fi
version=$1 dll=$2 charset_dll=$3 host=$4 out=$5
source_dir=$(cd "$(dirname "$0")/.." && pwd)
name=zarlo-$version
tree=$out/$name
zip_file=$out/$name.zip
source_archive=$out/$name-src.tar.gz

for needed in zip sha256sum git; do
    command -v "$needed" >/dev/null || { echo "dist: $needed is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

# zip stores DOS times, which are local times: UTC makes them the same
# everywhere.
export TZ=UTC LC_ALL=C

identity=$("$source_dir/scripts/sources.sh" --commit)
read -r commit commit_time source_state source_origin <<<"$identity"
if [ "$source_state" = modified ]; then
    # The first few of the files that differ, then how many more.
    changes=$("$source_dir/scripts/sources.sh" --changes) || changes=
    where=
    if [ -n "$changes" ]; then
        mapfile -t changed <<<"$changes"
        where=" in $(printf '%s, ' "${changed[@]:0:5}")"
        where=${where%, }
        [ ${#changed[@]} -le 5 ] || where+=" and $((${#changed[@]} - 5)) more files"
    fi
    echo "dist: warning: the sources differ from commit $commit$where; the package says so, and is no release" >&2
fi
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$commit_time}
# DOS times start in 1980.
[ "$SOURCE_DATE_EPOCH" -ge 315532800 ] || SOURCE_DATE_EPOCH=315532800

# A readme as Notepad on any Windows reads it: UTF-8 with a byte order mark,
# which every version of Notepad takes for UTF-8 (older ones may guess the
# ANSI code page without it), CR LF line ends whatever the checkout has, and
# the version and the commit filled in. Lines that begin with
# @ZARLO_IF_MODIFIED@ stay only when the sources were changed since.
if_modified=d
[ "$source_state" = modified ] && if_modified='s/^@ZARLO_IF_MODIFIED@//'
readme() {
    printf '\xEF\xBB\xBF'
    crlf_lines "$1" | sed -e '1s/^\xEF\xBB\xBF//' -e "s/@ZARLO_VERSION@/$version/g" \
        -e "s/@ZARLO_COMMIT@/$commit/g" -e "/^@ZARLO_IF_MODIFIED@/$if_modified"
}
# A file with CR LF line ends whatever the checkout has, the last line ended.
crlf_lines() {
    { cat "$1"; [ -z "$(tail -c 1 "$1")" ] || echo; } | sed -e 's/\r$//' -e 's/$/\r/'
}

rm -rf "$tree" "$zip_file"
mkdir -p "$tree/tools"
cp "$dll" "$tree/zarlo.dll"
cp "$charset_dll" "$tree/zarlo-charset.dll"
cp "$host" "$tree/tools/saori-host.exe"
# The licence with CR LF line ends too, which the guides tell authors to ship
# as zarlo-LICENSE.txt: older Notepad shows a file of LF line ends as one
# line. It is plain ASCII, which every Notepad reads right without a byte
# order mark.
crlf_lines "$source_dir/LICENSE" >"$tree/LICENSE"
for guide in readme.txt readme-en.txt readme-zh.txt; do
    readme "$source_dir/dist/$guide" >"$tree/$guide"
done

# The package's files in the zip's order; SHA256SUMS lists all but itself.
files=(LICENSE SHA256SUMS readme-en.txt readme-zh.txt readme.txt tools/saori-host.exe zarlo-charset.dll zarlo.dll)
summed=()
for file in "${files[@]}"; do [ "$file" = SHA256SUMS ] || summed+=("$file"); done
(cd "$tree" && sha256sum -- "${summed[@]}" >SHA256SUMS)

chmod 0755 "$tree" "$tree/tools"
for file in "${files[@]}"; do
    case $file in
    *.dll | *.exe) chmod 0755 "$tree/$file" ;;
    *) chmod 0644 "$tree/$file" ;;
    esac
done
find "$tree" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

entries=()
for file in "${files[@]}"; do entries+=("$name/$file"); done
(cd "$out" && zip -X -D -q -9 "$name.zip" -- "${entries[@]}")
touch -d "@$SOURCE_DATE_EPOCH" "$zip_file"
echo "dist: $zip_file"

rm -f "$source_archive"
published=("$name.zip")
if [ "$source_origin" = checkout ]; then
    "$source_dir/scripts/sources.sh" --archive "$version" "$source_archive" "$commit"
    published+=("$name-src.tar.gz")
    echo "dist: $source_archive"
else
    echo "dist: no source archive: these sources are unpacked from one"
fi
(cd "$out" && sha256sum -- "${published[@]}" >SHA256SUMS)
echo "dist: $out/SHA256SUMS"
last_line="dist: built from commit $commit"
[ "$source_state" = modified ] && last_line+=" with changes since: no release"
if [ -n "${ZARLO_DIST_LAST_LINE:-}" ]; then
    echo "$last_line" >"$ZARLO_DIST_LAST_LINE"
else
    echo "$last_line"
fi

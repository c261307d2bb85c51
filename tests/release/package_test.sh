#!/usr/bin/env bash
# The release package as a ghost author gets it:
#   package_test.sh VERSION ZARLO_DLL ZARLO_CHARSET_DLL SAORI_HOST_EXE WORK_DIR
# scripts/dist.sh makes it twice, the second time from inputs with other file
# times and under another umask, time zone and locale, and both zips must be
# the same bytes. The zip is then unpacked into a fresh folder and checked:
# its entries, modes and times, SHA256SUMS, the packaged saori-host.exe
# calling both packaged DLLs under Wine, the licence (the repository's text,
# ASCII, CR LF line ends only) and the three readmes (UTF-8 with a byte order
# mark, CR LF line ends only, the DLL's own version and the sources' commit
# named, the note that it is no release exactly when the sources differ from
# that commit). A package of the same sources with one change must carry that
# note.
set -euo pipefail

if [ $# -ne 5 ]; then
    echo "usage: $0 VERSION ZARLO_DLL ZARLO_CHARSET_DLL SAORI_HOST_EXE WORK_DIR" >&2
    exit 2
fi
version=$1 dll=$2 charset_dll=$3 host=$4 work=$5
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
. "$source_dir/tests/support/checks.sh"
name=zarlo-$version
export LC_ALL=C

rm -rf "$work"
mkdir -p "$work/inputs"
cp "$dll" "$charset_dll" "$host" "$work/inputs/"
touch -d '2001-02-03 04:05:06' "$work/inputs/"*

"$source_dir/scripts/dist.sh" "$version" "$dll" "$charset_dll" "$host" "$work/first"
(
    umask 0077
    export TZ=Asia/Tokyo LC_ALL=C.UTF-8
    "$source_dir/scripts/dist.sh" "$version" "$work/inputs/$(basename "$dll")" \
        "$work/inputs/$(basename "$charset_dll")" "$work/inputs/$(basename "$host")" "$work/second"
)
zip_file=$work/first/$name.zip
cmp "$zip_file" "$work/second/$name.zip" || fail "two runs of dist.sh gave different zips"

# Entries in this order under one folder, and no directory entries.
expected_entries="$name/LICENSE
$name/SHA256SUMS
$name/readme-en.txt
$name/readme-zh.txt
$name/readme.txt
$name/tools/saori-host.exe
$name/zarlo-charset.dll
$name/zarlo.dll"
entries=$(unzip -Z1 "$zip_file")
[ "$entries" = "$expected_entries" ] || fail "the zip's entries are:"$'\n'"$entries"

# Modes, and one time for every entry, without extra fields (zipinfo's
# "tx" column: text or binary, then x for an extra field or - for none).
while read -r mode _ _ _ flags _ _ entry; do
    case $entry in
    *.dll | *.exe) want=-rwxr-xr-x ;;
    *) want=-rw-r--r-- ;;
    esac
    [ "$mode" = "$want" ] || fail "$entry has mode $mode, not $want"
    [ "${flags:1:1}" = "-" ] || fail "$entry has an extra field ($flags)"
done < <(zipinfo -T "$zip_file" | grep "^-")
times=$(TZ=UTC zipinfo -T "$zip_file" | awk '/^-/ {print $7}' | sort -u)
[ "$(echo "$times" | wc -l)" -eq 1 ] || fail "entries carry different times: $times"
# That time is the commit's (or SOURCE_DATE_EPOCH), rounded up to the even second of a DOS time.
identity=$("$source_dir/scripts/sources.sh" --commit)
read -r commit commit_time source_state source_origin <<<"$identity"
commit_time=${SOURCE_DATE_EPOCH:-$commit_time}
commit_time=$(TZ=UTC date -d "@$(((commit_time + 1) / 2 * 2))" +%Y%m%d.%H%M%S)
[ "$times" = "$commit_time" ] || fail "the entries' time is $times, the commit's $commit_time"

unpacked=$work/unpacked
mkdir "$unpacked"
unzip -q "$zip_file" -d "$unpacked"
package=$unpacked/$name
diff -r "$work/first/$name" "$package" || fail "the tree beside the zip is not the zip's"

# SHA256SUMS covers every other file, and each sum is right.
listed=$(awk '{print $2}' "$package/SHA256SUMS" | sort)
others=$(cd "$package" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | sort)
[ "$listed" = "$others" ] || fail "SHA256SUMS lists:"$'\n'"$listed"$'\n'"but the package holds:"$'\n'"$others"
(cd "$package" && sha256sum --check --strict --quiet SHA256SUMS) || fail "sha256sum --check SHA256SUMS"

cmp "$package/zarlo.dll" "$dll" || fail "the packaged zarlo.dll is not the built one"
cmp "$package/zarlo-charset.dll" "$charset_dll" || fail "the packaged zarlo-charset.dll is not the built one"
cmp "$package/tools/saori-host.exe" "$host" || fail "the packaged saori-host.exe is not the built one"

# Every LF after a CR and every CR before an LF, the last line ended: what
# every Notepad shows as lines.
check_crlf() {
    local file=$1
    local line_feeds returns pairs
    line_feeds=$(tr -cd '\n' <"$file" | wc -c)
    returns=$(tr -cd '\r' <"$file" | wc -c)
    pairs=$(grep -c $'\r$' "$file" || true)
    [ "$line_feeds" -gt 0 ] && [ "$returns" -eq "$line_feeds" ] && [ "$pairs" -eq "$line_feeds" ] &&
        [ "$(tail -c 1 "$file" | od -An -tx1 | tr -d ' ')" = "0a" ] ||
        fail "${file#"$package"/}: $line_feeds LF, $returns CR, $pairs CR LF; CR LF line ends only"
}

# The licence: the repository's text, with CR LF line ends; ASCII, which
# needs no byte order mark.
check_crlf "$package/LICENSE"
cmp -s <(tr -d '\r' <"$package/LICENSE") <(tr -d '\r' <"$source_dir/LICENSE") ||
    fail "the packaged LICENSE is not the repository's text"
grep -q $'[^\t -~\r]' "$package/LICENSE" && fail "the packaged LICENSE holds bytes outside ASCII: it would need a byte order mark"

# The DLL's version as Windows reads it: the fixed part of its version
# resource, which starts with the signature 0xFEEF04BD; the file version
# follows as minor, major, then build, patch (16-bit words).
signatures=$(grep -obUaP '\xBD\x04\xEF\xFE' "$package/zarlo.dll" | cut -d: -f1)
if [ "$(echo "$signatures" | grep -c .)" -ne 1 ]; then
    fail "zarlo.dll holds no single version resource"
    dll_version=none
else
    read -r minor major _ patch < <(od -An -tu2 -j $((signatures + 8)) -N 8 "$package/zarlo.dll")
    dll_version=$major.$minor.$patch
fi
[ "$dll_version" = "$version" ] || fail "zarlo.dll carries version $dll_version, the project $version"

readmes=(readme.txt readme-en.txt readme-zh.txt)
for readme in "${readmes[@]}"; do
    file=$package/$readme
    iconv -f UTF-8 -t UTF-8 "$file" >/dev/null 2>&1 || fail "$readme is not valid UTF-8"
    [ "$(head -c 3 "$file" | od -An -tx1 | tr -d ' ')" = "efbbbf" ] || fail "$readme has no byte order mark"
    [ "$(tail -c +4 "$file" | head -c 3 | od -An -tx1 | tr -d ' ')" != "efbbbf" ] ||
        fail "$readme has two byte order marks"
    check_crlf "$file"
    grep -qF "@ZARLO_" "$file" && fail "$readme still holds a @ZARLO_...@ placeholder"
    grep -qF "$dll_version" "$file" || fail "$readme does not name version $dll_version"
done

# The readmes name the commit of the sources, and say that the package is no
# release when the sources were changed since: the lines after
# @ZARLO_IF_MODIFIED@ in their sources.
check_commit_named() {
    local package=$1 commit=$2 state=$3
    local readme note has_note
    for readme in "${readmes[@]}"; do
        grep -qF "$commit" "$package/$readme" || fail "$package/$readme does not name commit $commit"
        note=$(sed -n 's/^@ZARLO_IF_MODIFIED@\(..*\)/\1/p' "$source_dir/dist/$readme" | head -n 1)
        has_note=no
        # The packaged lines end in CR LF. (Read without a pipe: grep -q would
        # leave as soon as it matched, and the writer's broken pipe would
        # count as a failure under pipefail.)
        grep -qxF "$note"$'\r' "$package/$readme" && has_note=yes
        [ "$has_note" = "$([ "$state" = modified ] && echo yes || echo no)" ] ||
            fail "$package/$readme: sources $state, the note '$note' there: $has_note"
    done
}
check_commit_named "$package" "$commit" "$source_state"
# These sources unpacked from their archive (of a commit of the work tree as
# it is), or without git copied as they are, then changed.
changed=$work/changed-sources
mkdir "$changed"
if [ "$source_origin" = checkout ]; then
    changed_commit=$("$source_dir/scripts/sources.sh" --snapshot)
    "$source_dir/scripts/sources.sh" --archive "$version" "$work/changed.tar.gz" "$changed_commit"
    tar -xzf "$work/changed.tar.gz" -C "$changed" --strip-components=1
else
    changed_commit=$commit
    (cd "$source_dir" && tar --exclude=./build -cf - .) | tar -xf - -C "$changed"
fi
echo "A change." >>"$changed/README.md"
"$changed/scripts/dist.sh" "$version" "$dll" "$charset_dll" "$host" "$work/changed" >/dev/null 2>&1 ||
    fail "dist.sh in changed sources failed"
check_commit_named "$work/changed/$name" "$changed_commit" modified

# Beside the zip: SHA256SUMS of the zip and, in a checkout, the source archive.
published="$name.zip"
[ -f "$work/first/$name-src.tar.gz" ] && published+=" $name-src.tar.gz"
[ "$(awk '{print $2}' "$work/first/SHA256SUMS" | tr '\n' ' ')" = "$published " ] ||
    fail "SHA256SUMS beside the zip lists $(awk '{print $2}' "$work/first/SHA256SUMS" | tr '\n' ' ')"
(cd "$work/first" && sha256sum --check --strict --quiet SHA256SUMS) || fail "sha256sum --check of SHA256SUMS beside the zip"

# What a ghost author tries first, in the unpacked folder, through the
# packaged saori-host.exe (exit codes: 0 for 2xx, 5 for 5xx).
run_host() {
    (cd "$package" && "$source_dir/scripts/wine-run.sh" tools/saori-host.exe "$@" 2>"$work/host.err")
}
check_host() {
    local expected_out=$1 expected_code=$2
    shift 2
    local out code=0
    out=$(run_host "$@") || code=$?
    [ "$out" = "$expected_out" ] && [ "$code" -eq "$expected_code" ] ||
        fail "saori-host $*: exit $code, printed '$out' ($(cat "$work/host.err"))"
}
check_host $'SAORI/1.0 204 No Content\r' 0 --version zarlo.dll
# Handles 1 and 2 name no window.
check_host $'SAORI/1.0 500 Internal Server Error\r' 5 zarlo.dll hwnd 1 2
# Every answer byte for byte (--raw prints it as it stands), from each DLL:
# the charset build's carry their Charset line, zarlo.dll's none.
check_raw_answer() {
    local module=$1 request=$2 expected=$3 expected_code=$4
    local code=0
    printf '%s' "$request" >"$work/request.txt"
    run_host --raw "$work/request.txt" "$module" >"$work/answer.bin" || code=$?
    printf '%s' "$expected" >"$work/expected.bin"
    cmp -s "$work/answer.bin" "$work/expected.bin" && [ "$code" -eq "$expected_code" ] ||
        fail "saori-host --raw $module for $(printf '%q' "$request"): exit $code, answered" \
            "$(od -An -c "$work/answer.bin" | tr -s ' ')" "($(cat "$work/host.err"))"
}
version_request=$'GET Version SAORI/1.0\r\nCharset: UTF-8\r\nSender: test\r\n\r\n'
bad_request=$'GET Version SAORI/1.1\r\n\r\n'
# Handles 1 and 2 name no window.
failing_request=$'EXECUTE SAORI/1.0\r\nArgument0: hwnd\r\nArgument1: 1\r\nArgument2: 2\r\n\r\n'
check_raw_answer zarlo.dll "$version_request" $'SAORI/1.0 204 No Content\r\n\r\n' 0
check_raw_answer zarlo-charset.dll "$version_request" $'SAORI/1.0 204 No Content\r\nCharset: UTF-8\r\n\r\n' 0
check_raw_answer zarlo-charset.dll "$bad_request" $'SAORI/1.0 400 Bad Request\r\nCharset: UTF-8\r\n\r\n' 4
check_raw_answer zarlo-charset.dll "$failing_request" \
    $'SAORI/1.0 500 Internal Server Error\r\nCharset: UTF-8\r\n\r\n' 5
help=$(run_host --help) || fail "saori-host --help failed"
[ "${help%%:*}" = "saori-host $dll_version" ] || fail "saori-host --help begins '${help%%$'\r'*}'"

if [ "$failures" -ne 0 ]; then
    echo "$failures failures; the package is in $work" >&2
    exit 1
fi
echo "package $name.zip: $(stat -c %s "$zip_file") bytes, checked"
rm -rf "$work"

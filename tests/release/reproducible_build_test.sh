#!/usr/bin/env bash
# zarlo.dll, zarlo-charset.dll and saori-host.exe are the same bytes when built again from a copy
# of the sources at another path, later, with another time zone, locale,
# umask and SOURCE_DATE_EPOCH:
#   reproducible_build_test.sh ZARLO_DLL ZARLO_CHARSET_DLL SAORI_HOST_EXE WORK_DIR
# The copy holds the files git knows of (tracked, or new and not ignored), as
# they are in the working tree; without git, everything but build/. It is
# built the way the README tells a user to, through the win32 preset, and
# removed again when the bytes agree.
set -euo pipefail

if [ $# -ne 4 ]; then
    echo "usage: $0 ZARLO_DLL ZARLO_CHARSET_DLL SAORI_HOST_EXE WORK_DIR" >&2
    exit 2
fi
dll=$1 charset_dll=$2 host=$3 work=$4
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
# A path of another length than the first build's, so that any build path
# left in a file moves what follows it.
copy=$work/another/checkout/of-zarlo

rm -rf "$work"
mkdir -p "$copy"
if git -C "$source_dir" rev-parse --git-dir >/dev/null 2>&1; then
    (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
        tar --null --files-from=- -cf -) | tar -xf - -C "$copy"
else
    (cd "$source_dir" && tar --exclude=./build -cf - .) | tar -xf - -C "$copy"
fi

(
    cd "$copy"
    umask 0077
    export TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 SOURCE_DATE_EPOCH=86400
    cmake --preset win32 >"$work/configure.log" 2>&1 ||
        { cat "$work/configure.log"; exit 1; }
    cmake --build --preset win32 -j 2 --target zarlo zarlo-charset saori-host >"$work/build.log" 2>&1 ||
        { cat "$work/build.log"; exit 1; }
)

status=0
firsts=("$dll" "$charset_dll" "$host")
seconds=("$copy/build/win32/zarlo.dll" "$copy/build/win32/zarlo-charset.dll"
         "$copy/build/win32/saori-host.exe")
for i in 0 1 2; do
    first=${firsts[i]} second=${seconds[i]}
    if cmp "$first" "$second"; then
        echo "same bytes: $(basename "$first") ($(stat -c %s "$first") bytes)"
    else
        echo "differs: $first and $second; the first differing bytes (offset, octal values):"
        cmp -l "$first" "$second" | head -n 20 || true
        status=1
    fi
done
[ "$status" -eq 0 ] && rm -rf "$work"
exit "$status"

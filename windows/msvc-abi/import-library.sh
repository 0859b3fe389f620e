#!/usr/bin/env bash
# Makes an import library of a Windows system DLL for lld-link in Microsoft's ABI:
#
#   import-library.sh ARCH WINE_WINDOWS_DIR NAME OUTPUT.lib [OTHER_DLL...]
#
# ARCH is x86 or x64, NAME the DLL without .dll (ucrtbase, vcruntime140, kernel32, ...). The
# library declares the names that Windows' own NAME.dll exports (as MinGW-w64's import
# library records them, see windows/windows-exports.sh) and that Wine's NAME.dll exports too,
# so that a module linked with it loads on Windows and runs under Wine; a name either lacks
# fails at the link, not on a user's machine. Names that one of the OTHER_DLLs exports are
# left out, so that they are always taken from that DLL whatever the order of the libraries
# on the link line: Microsoft's toolchain takes the C++ run time (exception handling,
# type_info, memcpy and the like) from vcruntime140.dll, although the universal C run time
# exports some of the same names.
#
# The library is written as a module definition file and made by llvm-dlltool, which marks
# it safe for structured exception handling (lld-link's /safeseh asks for that).
set -euo pipefail
usage="usage: import-library.sh x86|x64 WINE_WINDOWS_DIR NAME OUTPUT.lib [OTHER_DLL...]"
arch=${1:?$usage}
wine_dir=${2:?$usage}
name=${3:?$usage}
output=${4:?$usage}
shift 4
exports_script=$(dirname "$(realpath "$0")")/../windows-exports.sh
def=${output%.lib}.def
case $arch in
  x86) machine=i386 ;;
  x64) machine=i386:x86-64 ;;
  *) echo "$usage" >&2 && exit 2 ;;
esac

# Wine's DLL tells what each name is: an address in code is a function, one inside the export
# table a name passed on to another DLL (a function too, for these DLLs), any other one data.
# (MinGW-w64's import libraries mark some functions as data, those it replaces with its own.)
wine_exports=$({
  llvm-readobj-14 --file-headers "$wine_dir/$name.dll" | awk '
    /ExportTableRVA:/ { start = $2 } /ExportTableSize:/ { print "range", start, $2 }'
  llvm-readobj-14 --sections "$wine_dir/$name.dll" | awk '
    /^  Section \{/ { address = ""; size = ""; code = 0 }
    /^    VirtualSize:/ { size = $2 }
    /^    VirtualAddress:/ { address = $2 }
    /IMAGE_SCN_MEM_EXECUTE/ { code = 1 }
    /^  \}/ && code { print "range", address, size }'
  llvm-readobj-14 --coff-exports "$wine_dir/$name.dll" | awk '/^  Name: / { name = $2 } /^  RVA: / { print "export", name, $2 }'
} | awk '
  function number(text,   value, i) {
    text = tolower(text); sub(/^0x/, "", text); value = 0
    for (i = 1; i <= length(text); i++) value = value * 16 + index("0123456789abcdef", substr(text, i, 1)) - 1
    return value
  }
  $1 == "range" { ranges++; from[ranges] = number($2); to[ranges] = number($2) + number($3) }
  $1 == "export" {
    address = number($3); kind = "data"
    for (i = 1; i <= ranges; i++) if (address >= from[i] && address < to[i]) kind = "function"
    print $2, kind
  }')
others=""
for other in "$@"; do
  others+=$("$exports_script" "$arch" "$other.dll")$'\n'
done
{
  echo "LIBRARY $name.dll"
  echo "EXPORTS"
  "$exports_script" --def "$arch" "$name.dll" | awk -v wine="$wine_exports" -v others="$others" '
    BEGIN {
      n = split(wine, list, "\n"); for (i = 1; i <= n; i++) { split(list[i], entry, " "); kind[entry[1]] = entry[2] }
      n = split(others, list, "\n"); for (i = 1; i <= n; i++) elsewhere[list[i]] = 1
    }
    {
      # The name in the export tables: without the i386 decoration.
      plain = $1; sub(/^@/, "", plain); sub(/@[0-9]+$/, "", plain)
      if ((plain in kind) && !(plain in elsewhere)) print $1 (kind[plain] == "data" ? " DATA" : "")
    }'
} >"$def"
# -k: the name in the DLL is the one without the @N of stdcall.
llvm-dlltool-14 -m "$machine" -k -d "$def" -l "$output"

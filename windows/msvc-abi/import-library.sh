#!/usr/bin/env bash
# Makes an import library of a Wine DLL for lld-link in Microsoft's ABI:
#
#   import-library.sh WINE_WINDOWS_DIR NAME OUTPUT.lib
#
# Wine's own import libraries (libNAME.a) link, but they are not marked as safe for
# structured exception handling (an error under lld-link's /safeseh) and they declare some
# functions that NAME.dll does not export. So the symbols are taken from libNAME.a, which
# knows the decorated i386 names (_f for cdecl, _f@N for stdcall, @f@N for fastcall) and
# which of them are functions, kept when NAME.dll really exports them, and written as a .def
# file from which llvm-dlltool makes a new library.
set -euo pipefail
wine_dir=${1:?usage: import-library.sh WINE_WINDOWS_DIR NAME OUTPUT.lib}
name=${2:?usage: import-library.sh WINE_WINDOWS_DIR NAME OUTPUT.lib}
output=${3:?usage: import-library.sh WINE_WINDOWS_DIR NAME OUTPUT.lib}
def=${output%.lib}.def

exports=$(llvm-readobj-14 --coff-exports "$wine_dir/$name.dll" | sed -n 's/^ *Name: //p')
{
  echo "LIBRARY $name.dll"
  echo "EXPORTS"
  # Every import has a pointer __imp_<symbol>; a function also has a thunk named <symbol>.
  llvm-nm-14 "$wine_dir/lib$name.a" 2>/dev/null | awk -v exports="$exports" '
    BEGIN { n = split(exports, list, "\n"); for (i = 1; i <= n; i++) exported[list[i]] = 1 }
    NF == 3 && $2 == "T" { code[$3] = 1 }
    NF == 3 && $2 == "I" && $3 ~ /^__imp_/ { imported[substr($3, 7)] = 1 }
    END {
      for (symbol in imported) {
        if (symbol ~ /^_?__wine/) continue
        # The .def name drops the cdecl and stdcall underscore, which llvm-dlltool adds back.
        if (symbol ~ /^@/) entry = symbol
        else if (symbol ~ /^_/) entry = substr(symbol, 2)
        else continue
        plain = entry; sub(/^@/, "", plain); sub(/@[0-9]+$/, "", plain)
        if (!(plain in exported)) continue
        print entry (symbol in code ? "" : " DATA")
      }
    }' | LC_ALL=C sort
} >"$def"
# -k: the name in the DLL is the one without the @N of stdcall.
llvm-dlltool-14 -m i386 -k -d "$def" -l "$output"

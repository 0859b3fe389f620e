#!/usr/bin/env bash
# The names a Windows system DLL exports, as MinGW-w64's import library of that DLL records
# them (Debian's mingw-w64-i686-dev and mingw-w64-x86-64-dev, made from Windows' own export
# lists, whatever Wine's DLLs add):
#
#   windows-exports.sh [--def] ARCH DLL
#
# ARCH is x86 or x64, DLL a file name such as kernel32.dll (any letter case). Prints one name
# a line, as it stands in the DLL's export table; with --def, as a module definition file
# names it instead, decorated as the i386 symbol is (CreateFileA@28), from which llvm-dlltool
# -k makes an import library. Exits 3 when MinGW-w64 has no import library of that DLL.
# (Whether a name is a function or data is not told: MinGW-w64 marks as data some functions
# that it replaces with its own.)
#
# vcruntime140.dll has no import library of its own there; the one of vcruntime140_app.dll,
# the same run time built for packaged applications, records the same exports.
set -euo pipefail
def=0
if [ "${1:-}" = "--def" ]; then
  def=1
  shift
fi
usage="usage: windows-exports.sh [--def] x86|x64 DLL"
arch=${1:?$usage}
dll=$(tr '[:upper:]' '[:lower:]' <<<"${2:?$usage}")
case $arch in
  x86) root=/usr/i686-w64-mingw32/lib ;;
  x64) root=/usr/x86_64-w64-mingw32/lib ;;
  *) echo "$usage" >&2 && exit 2 ;;
esac
case $dll in
  vcruntime140.dll) library=$root/libvcruntime140_app.a ;;
  *.dll) library=$root/lib${dll%.dll}.a ;;
  *) echo "$usage" >&2 && exit 2 ;;
esac
if [ ! -f "$library" ]; then
  echo "windows-exports.sh: MinGW-w64 has no import library of $dll ($library)" >&2
  exit 3
fi

# An import member of the library refers to its head (_head_..., __head_...) and defines the
# import pointer __imp_<symbol> ("I"). Members that MinGW adds of its own (replacement
# functions) define their pointer as data ("D") and are no exports of the DLL.
llvm-nm-14 "$library" 2>/dev/null | awk -v arch="$arch" -v def="$def" '
  BEGIN { RS = "" }
  /_head_/ {
    n = split($0, lines, "\n")
    for (i = 1; i <= n; i++) {
      f = split(lines[i], field, " ")
      if (f != 3 || field[2] != "I" || field[3] !~ /^__imp_/) continue
      entry = substr(field[3], 7)
      # An i386 C symbol carries an underscore before the name (a fastcall one an @ instead),
      # which the definition file leaves out; the DLL exports the name without the stdcall
      # and fastcall decoration too.
      if (arch == "x86" && entry ~ /^_/) entry = substr(entry, 2)
      if (arch == "x86" && !def) { sub(/^@/, "", entry); sub(/@[0-9]+$/, "", entry) }
      print entry
    }
  }' | LC_ALL=C sort -u

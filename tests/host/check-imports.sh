#!/usr/bin/env bash
# Checks that every name a Windows program or DLL imports is exported by the DLL it names,
# so that it loads on Windows, not only under Wine:
#
#   check-imports.sh x86|x64 PROGRAM... -- DLL...
#
# The DLLs are those shipped with the programs (the library's three, and for MinGW its
# unwinder and thread library); their own imports are checked as well. A name imported from
# one of them must be in its export table; a name imported from any other DLL must be in the
# export set of Windows' own DLL of that name, as MinGW-w64's import library records it
# (windows/windows-exports.sh), whatever Wine's DLL exports. A DLL that is neither shipped
# nor recorded there fails the check, and so does any import from ntdll.dll (Windows keeps
# its exports for itself; Microsoft's toolchain never imports from it) and any import from
# ucrtbase.dll of a name of vcruntime140.dll (as Microsoft's toolchain takes the C++ run time
# from there). Each module's list of the DLLs it imports is printed. Fails, too, on a program
# that imports none of the shipped DLLs.
set -euo pipefail
usage="usage: check-imports.sh x86|x64 PROGRAM... -- DLL..."
arch=${1:?$usage}
shift
programs=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  programs+=("$1")
  shift
done
shift || true
[ ${#programs[@]} -gt 0 ] && [ $# -gt 0 ] || { echo "$usage" >&2; exit 2; }
windows_exports=$(dirname "$(realpath "$0")")/../../windows/windows-exports.sh

lower() { tr '[:upper:]' '[:lower:]' <<<"$1"; }

readobj=llvm-readobj-14
declare -A exports shipped
for dll in "$@"; do
  name=$(lower "$(basename "$dll")")
  exports[$name]=$("$readobj" --coff-exports "$dll" | sed -n 's/^ *Name: //p')
  shipped[$name]=1
done

# The export set of a DLL that is not shipped, from Windows' own list, once per DLL; the
# status is 1 when there is no record of it.
windows_dll() {
  [ -n "${exports[$1]+set}" ] && return 0
  local set
  set=$("$windows_exports" "$arch" "$1" 2>/dev/null) || return 1
  exports[$1]=$set
}

status=0
for module in "${programs[@]}" "$@"; do
  # "DLL<tab>name" for every import by name.
  imports=$("$readobj" --coff-imports "$module" | awk '
    /^Import \{/ { dll = "" }
    /^  Name: / { dll = tolower($2) }
    /^  Symbol: / { sub(/^  Symbol: /, ""); sub(/ \([0-9]+\)$/, ""); print dll "\t" $0 }')
  from_shipped=0
  missing=0
  dlls=$(cut -f1 <<<"$imports" | LC_ALL=C sort -u | tr '\n' ' ')
  declare -A refused=()
  while IFS=$'\t' read -r dll name; do
    [ -n "$dll" ] || continue
    if [ -n "${shipped[$dll]+set}" ]; then
      from_shipped=$((from_shipped + 1))
    elif [ "$dll" = ntdll.dll ]; then
      echo "$(basename "$module") imports $name from ntdll.dll" >&2
      missing=$((missing + 1))
      continue
    elif ! windows_dll "$dll"; then
      [ -n "${refused[$dll]+set}" ] || echo "$(basename "$module") imports from $dll, which is neither shipped nor a DLL of Windows" >&2
      refused[$dll]=1
      missing=$((missing + 1))
      continue
    fi
    if ! grep -qxF -- "$name" <<<"${exports[$dll]}"; then
      echo "$(basename "$module") imports $name from $dll, which does not export it" >&2
      missing=$((missing + 1))
    elif [ "$dll" = ucrtbase.dll ] && windows_dll vcruntime140.dll && grep -qxF -- "$name" <<<"${exports[vcruntime140.dll]}"; then
      echo "$(basename "$module") imports $name from ucrtbase.dll instead of vcruntime140.dll" >&2
      missing=$((missing + 1))
    fi
  done <<<"$imports"
  unset refused
  echo "$(basename "$module") imports from: $dlls($missing imports not found)"
  if [ "$missing" -ne 0 ]; then
    status=1
  fi
  # A program checked here is a host of the library.
  case " ${programs[*]} " in
    *" $module "*)
      if [ "$from_shipped" -eq 0 ]; then
        echo "$(basename "$module") imports nothing from the shipped DLLs" >&2
        status=1
      fi
      ;;
  esac
done
exit $status

#!/usr/bin/env bash
# Checks that every name a Windows program imports from the library's DLLs is in that DLL's
# export table, so that the program loads:
#
#   check-imports.sh PROGRAM... -- DLL...
#
# The programs are hosts compiled against the public headers (the host test takes the
# address of every declaration they hold); the DLLs are gimage, gimage_support and
# gimage_platform. Imports from other DLLs (the system's, the compiler's run time) are not
# examined. Fails on a program that imports none of the DLLs, too.
set -euo pipefail
programs=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  programs+=("$1")
  shift
done
shift || true
[ ${#programs[@]} -gt 0 ] && [ $# -gt 0 ] || { echo "usage: check-imports.sh PROGRAM... -- DLL..." >&2; exit 2; }

readobj=llvm-readobj-14
declare -A exports
for dll in "$@"; do
  exports[$(basename "$dll")]=$("$readobj" --coff-exports "$dll" | sed -n 's/^ *Name: //p')
done

status=0
for program in "${programs[@]}"; do
  # "DLL<tab>name" for every import by name.
  imports=$("$readobj" --coff-imports "$program" | awk '
    /^Import \{/ { dll = "" }
    /^  Name: / { dll = $2 }
    /^  Symbol: / { sub(/^  Symbol: /, ""); sub(/ \([0-9]+\)$/, ""); print dll "\t" $0 }')
  checked=0
  unexported=0
  while IFS=$'\t' read -r dll name; do
    [ -n "${exports[$dll]+set}" ] || continue
    checked=$((checked + 1))
    if ! grep -qxF -- "$name" <<<"${exports[$dll]}"; then
      echo "$(basename "$program") imports $name from $dll, which does not export it" >&2
      unexported=$((unexported + 1))
    fi
  done <<<"$imports"
  echo "$(basename "$program"): $checked imports from the library's DLLs, $unexported not exported"
  if [ "$checked" -eq 0 ] || [ "$unexported" -ne 0 ]; then
    status=1
  fi
done
exit $status

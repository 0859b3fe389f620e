# Sourced by the recipes: checks that a header byte of a sample has the value that makes
# the sample the kind it is meant to be, so that another ImageMagick cannot quietly give a
# sample of another kind.
#
#   check FILE OFFSET EXPECTED WHAT
check() {
  local file=$1 offset=$2 expected=$3 what=$4 got
  got=$(od -An -tu1 -j"$offset" -N1 "$file" | tr -d ' ')
  if [ "$got" != "$expected" ]; then
    echo "$file: $what is $got, expected $expected" >&2
    exit 1
  fi
}

#!/usr/bin/env bash
# Checks that a shared library exports its public interface and nothing else:
# every symbol it defines in its dynamic symbol table (nm -D) must belong to a
# class or routine that the headers mark TLVN_API. Internal helpers and
# third-party code (libinih above all) and the standard library's templates
# instantiated inside it must not show.
#
#   check-exports.sh LIBRARY HEADER_DIR
set -euo pipefail
library="$1" headers="$2"

public=$( (grep -hoE 'class TLVN_API [A-Za-z_0-9]+' "$headers"/*.h | awk '{ print $3 }'
           grep -hoE '^TLVN_API [^(]*\(' "$headers"/*.h | sed -E 's/.*[ &*]([A-Za-z_0-9]+)\($/\1/') | sort -u)
[ -n "$public" ] || { echo "check-exports: no TLVN_API declarations in $headers" >&2; exit 1; }

leaks=$(nm -D --defined-only -C "$library" | cut -d' ' -f2- | awk -v public="$public" '
  BEGIN { n = split(public, list, "\n"); for (i = 1; i <= n; ++i) ok[list[i]] = 1 }
  {
    type = $1; name = substr($0, length(type) + 2)
    owner = name
    sub(/^((non-)?virtual thunk to |vtable for |typeinfo name for |typeinfo for |VTT for |guard variable for )/, "", owner)
    sub(/^(bcTellvane[A-Z0-9]+|MessageQueue)::/, "", owner)
    match(owner, /^[A-Za-z_][A-Za-z_0-9]*/)
    if (!(substr(owner, 1, RLENGTH) in ok)) print "  " type " " name
  }')
if [ -n "$leaks" ]; then
  echo "$library exports symbols outside its public interface:" >&2
  echo "$leaks" >&2
  exit 1
fi
echo "$library: $(nm -D --defined-only "$library" | wc -l) exported symbols, all public"

#!/usr/bin/env bash
# Installs the three builds of the library (as scripts/test.sh left them in
# their build folders) into one temporary prefix and uses each installed
# package as an application would:
#   - the file's SONAME names the build, and it exports nothing but its
#     public interface (scripts/check-exports.sh);
#   - every installed header compiles on its own, in a translation unit of
#     its own, against the installed package alone;
#   - examples/ builds out of the tree through find_package(Tellvane) and,
#     in a plain compiler line, through pkg-config;
#   - ucp_session runs a session against the UCP test centre, smpp_session
#     against the Net::SMPP centre of the tests;
#   - find_package refuses tlvnlib3 to GCC at configure time.
# It also checks that the UCP test centre builds without the tests.
#   TLVN_JOBS=n  at most n compilers at a time (default: all cores)
set -euo pipefail
cd "$(dirname "$0")/.."

jobs="${TLVN_JOBS:-$(nproc)}"

builds=(tlvnlib tlvnlib2 tlvnlib3)
declare -A folder=([tlvnlib]=build [tlvnlib2]=build-tlvnlib2 [tlvnlib3]=build-tlvnlib3)
declare -A compiler=([tlvnlib]=g++ [tlvnlib2]=clang++-14 [tlvnlib3]=clang++-14)

work=$(mktemp -d)
prefix="$work/prefix"
servers=()
cleanup() {
  for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Waits until FILE has a line matching PATTERN while PID runs; prints the line.
await_line() {
  local file="$1" pattern="$2" pid="$3"
  for _ in $(seq 100); do
    grep -m1 -E "$pattern" "$file" && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "no \"$pattern\" from the centre:" >&2
  cat "$file" >&2
  return 1
}

# Compiles each installed header of a build in a translation unit of its own,
# with nothing but the installed package on the include path: a header that
# needs one the package left out fails here. And every installed header
# declares part of the interface (TLVN_API) or is included by another one: a
# header that does neither is the library's own and must not be there.
check_headers() {
  local build="$1" header name stray=()
  local units="$work/headers-$build" includedir
  includedir=$(pkg-config --variable=includedir "$build")
  for header in "$includedir"/*.h; do
    name=$(basename "$header")
    grep -q "TLVN_API" "$header" || grep -qF "#include \"$name\"" "$includedir"/*.h || stray+=("$name")
  done
  [ ${#stray[@]} -eq 0 ] || { echo "$build: headers of the library's own installed: ${stray[*]}" >&2; return 1; }
  mkdir "$units"
  for header in "$includedir"/*.h; do
    name=$(basename "$header" .h)
    printf '#include "%s.h"\n' "$name" >"$units/$name.cpp"
  done
  # shellcheck disable=SC2046  # pkg-config's flags are words
  printf '%s\0' "$units"/*.cpp |
    xargs -0 -n1 -P "$jobs" "${compiler[$build]}" -std=c++20 -Wall -Wextra -Wpedantic -Werror -fsyntax-only \
      $(pkg-config --cflags "$build") ||
    { echo "$build: an installed header does not compile on its own" >&2; return 1; }
  echo "$build: $(find "$units" -name '*.cpp' | wc -l) installed headers compile on their own"
}

echo "== the UCP test centre without the tests"
cmake -S . -B "$work/no-tests" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTLVN_BUILD_TESTS=OFF -DTLVN_BUILD_BENCH=OFF -DTLVN_BUILD_DEMO=OFF >/dev/null
cmake --build "$work/no-tests" -j "$jobs" --target ucp_test_centre >/dev/null

"$work/no-tests/examples/ucp_test_centre" 0 >"$work/ucp_centre.log" 2>&1 &
servers+=($!)
ucp_port=$(await_line "$work/ucp_centre.log" "listening" "${servers[-1]}" | sed -E 's/.*:([0-9]+)$/\1/')

for build in "${builds[@]}"; do
  echo "== $build"
  cmake --install "${folder[$build]}" --prefix "$prefix" >/dev/null
  export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
  libdir=$(realpath "$(pkg-config --variable=libdir "$build")")
  library="$libdir/lib$build.so"
  # Read whole before matching: under pipefail a grep -q that stops early
  # fails the pipe when the writer meets the closed pipe.
  dynamic=$(readelf -d "$library")
  grep -q "Library soname: \[lib$build.so.0\]" <<<"$dynamic" ||
    { echo "$library: SONAME is not lib$build.so.0" >&2; exit 1; }
  scripts/check-exports.sh "$library" "$(pkg-config --variable=includedir "$build")"
  check_headers "$build"

  out="$work/examples-$build"
  cmake -S examples -B "$out" -G Ninja -DCMAKE_CXX_COMPILER="${compiler[$build]}" \
    -DCMAKE_PREFIX_PATH="$prefix" -DTELLVANE_BUILD="$build" >/dev/null
  cmake --build "$out" -j "$jobs" >/dev/null
  # shellcheck disable=SC2046  # pkg-config's flags are words
  "${compiler[$build]}" -std=c++20 -Wall -Wextra -o "$out/smpp_session_pc" examples/smpp_session.cpp \
    $(pkg-config --cflags --libs "$build") -Wl,-rpath,"$libdir"
  for program in "$out/ucp_session" "$out/smpp_session_pc"; do
    loaded=$(ldd "$program")
    grep -q "lib$build.so.0 => $libdir/" <<<"$loaded" ||
      { echo "$program does not load the installed $build" >&2; exit 1; }
  done

  "$out/ucp_session" 127.0.0.1 "$ucp_port"

  perl tests/smpp/smpp_centre.pl session >"$work/smpp_centre.log" 2>&1 &
  smpp_centre=$!
  servers+=("$smpp_centre")
  smpp_port=$(await_line "$work/smpp_centre.log" "^PORT " "$smpp_centre" | cut -d' ' -f2)
  "$out/smpp_session_pc" 127.0.0.1 "$smpp_port"
  wait "$smpp_centre" || { grep -v '^[CS]2[CS]' "$work/smpp_centre.log" >&2; exit 1; }
done

echo "== tlvnlib3 with g++"
# The package says at configure time that tlvnlib3 needs Clang with libc++,
# and names the build for GCC, instead of letting the compiler fail on
# -stdlib=libc++.
if cmake -S examples -B "$work/examples-tlvnlib3-g++" -G Ninja -DCMAKE_CXX_COMPILER=g++ \
  -DCMAKE_PREFIX_PATH="$prefix" -DTELLVANE_BUILD=tlvnlib3 >"$work/tlvnlib3-g++.log" 2>&1; then
  echo "examples/ configured with g++ and tlvnlib3" >&2
  exit 1
fi
said=$(tr -s ' \n' ' ' <"$work/tlvnlib3-g++.log")
for words in "tlvnlib3 needs Clang with libc++" "with GCC use tlvnlib (GCC with libstdc++)"; do
  if ! grep -qF "$words" <<<"$said"; then
    echo "configuring tlvnlib3 with g++ did not say \"$words\":" >&2
    cat "$work/tlvnlib3-g++.log" >&2
    exit 1
  fi
done
echo "refused at configure time, naming the build for GCC"

echo "== the three packages are installed, linkable and work"

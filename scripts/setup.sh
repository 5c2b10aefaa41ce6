#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build and test the project.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang-14 libclang-rt-14-dev
  libc++-14-dev libc++abi-14-dev libunwind-14-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libinih-dev
  tshark libnet-smpp-perl libsmpp34-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev xvfb xauth
)

missing=()
for p in "${packages[@]}"; do
  [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" = 'install ok installed' ] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

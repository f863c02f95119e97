#!/usr/bin/env bash
# Installs, on a Debian 12 machine as root, whatever the build, the tests and the lab need.
set -euo pipefail
pkgs=(build-essential cmake ninja-build pkg-config git
      liblog4cpp5-dev libjsoncpp-dev libtinyxml2-dev libzip-dev zlib1g-dev
      libgtest-dev libgmock-dev libbenchmark-dev
      clang libclang-rt-14-dev libreadline-dev
      iproute2 util-linux procps python3 edid-decode tcpdump
      socat)
missing=()
for p in "${pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

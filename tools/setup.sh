#!/usr/bin/env bash
# Installs, on a Debian 12 machine as root, whatever the build, the tests and the lab need. One package
# query tells what is installed, so a machine that has everything spends almost no time here.
set -euo pipefail
pkgs=(build-essential cmake ninja-build pkg-config git
      liblog4cpp5-dev libjsoncpp-dev libtinyxml2-dev libzip-dev zlib1g-dev
      libgtest-dev libgmock-dev libbenchmark-dev
      clang libclang-rt-14-dev libreadline-dev
      iproute2 util-linux procps python3 edid-decode tcpdump
      socat)
# Unknown packages make dpkg-query fail; they are simply not installed.
installed=" $(dpkg-query -W -f='${Package} ${Status}\n' "${pkgs[@]}" 2>/dev/null |
              awk '/ install ok installed$/ { printf "%s ", $1 }' || true)"
missing=()
for p in "${pkgs[@]}"; do
    [[ "$installed" == *" $p "* ]] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

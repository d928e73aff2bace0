#!/usr/bin/env bash
# Installs the Debian 12 packages Kavrel needs to build, run and test, when
# any is missing (apt-get update once, then apt-get install), as root or
# through sudo, then configures and builds into build/.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev zlib1g-dev libdeflate-dev libarchive-dev liblhasa-dev libsodium-dev libcurl4-openssl-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  7zip lhasa unar libarchive-tools jlha-utils zip
  python3 python3-pyftpdlib xvfb xauth fonts-ipafont-gothic openbox x11-utils trash-cli
  dosfstools mtools fusefat curl time desktop-file-utils dbus-daemon
  vsftpd openssh-server
  clang clang-14 libclang-rt-14-dev llvm-14
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  # The test servers (vsftpd, sshd) are started by the tests on loopback
  # ports of their own; their packages must not start system services
  # listening on every address, so service starts are refused while
  # installing (policy-rc.d), unless the machine already has such a policy.
  policy=/usr/sbin/policy-rc.d
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | "${sudo_cmd[@]}" tee "$policy" >/dev/null
    "${sudo_cmd[@]}" chmod 755 "$policy"
    trap '"${sudo_cmd[@]}" rm -f "$policy"' EXIT
  fi
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
  if [ "$(trap -p EXIT)" ]; then "${sudo_cmd[@]}" rm -f "$policy"; trap - EXIT; fi
fi

# libcurl from Debian's bookworm-backports suite: 12's own 7.88.1 cannot
# upload over FTPS in active mode (the default) and in passive mode only
# with TLS up to 1.2. Only libcurl's packages come from that suite.
curl_version=$(dpkg-query -W -f='${Version}' libcurl4-openssl-dev 2>/dev/null || true)
if ! dpkg --compare-versions "${curl_version:-0}" ge 8.14; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  backports=/etc/apt/sources.list.d/bookworm-backports.sources
  if ! grep -rqs 'bookworm-backports' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    # The suite comes from the same mirror the machine already uses for
    # bookworm itself (deb822 sources first, then the one-line form).
    mirror=$(awk 'BEGIN { RS = ""; FS = "\n" }
      { uri = ""; main = 0
        for (i = 1; i <= NF; i++) {
          if ($i ~ /^URIs:/) { split($i, w, " "); uri = w[2] }
          if ($i ~ /^Suites:/ && (" " $i " ") ~ / bookworm /) main = 1 }
        if (main && uri != "" && uri !~ /security/) { print uri; exit } }' \
      /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
    if [ -z "$mirror" ]; then
      mirror=$(awk '$1 == "deb" && $3 == "bookworm" && $2 !~ /security/ { print $2; exit }' \
        /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null || true)
    fi
    if [ -z "$mirror" ]; then
      echo "No Debian bookworm mirror found in the apt sources; cannot add bookworm-backports." >&2
      exit 1
    fi
    printf '%s\n' 'Types: deb' "URIs: $mirror" 'Suites: bookworm-backports' \
      'Components: main' 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' |
      "${sudo_cmd[@]}" tee "$backports" >/dev/null
  fi
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
    libcurl4/bookworm-backports libcurl4-openssl-dev/bookworm-backports curl/bookworm-backports
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"

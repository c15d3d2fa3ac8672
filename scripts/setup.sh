#!/usr/bin/env bash
# Installs every Debian package the project needs. Idempotent: when everything is
# already present it only checks and returns; `apt-get update` runs only when
# something is missing. Pass --bench to add the tools the whole-run benchmarks compare against.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libpcre2-dev libsqlite3-dev sqlite3 libcurl4-openssl-dev libssh2-1-dev libssl-dev zlib1g-dev
  qt6-base-dev qt6-svg-dev xvfb fonts-dejavu-core
  libsystemd-dev systemd dbus-daemon python3-dbus python3-gi
  python3 python3-pyftpdlib python3-openssl openssh-server openssh-client python3-aiosmtpd
  util-linux procps
)
case "${1:-}" in
  --bench) packages+=(rsync unison rclone time hyperfine curl) ;;
  --screens) packages+=(xdotool) ;;  # real mouse clicks for scripts/screenshots.sh
esac

# sshd (the SFTP test server) refuses to start as root without its privilege-separation
# folder, which the package's service would create at boot.
if [[ $(id -u) -eq 0 && ! -d /run/sshd ]]; then mkdir -p -m 0755 /run/sshd; fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]} == 0)); then
  exit 0
fi

SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
echo "setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
if [[ ! -d /run/sshd ]]; then $SUDO mkdir -p -m 0755 /run/sshd; fi

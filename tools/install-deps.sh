#!/usr/bin/env bash
# Installs the Debian 12 packages Quillmoor needs to build, run and test, skipping the ones
# already present. Needs root (or sudo). The window's captions are measured for Liberation Sans
# (fonts-liberation2, Arial's metrics); DejaVu Sans Mono is the hexdump's fixed-pitch face.
set -euo pipefail

packages=(
  g++ cmake make pkg-config
  libsqlite3-dev libpq-dev
  qt6-base-dev qt6-svg-dev libgl-dev
  libgtest-dev libgmock-dev
  clang libclang-rt-14-dev
  xvfb xauth
  fonts-dejavu-core fonts-liberation2
  python3
  postgresql
  dpkg-dev file lintian appstream man-db bash-completion xdotool x11-utils imagemagick
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

if ((${#missing[@]})); then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

#!/usr/bin/env bash
# Installs every build and test dependency from Debian's packages
# (clang and its runtime libraries serve the fuzz targets, scripts/fuzz.sh).
# Safe to run again: packages already present are left alone.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config
  libocct-foundation-dev libocct-modeling-data-dev libocct-modeling-algorithms-dev
  libocct-data-exchange-dev libtbb-dev
  libeigen3-dev libnanoflann-dev nlohmann-json3-dev
  libboost-program-options-dev libmeshoptimizer-dev libcgal-dev
  libgtest-dev
  qt6-base-dev libqt6opengl6-dev libgl-dev qt6-translations-l10n
  xvfb xauth libgl1-mesa-dri fonts-wqy-microhei fonts-noto-color-emoji
  clang libclang-rt-14-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

echo "Installing: ${missing[*]}" >&2
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq >&2
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2

#!/usr/bin/env bash
# Installs what building and testing inkweave needs, and only what is missing:
# the native toolchains (GCC and clang), GoogleTest, Google Benchmark, the
# image libraries (libpng, libjpeg-turbo, libtiff, Little CMS 2), CLI11,
# nlohmann-json, pkg-config (the install test builds a program with it), the
# i686 MinGW-w64 cross compilers and 32-bit wine. Safe to run again and again.
set -euo pipefail

# The Debian packages; dpkg tells which are present.
packages=(cmake ninja-build g++ clang libclang-rt-14-dev pkg-config googletest libgtest-dev libbenchmark-dev libpng-dev libjpeg62-turbo-dev libtiff-dev liblcms2-dev libcli11-dev nlohmann-json3-dev g++-mingw-w64-i686 libcups2-dev cups cups-client cups-filters ghostscript libpappl-dev cups-ipp-utils)
wine_packages=(wine wine32:i386)

installed() {
  [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]
}

missing=()
for pkg in "${packages[@]}"; do
  installed "$pkg" || missing+=("$pkg")
done
missing_wine=()
for pkg in "${wine_packages[@]}"; do
  installed "$pkg" || missing_wine+=("$pkg")
done
need_i386=0
if [ ${#missing_wine[@]} -gt 0 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  need_i386=1
fi

if [ ${#missing[@]} -eq 0 ] && [ ${#missing_wine[@]} -eq 0 ]; then
  echo "setup: every package is installed"
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "setup: missing packages: ${missing[*]} ${missing_wine[*]}; run as root to install them" >&2
  exit 1
fi
apt_get() {
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -y -q -o Dpkg::Use-Pty=0 "$@"
}

echo "setup: installing ${missing[*]} ${missing_wine[*]}"
apt_get update
if [ ${#missing[@]} -gt 0 ]; then
  apt_get install --no-install-recommends "${missing[@]}"
fi
if [ ${#missing_wine[@]} -gt 0 ]; then
  if [ "$need_i386" -eq 1 ]; then
    "${sudo[@]}" dpkg --add-architecture i386
    apt_get update
  fi
  # With its recommended packages, as wine is known to run the tests here.
  apt_get install "${missing_wine[@]}"
fi
echo "setup: done"

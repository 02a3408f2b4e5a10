#!/usr/bin/env bash
# Installs the Debian packages VOR needs to build, run and test, when any is missing.
set -euo pipefail
PKGS="build-essential cmake pkg-config libsdl2-dev libpng-dev zlib1g-dev libedit-dev libgtest-dev libgmock-dev libbenchmark-dev clang-format
      freedoom console-setup-linux xvfb xauth xdotool chocolate-doom dsda-doom zdbsp glbsp"
missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "Installing Debian packages:$missing"
# sudo clears the environment, so the front end is passed through env: a package that asks questions
# (keyboard-configuration, pulled in by console-setup-linux) must not wait for an answer in the hidden log.
APT="$SUDO env DEBIAN_FRONTEND=noninteractive apt-get"
log="$(mktemp)"
if ! { $APT update -q && $APT install -y -q $missing; } >"$log" 2>&1; then
  cat "$log"
  rm -f "$log"
  echo "Could not install:$missing" >&2
  exit 1
fi
rm -f "$log"

#!/usr/bin/env bash
# Installs every Debian package that building, running and testing hotboot needs.
# Idempotent; run as root on a fresh Debian 12 machine (or with sudo).
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  rapidjson-dev
  libcurl4-openssl-dev libssl-dev ca-certificates openssl
  libcpp-httplib-dev libbrotli-dev zlib1g-dev
  libzip-dev
  libmono-2.0-dev mono-mcs
  openjdk-17-jdk-headless
  clang-format clang-tidy
  clang libclang-rt-14-dev
  curl time bc hyperfine
  util-linux
  ccache
  tmux
  nginx
  # The window: SDL2 with its image and font libraries, fontconfig to find a CJK-capable font
  # (WenQuanYi Micro Hei: Chinese, Japanese and Korean in one small font), and a virtual X
  # server with an X event sender for the window's tests.
  libsdl2-dev libsdl2-ttf-dev libsdl2-image-dev libfontconfig-dev fonts-wqy-microhei
  xvfb xauth xdotool
)
# Sound: SDL2's audio device, the Ogg Vorbis and Opus decoders, and oggenc/opusenc for the tests'
# compressed clips.
packages+=(
  libsdl2-dev libvorbis-dev libopusfile-dev libasound2-dev
  vorbis-tools opus-tools
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all ${#packages[@]} packages are installed"
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "setup: run as root (or install sudo) to install: ${missing[*]}" >&2; exit 1; }
  sudo_cmd=(sudo)
fi

export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update
"${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
echo "setup: installed ${missing[*]}"

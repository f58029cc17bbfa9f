#!/bin/bash
# Installs every Debian package the build, the tests and the hosted test
# plug-ins need. Safe to run again: apt-get skips what is already there.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

APT_OPTS=(-o DPkg::Lock::Timeout=600 -o Acquire::Retries=3)
APT_INSTALL=($SUDO apt-get "${APT_OPTS[@]}" install -y --no-install-recommends)

WITH_I386="${SVI_I386:-1}"

if [ "$WITH_I386" = 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
fi

$SUDO apt-get "${APT_OPTS[@]}" update

# Toolchain, the framework and the free VST2 headers.
"${APT_INSTALL[@]}" build-essential cmake ninja-build pkg-config file ccache \
    juce-modules-source fst-dev \
    libasound2-dev libfreetype-dev libx11-dev libxrandr-dev libxinerama-dev \
    libxcursor-dev libxext-dev libgl-dev libpng-dev libjpeg-dev zlib1g-dev \
    libxtst-dev libxi-dev libgtest-dev libgmock-dev libbenchmark-dev

# The JACK headers the framework's JACK device type is built with (it loads
# the library at run time), and the JACK server the end-to-end tests run the
# program on, with its dummy back end.
"${APT_INSTALL[@]}" libjack-jackd2-dev jackd2

# The icon font built into the program.
"${APT_INSTALL[@]}" fonts-material-design-icons-iconfont

# Display, screenshots and the real plug-ins the integration tests host.
"${APT_INSTALL[@]}" xvfb xauth xdotool imagemagick xcompmgr \
    zam-plugins dpf-plugins-vst amsynth

# A window manager for the scenarios that run the program under one.
"${APT_INSTALL[@]}" openbox

# A Wayland session without a screen (weston's headless back end) with its
# Xwayland, for the pointer-control test as on a Wayland desktop.
"${APT_INSTALL[@]}" weston xwayland

# Independent readers the recording tests check our WAV and MIDI files with.
"${APT_INSTALL[@]}" sox midicsv

# The fuzz targets: clang and its libFuzzer runtime (same version).
"${APT_INSTALL[@]}" clang-14 libclang-rt-14-dev

# The 32-bit standalone: multilib compiler, i386 libraries, and qemu to run
# it (the kernel here cannot execute 32-bit programs natively).
if [ "$WITH_I386" = 1 ]; then
    "${APT_INSTALL[@]}" g++-multilib qemu-user \
        libasound2-dev:i386 libfreetype-dev:i386 libx11-dev:i386 libxext-dev:i386 \
        libxrandr-dev:i386 libxinerama-dev:i386 libxcursor-dev:i386 libgl-dev:i386 \
        libpng-dev:i386 libjpeg-dev:i386 zlib1g-dev:i386 libxtst-dev:i386 \
        libxi-dev:i386 libgtest-dev:i386
fi

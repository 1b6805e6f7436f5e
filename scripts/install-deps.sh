#!/usr/bin/env bash
# Installs the Debian packages a command needs, when any is missing.
#   install-deps.sh           what building the plug-in and brs-host and the demo need
#   install-deps.sh --bench   that, and Google Benchmark
#   install-deps.sh --tests   that, and what the tests add (GoogleTest, the checkers, Xvfb, the
#                             real hosts)
set -euo pipefail

build_packages=(
    build-essential cmake pkg-config git
    libcairo2-dev libfontconfig-dev fonts-dejavu-core libx11-dev libxtst-dev libsndfile1-dev
    sox
)
bench_packages=(
    libbenchmark-dev
)
test_packages=(
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    clang-format clang-tidy
    xvfb xauth xdotool x11-utils imagemagick
    python3 python3-numpy
    ardour jackd2
    qtractor muse
    g++-i686-linux-gnu qemu-user
)

packages=("${build_packages[@]}")
case "${1:-}" in
"") ;;
--bench) packages+=("${bench_packages[@]}") ;;
--tests) packages+=("${test_packages[@]}") ;;
*)
    echo "usage: $0 [--bench | --tests]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}" >&2
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
# jackd2 asks about real-time priority; answer for it.
echo "jackd2 jackd/tweak_rt_limits boolean false" | $sudo debconf-set-selections 2>/dev/null || true
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"

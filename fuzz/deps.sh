#!/usr/bin/env bash
# The compiler the harnesses need: Debian's clang with libFuzzer, at least version 16 (the first
# whose C++20 support lets libstdc++ 12 offer std::expected). Installs clang-16 when no suitable
# one is present. The last line printed is the version to use.
set -euo pipefail

found=""
for v in 19 18 17 16; do
  if command -v "clang++-$v" >/dev/null 2>&1 &&
     ls /usr/lib/llvm-$v/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
    found=$v
    break
  fi
done
if [ -z "$found" ]; then
  echo "Installing clang-16 and its libFuzzer runtime for the fuzz harnesses"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends clang-16 libclang-rt-16-dev
  found=16
fi
echo "$found"

#!/bin/sh
# Builds a Release labelcmd in build-release/ for the bench scripts and prints
# its path, relative to the top of the repository.
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DLABELCMD_TESTS=OFF >/dev/null
cmake --build build-release --target labelcmd >/dev/null
echo build-release/labelcmd

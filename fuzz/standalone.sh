#!/bin/sh
# Builds every harness here with g++ and AddressSanitizer + UndefinedBehaviorSanitizer around
# standalone_driver.cpp, and runs each over its seed corpus plus RUNS random mutations.
#   fuzz/standalone.sh [RUNS] [harness-name ...]
set -eu
cd "$(dirname "$0")/.."
RUNS=${1:-5000}
[ $# -gt 0 ] && shift
OUT=${FUZZ_BUILD_DIR:-build/fuzz-standalone}
mkdir -p "$OUT/obj"
FLAGS="-std=c++23 -g -O1 -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
INCLUDES="-Iengine/src $(pkg-config --cflags libxml-2.0)"
LIBS="-lpugixml $(pkg-config --libs libxml-2.0) -lfmt -lboost_json"
OBJS=""
# Objects are rebuilt when their source or any reader header is newer.
newest_header=$(ls -t engine/src/statements/*.hpp engine/src/trading_history/*.hpp | head -n 1)
for src in engine/src/statements/*.cpp engine/src/trading_history/*.cpp; do
    obj="$OUT/obj/$(echo "$src" | tr '/' '_').o"
    if [ ! -f "$obj" ] || [ "$src" -nt "$obj" ] || [ "$newest_header" -nt "$obj" ]; then
        g++ $FLAGS $INCLUDES -c "$src" -o "$obj"
    fi
    OBJS="$OBJS $obj"
done
g++ $FLAGS -c fuzz/standalone_driver.cpp -o "$OUT/obj/driver.o"
names=${*:-$(ls fuzz/*_fuzz.cpp | sed 's|fuzz/||; s|_fuzz.cpp||')}
for name in $names; do
    g++ $FLAGS $INCLUDES "fuzz/${name}_fuzz.cpp" "$OUT/obj/driver.o" $OBJS $LIBS -o "$OUT/$name"
    printf '%s: ' "$name"
    (cd "$OUT" && ./"$name" -runs="$RUNS" "$OLDPWD/fuzz/corpus/$name")
done

#!/usr/bin/env bash
# Builds the Debian package from an already built tree, unpacks it into a
# scratch root and checks the installed tree as a user and another program
# would meet it.
#
#   package_test.sh BUILD_DIR CONSUMER_SOURCE_DIR [EXTRA_C_FLAGS]
set -euo pipefail
build=$1
consumer=$2
extra_flags=${3:-}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
fail() { echo "FAIL: $*" >&2; exit 1; }

# The package, with the dependencies dpkg-shlibdeps found in the binaries.
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/pkg" > "$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack"; }
deb=$(ls "$work"/pkg/tarvik_*.deb)
dpkg-deb --field "$deb" Package Version Maintainer Section Depends Description > "$work/control"
for field in 'Package: tarvik' 'Section: hamradio' 'Depends: .*libc6' 'Depends: .*libportaudio2' \
             'Depends: .*libstdc\+\+6' 'Maintainer: .+<.+@.+>' 'Description: Morse code'; do
  grep -Eq "^$field" "$work/control" || { cat "$work/control" >&2; fail "control field $field"; }
done
# Errors fail the test; warnings are shown for the log.
lintian_rc=0
lintian --fail-on error "$deb" > "$work/lintian.log" 2>&1 || lintian_rc=$?
grep -v "running with root privileges" "$work/lintian.log" >&2 || true
[ "$lintian_rc" -eq 0 ] || fail "lintian found errors"
dpkg -x "$deb" "$root"

# Every file where a Debian program keeps it.
for path in usr/bin/dahrx usr/bin/dahtx usr/include/dahdit.h \
            usr/share/bash-completion/completions/dahrx usr/share/bash-completion/completions/dahtx \
            usr/share/man/man1/dahrx.1.gz usr/share/man/man1/dahtx.1.gz \
            usr/share/doc/tarvik/copyright usr/share/doc/tarvik/changelog.gz \
            usr/share/doc/tarvik/examples/qso.wav usr/share/doc/tarvik/examples/qso.txt; do
  [ -e "$root/$path" ] || fail "missing /$path"
done
lib=$(find "$root/usr/lib" -name libdahdit.a)
[ -n "$lib" ] || fail "missing libdahdit.a"

for program in dahrx dahtx; do
  "$root/usr/bin/$program" --version | grep -Eq "^$program 0\.1\.0 \(dahdit [^)]+\)$" ||
    fail "$program --version"
  # The completion registers itself for the program's name.
  bash -c "source '$root/usr/share/bash-completion/completions/$program' && complete -p $program" \
    > /dev/null || fail "completion of $program"
done

# The installed decoder copies the installed example.
"$root/usr/bin/dahrx" --file "$root/usr/share/doc/tarvik/examples/qso.wav" 2> /dev/null > "$work/qso.out"
grep -q "DL2ABC" "$work/qso.out" || fail "example decoded as: $(cat "$work/qso.out")"

# Manual pages render without a warning from groff.
for page in "$root"/usr/share/man/man1/*.1.gz; do
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 > "$work/page.txt")
  [ -z "$warnings" ] || fail "$page: $warnings"
  grep -q "^EXIT STATUS" "$work/page.txt" || fail "$page has no EXIT STATUS section"
done

if [ -e "$root/usr/bin/tarvik" ]; then
  [ -e "$root/usr/share/man/man1/tarvik.1.gz" ] || fail "missing tarvik.1.gz"
  ! ldd "$root/usr/bin/tarvik" | grep -q "not found" || fail "tarvik has unresolved libraries"
  desktop=$root/usr/share/applications/org.velmara.tarvik.desktop
  desktop-file-validate "$desktop" || fail "desktop entry"
  icon=$(sed -n 's/^Icon=//p' "$desktop")
  [ -e "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "icon $icon"
  appstreamcli validate --no-net "$root/usr/share/metainfo/org.velmara.tarvik.metainfo.xml" > "$work/as.log" ||
    { cat "$work/as.log" >&2; fail "AppStream metadata"; }
fi

# Another program, linked against the installed library: through pkg-config
# and through find_package. Each encodes a word and decodes it again.
pcdir=$(dirname "$(find "$root/usr/lib" -name dahdit.pc)")
read -r -a pkg_flags <<< "$(PKG_CONFIG_PATH=$pcdir pkg-config --cflags --libs dahdit)"
read -r -a flags <<< "$extra_flags"
cc -std=c11 -Wall -Wextra -Werror "${flags[@]}" "$consumer/consumer.c" "${pkg_flags[@]}" -o "$work/consumer_pc"
[ "$("$work/consumer_pc")" = PARIS ] || fail "pkg-config consumer decoded $("$work/consumer_pc" || true)"

cmake -S "$consumer" -B "$work/consumer_build" -DCMAKE_PREFIX_PATH="$root/usr" \
  -DCMAKE_C_FLAGS="-Wall -Wextra -Werror $extra_flags" -DCMAKE_EXE_LINKER_FLAGS="$extra_flags" \
  > "$work/consumer.log" 2>&1 || { cat "$work/consumer.log" >&2; fail "consumer configure"; }
cmake --build "$work/consumer_build" >> "$work/consumer.log" 2>&1 ||
  { cat "$work/consumer.log" >&2; fail "consumer build"; }
grep -q "$root" "$work/consumer_build/CMakeCache.txt" || fail "find_package did not use the unpacked tree"
[ "$("$work/consumer_build/consumer")" = PARIS ] || fail "find_package consumer"
echo "package $(basename "$deb") checked"

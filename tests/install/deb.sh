#!/usr/bin/env bash
# deb.sh BUILD EXAMPLE: makes the Debian package of BUILD with cpack in a fresh folder and
# checks that it declares the libraries its binaries need, that apt can install it with what
# it declares, that it holds everything an install puts in place, and that its contents,
# unpacked, run and build EXAMPLE (the smfkit page's program). Exit status 77 (a skip) where
# the Debian tools that take are missing. In a cross build the package is for the machine
# built for, and its programs run through $EMULATOR (QEMU).
set -euo pipefail
build=$1 example=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/countcheck.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "deb: $*" >&2; exit 1; }

# cpack -G DEB finds the binaries with file and their libraries with dpkg-shlibdeps.
for tool in "${CPACK:-cpack}" dpkg-deb dpkg-shlibdeps file; do
  command -v "$tool" >/dev/null ||
    { echo "deb: skipped: $tool is not installed (scripts/install-deps --test brings it)"; exit 77; }
done

"${CPACK:-cpack}" --config "$build/CPackConfig.cmake" -G DEB -B "$tmp" >"$tmp/log" 2>&1 ||
  { cat "$tmp/log" >&2; fail "cpack failed"; }
deb=$(ls "$tmp"/*.deb)

# DEB_ARCH, where given, is the machine the package is for.
arch=$(dpkg-deb -f "$deb" Architecture)
[ "$arch" = "${DEB_ARCH:-$arch}" ] || fail "Architecture: $arch, not $DEB_ARCH"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6 libsdl2 libpng16 libasound2 libx11 libjack libchafa libfluidsynth3; do
  [[ $depends == *"$lib"* ]] || fail "Depends names no $lib: $depends"
done
[[ $(dpkg-deb -f "$deb" Recommends) == *fluid-soundfont-gm* ]] ||
  fail "Recommends names no GM soundfont: $(dpkg-deb -f "$deb" Recommends)"
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "no Maintainer"

# The names in Depends are packages apt knows, at versions it has: it would install this
# package with them (a simulation changes nothing).
if command -v apt-get >/dev/null; then
  apt-get install --simulate -q "$deb" >"$tmp/apt.log" 2>&1 ||
    { cat "$tmp/apt.log" >&2; fail "apt-get cannot install the package with its Depends"; }
  grep -qE '^Inst keyrelay(:[a-z0-9]+)? ' "$tmp/apt.log" || { cat "$tmp/apt.log" >&2; fail "apt-get would not install it"; }
else
  echo "deb: apt-get is not there: the Depends were not resolved"
fi

files=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for f in bin/keyrelay bin/smfdump bin/smfremap share/man/man1/keyrelay.1.gz \
    share/man/man1/smfdump.1.gz share/man/man1/smfremap.1.gz include/smfkit/smfkit.h \
    lib/libsmfkit.a lib/pkgconfig/smfkit.pc share/keyrelay/demo.mid; do
  grep -qx "\./usr/$f" <<<"$files" || fail "no /usr/$f in the package"
done
# The manual pages compressed, as Debian's policy asks, and nothing of them left plain.
grep -q '^\./usr/share/man/man1/.*\.1$' <<<"$files" && fail "a manual page is not compressed"
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/man/man1/keyrelay.1.gz | gzip -dc |
  grep -q '^\.TH KEYRELAY 1' || fail "keyrelay.1.gz is not the manual page"
# The MIDI box's unit where Debian 12 keeps units, and its defaults, which an upgrade keeps.
for f in lib/systemd/system/keyrelay@.service etc/default/keyrelay; do
  grep -qx "\./$f" <<<"$files" || fail "no /$f in the package"
done
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles | grep -qx /etc/default/keyrelay ||
  fail "/etc/default/keyrelay is no conffile"
# The maintainer scripts that tell systemd of the unit as it comes and goes: there, executable,
# sound shell, each reloading systemd where it runs.
mkdir "$tmp/control"
dpkg-deb -e "$deb" "$tmp/control"
for script in postinst prerm postrm; do
  [ -x "$tmp/control/$script" ] || fail "no executable $script in the package"
  sh -n "$tmp/control/$script" || fail "$script is no sound shell"
done
for script in postinst postrm; do
  grep -q 'systemctl --system daemon-reload' "$tmp/control/$script" ||
    fail "$script does not reload systemd"
done
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./lib/systemd/system/keyrelay@.service |
  grep -q '^ExecStart=/usr/bin/keyrelay ' || fail "the unit does not run /usr/bin/keyrelay"
# The package's smfkit.pc points at where dpkg puts the files, not at cpack's staging folder.
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/lib/pkgconfig/smfkit.pc | grep -qx 'prefix=/usr' ||
  fail "smfkit.pc has another prefix than /usr"

# What the package holds, unpacked where dpkg would put it under a root of its own, runs.
root=$tmp/root
dpkg-deb -x "$deb" "$root"
usr=$root/usr
# wrap NAME BINARY: $run/NAME runs BINARY, through the emulator where there is one.
run=$tmp/run
mkdir "$run"
wrap() {
  printf '#!/bin/sh\nexec %s "%s" "$@"\n' "${EMULATOR-}" "$2" >"$run/$1"
  chmod +x "$run/$1"
}
for p in keyrelay smfdump smfremap; do wrap "$p" "$usr/bin/$p"; done
status=0
version=$("$run/keyrelay" -v) || status=$?
[ "$status" -eq 1 ] || fail "keyrelay -v exited with $status, not 1"
[[ $version == "keyrelay by "* ]] || fail "keyrelay -v printed: $version"
"$run/smfdump" --help | grep -q '^Usage: smfdump' || fail "smfdump --help"
"$run/smfremap" --help | grep -q '^Usage: smfremap' || fail "smfremap --help"
# Its smfkit (stripped as the package is) builds the example, with the prefix moved to the
# unpacked tree.
# shellcheck disable=SC2046,SC2086  # the flags are lists of words
"${CXX:-c++}" -std=c++20 -Wall -Wextra -Werror ${CXXFLAGS-} "$example" -o "$tmp/countnotes" \
  $(PKG_CONFIG_PATH=$usr/lib/pkgconfig pkg-config --define-variable=prefix="$usr" \
    --cflags --libs smfkit) || fail "the example does not build against the package's smfkit"
wrap countnotes "$tmp/countnotes"
checkcounts "$run/smfdump" "$run/countnotes" "$usr/share/keyrelay/demo.mid" ||
  fail "the example built against the package's smfkit"

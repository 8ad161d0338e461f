#!/usr/bin/env bash
# Installed as a user installs it: `cmake --install` into a fresh prefix puts
# every file in its place; the installed tarvek, run from an empty folder
# with an empty configuration home, makes the user's folder, runs and shows
# the help page from it; the desktop entry validates, both man pages render
# without a warning; the icons are the SVG at every size; the .deb that CPack
# makes holds the same files, the version of its changelog, and its Depends
# name the libraries the build links.
#   install_e2e.sh BUILD_DIR
set -uo pipefail
build=$1
work=$(mktemp -d /tmp/tarvek-install-e2e.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

icon_sizes="16 32 48 64 128 256"
expected="bin/tarvek
bin/tvk-setup
share/applications/tarvek.desktop
share/doc/tarvek/README.md
share/doc/tarvek/changelog.Debian.gz
share/doc/tarvek/copyright
$(for size in $icon_sizes; do echo "share/icons/hicolor/${size}x$size/apps/tarvek.png"; done)
share/icons/hicolor/scalable/apps/tarvek.svg
share/lintian/overrides/tarvek
share/man/man1/tarvek.1.gz
share/man/man1/tvk-setup.1.gz
share/tarvek/CONFIG.TVK
share/tarvek/hlp_eng.dat
share/tarvek/hlp_ita.dat"

# ---- cmake --install
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || fail "cmake --install: $(tail -3 "$work/install.log")"
installed=$(cd "$prefix" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$installed" = "$(echo "$expected" | LC_ALL=C sort)" ] || fail "installed files differ:
$installed"

# The icons are PNGs of their sizes (width and height at bytes 16..23), each
# the installed SVG as rsvg-convert renders it at that size.
svg=$prefix/share/icons/hicolor/scalable/apps/tarvek.svg
for size in $icon_sizes; do
  png=$prefix/share/icons/hicolor/${size}x${size}/apps/tarvek.png
  read -r a b c d e f g h < <(od -An -tu1 -j16 -N8 "$png")
  width=$(((a << 24) | (b << 16) | (c << 8) | d)) height=$(((e << 24) | (f << 16) | (g << 8) | h))
  [ "$width $height" = "$size $size" ] || fail "icon $size is ${width}x$height"
  rsvg-convert -w "$size" -h "$size" "$svg" -o "$work/icon$size.png" || fail "rsvg-convert $size"
  differ=$(compare -metric AE "$png" "$work/icon$size.png" null: 2>&1)
  [ "$differ" = "0" ] || fail "icon $size is not the SVG at $size pixels ($differ pixels differ): run scripts/make_icon.sh"
done

# ---- the installed analyser from an empty folder, empty configuration home
mkdir -p "$work/empty" "$work/config"
cd "$work/empty"
XDG_CONFIG_HOME=$work/config "$prefix/bin/tarvek" --headless --line silence --mic silence \
  --keys "@3 shot:main.png H @3 shot:help.png" >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 0 ] || fail "installed tarvek ended with $status: $(cat "$work/err")"
head -1 "$work/out" | grep -q '^Tarvek V1.22' || fail "no banner"
user=$work/config/tarvek
[ "$(cat "$work/err")" = "tarvek: made $user (CONFIG.TVK, hlp_eng.dat, hlp_ita.dat, tarvek.conf) for the emulated card at 220,5,1" ] ||
  fail "unexpected standard error: $(cat "$work/err")"
for f in CONFIG.TVK hlp_eng.dat hlp_ita.dat; do
  cmp -s "$user/$f" "$prefix/share/tarvek/$f" || fail "$f in the user's folder differs from share/tarvek's"
done
[ -s "$user/tarvek.conf" ] || fail "no tarvek.conf"
[ -z "$(ls "$work/empty" | grep -v '\.png$')" ] || fail "files left in the working folder: $(ls "$work/empty")"
cmp -s main.png help.png && fail "the help key showed nothing"
# The page shown is the installed one: the same picture as with --dir share/tarvek.
mkdir "$work/ref" && cd "$work/ref"
XDG_CONFIG_HOME=$work/config-ref "$prefix/bin/tarvek" --headless --dir "$prefix/share/tarvek" \
  --line silence --mic silence --keys "@3 H @3 shot:help.png" >/dev/null 2>&1 || fail "reference run"
cmp -s help.png "$work/empty/help.png" || fail "the help page differs from the installed one"

# tvk-setup on the PATH writes where the installed tarvek reads.
cd "$work/empty"
PATH=$prefix/bin:$PATH XDG_CONFIG_HOME=$work/config tvk-setup --lang it >"$work/setup" 2>&1 || fail "tvk-setup: $(cat "$work/setup")"
grep -q "^tvk-setup: wrote $user/CONFIG.TVK: port 220, IRQ 5, DMA 1, 22222 Hz (time constant 211), Italian$" "$work/setup" ||
  fail "tvk-setup said: $(cat "$work/setup")"

# ---- the desktop entry and the man pages
desktop-file-validate "$prefix/share/applications/tarvek.desktop" || fail "desktop-file-validate"
grep -qx 'Exec=tarvek --message-box' "$prefix/share/applications/tarvek.desktop" || fail "Exec line"
grep -qx 'Categories=AudioVideo;Audio;' "$prefix/share/applications/tarvek.desktop" || fail "Categories"
for page in tarvek tvk-setup; do
  warnings=$(MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/$page.1.gz" 2>&1 >"$work/$page.txt")
  [ -z "$warnings" ] || fail "man $page: $warnings"
  grep -q "EXIT STATUS" "$work/$page.txt" || fail "man $page has no EXIT STATUS"
done
for section in KEYS FILES OPTIONS; do
  grep -q "^$section" "$work/tarvek.txt" || fail "man tarvek has no $section"
done

# The changelog names the version the package has (Debian's revision added).
zcat "$prefix/share/doc/tarvek/changelog.Debian.gz" >"$work/changelog"
changelog_version=$(dpkg-parsechangelog -l "$work/changelog" -S Version) || fail "dpkg-parsechangelog"

# ---- the .deb
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1 || fail "cpack: $(tail -5 "$work/cpack.log")"
deb=$(ls "$work"/pkg/tarvek_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || fail "no .deb"
dpkg-deb -x "$deb" "$work/deb" || fail "dpkg-deb -x"
unpacked=$(cd "$work/deb/usr" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$unpacked" = "$(echo "$expected" | LC_ALL=C sort)" ] || fail ".deb files differ:
$unpacked"
[ "$(dpkg-deb -f "$deb" Version)" = "$changelog_version" ] ||
  fail "the .deb is version $(dpkg-deb -f "$deb" Version), its changelog's newest entry $changelog_version"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libsdl2-2.0-0 libsndfile1 libsamplerate0 libpng16-16; do
  echo "$depends" | grep -q "\b$lib\b" || fail "Depends lacks $lib: $depends"
done
echo "PASS ($(basename "$deb"): Depends: $depends)"

#!/bin/bash
# The Debian package end to end, on this machine: builds it with cpack from
# the build folder, checks it with lintian and desktop-file-validate,
# installs it with dpkg, converts examples/ with /usr/bin/tabulon as an
# unprivileged user from a folder the package does not own, renders the
# manual page, removes the package and checks that none of its files is left.
#
#   packaging/deb_test.sh BUILD_DIR
#
# It changes the system, so it runs only as root with CI=true or
# TABULON_DEB_TEST=1 set, and never when a package named tabulon is already
# installed; otherwise it exits with 77 (skipped). lintian's output, the
# desktop entry and the rendered manual page are left in BUILD_DIR/deb-test/.
set -euo pipefail

BUILD="$(realpath "$1")"
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
OUT="$BUILD/deb-test"

skip() { echo "deb_test: SKIP: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "not root"
[ "${CI:-}" = true ] || [ "${TABULON_DEB_TEST:-}" = 1 ] || skip "set CI=true or TABULON_DEB_TEST=1 to install the package on this machine"
if dpkg-query -W -f='${Status}' tabulon 2>/dev/null | grep -q installed; then
  skip "a package named tabulon is already installed"
fi
for tool in cpack dpkg lintian desktop-file-validate man setpriv; do
  command -v "$tool" >/dev/null || skip "$tool not found (scripts/install-deps installs it)"
done

WORK="$(mktemp -d)"
INSTALLED=""
cleanup() {
  [ -n "$INSTALLED" ] && dpkg --purge tabulon >/dev/null 2>&1 || true
  rm -rf "$WORK"
}
trap cleanup EXIT

# True when dpkg is told not to install path (path-exclude in dpkg.cfg, as
# container images do for manual pages and documentation); the last
# matching path-exclude or path-include wins, as in dpkg.
excluded() {
  local verdict=1 kind pattern
  while read -r kind pattern; do
    # shellcheck disable=SC2053  # the pattern is a glob
    if [[ $1 == $pattern ]]; then
      [ "$kind" = path-exclude ] && verdict=0 || verdict=1
    fi
  done < <(cat /etc/dpkg/dpkg.cfg /etc/dpkg/dpkg.cfg.d/* 2>/dev/null \
           | sed -n 's/^\(path-exclude\|path-include\)[= ]*\(.*\)$/\1 \2/p')
  return $verdict
}

failures=0
pass() { echo "deb_test: ok   $*"; }
fail() { echo "deb_test: FAIL $*"; failures=$((failures + 1)); }

rm -rf "$OUT" && mkdir -p "$OUT"
(cd "$BUILD" && cpack -G DEB -B "$WORK/pkg" >"$OUT/cpack.log" 2>&1) || { cat "$OUT/cpack.log"; exit 1; }
DEB="$(ls "$WORK"/pkg/tabulon_*.deb)"
pass "built $(basename "$DEB")"

# lintian: no error; the rest is shown.
lintian --display-info "$DEB" >"$OUT/lintian.txt" 2>&1 || true
if grep -q '^E:' "$OUT/lintian.txt"; then
  fail "lintian reports errors"
else
  pass "lintian: no error, $(grep -c '^W:' "$OUT/lintian.txt" || true) warnings, $(grep -c '^I:' "$OUT/lintian.txt" || true) notes"
fi
grep '^[EWI]:' "$OUT/lintian.txt" || true

dpkg-deb -c "$DEB" | awk '{print $6}' | sed 's|^\./|/|' >"$WORK/contents"
dpkg -i "$DEB" >"$OUT/dpkg-install.log" 2>&1 || { cat "$OUT/dpkg-install.log"; exit 1; }
INSTALLED=yes
pass "installed"

version="$(/usr/bin/tabulon --version)"
[ "$version" = "Tabulon 20.08.11" ] && pass "/usr/bin/tabulon --version: $version" \
  || fail "/usr/bin/tabulon --version: $version"

cp /usr/share/applications/tabulon.desktop "$OUT/tabulon.desktop"
if desktop-file-validate /usr/share/applications/tabulon.desktop >"$WORK/validate" 2>&1 \
   && [ ! -s "$WORK/validate" ]; then
  pass "desktop-file-validate: clean"
else
  fail "desktop-file-validate"; cat "$WORK/validate"
fi
while read -r f; do
  case "$f" in */|"") continue ;; esac
  if excluded "$f"; then
    echo "deb_test: note: dpkg is set not to install $f"
  elif [ ! -e "$f" ]; then
    fail "missing $f"
  fi
done <"$WORK/contents"

# The manual page as man shows it; from the package itself where dpkg is set
# not to install manual pages.
MANPAGE=/usr/share/man/man1/tabulon.1.gz
if excluded "$MANPAGE"; then
  dpkg-deb -x "$DEB" "$WORK/unpacked"
  MANPAGE="$WORK/unpacked$MANPAGE"
fi
MANWIDTH=80 MANPAGER=cat man -l "$MANPAGE" 2>"$WORK/man.err" | col -bx >"$OUT/man.txt" || true
if grep -q '^SYNOPSIS' "$OUT/man.txt" && grep -q 'keep-going' "$OUT/man.txt" && [ ! -s "$WORK/man.err" ]; then
  pass "man tabulon renders ($(wc -l <"$OUT/man.txt") lines)"
else
  fail "man tabulon"; cat "$WORK/man.err"
fi
if ! excluded /usr/share/man/man1/tabulon-window.1.gz; then
  MANPAGER=cat man tabulon-window 2>/dev/null | grep -q 'tabulon-window' \
    && pass "man tabulon-window finds the page" || fail "man tabulon-window"
fi

# An unprivileged user with a home of its own, in a folder of its own.
USER_HOME="$WORK/home"
mkdir -p "$USER_HOME" "$WORK/job"
cp -R "$ROOT/examples" "$WORK/job/examples"
rm -f "$WORK/job/examples/"*.py
chown -R nobody:nogroup "$USER_HOME" "$WORK/job"
chmod 755 "$WORK"
as_user() {
  (cd "$WORK/job" && setpriv --reuid=nobody --regid=nogroup --clear-groups \
     env -i PATH=/usr/bin:/bin HOME="$USER_HOME" TZ=UTC LANG=C.UTF-8 "$@")
}
if as_user tabulon examples >"$WORK/run.out" 2>"$WORK/run.err" \
   && [ "$(cat "$WORK/run.out")" = "Done! - zz_examples" ] && [ ! -s "$WORK/run.err" ]; then
  pass "nobody converted examples/: $(find "$WORK/job/zz_examples" -type f | wc -l) sheet files"
else
  fail "nobody's conversion: $(cat "$WORK/run.out" "$WORK/run.err")"
fi
mkdir -p "$WORK/ref" && cp -R "$ROOT/examples" "$WORK/ref/examples" && rm -f "$WORK/ref/examples/"*.py
(cd "$WORK/ref" && TZ=UTC "$BUILD/tabulon" --width 10 examples >/dev/null)
diff -r "$WORK/ref/zz_examples" "$WORK/job/zz_examples" >"$WORK/diff" \
  && pass "sheet files identical to the build tree's" || { fail "sheet files differ"; head "$WORK/diff"; }
[ -f "$USER_HOME/.config/tabulon/xlsx-to-txt-config.txt" ] \
  && pass "configuration in ~/.config/tabulon/" || fail "no configuration in ~/.config/tabulon/"
[ ! -e /usr/bin/xlsx-to-txt-config.txt ] || fail "a configuration file was written into /usr/bin"
if as_user tabulon --width 3 examples/Sales.xlsx >/dev/null 2>&1 \
   && head -n1 "$WORK/job/examples/zz_Sales/Summary.txt" | grep -qx '+---+---+---+---+---+'; then
  pass "--width 3 on the installed program"
else
  fail "--width 3 on the installed program"
fi

dpkg --purge tabulon >"$OUT/dpkg-purge.log" 2>&1 || { cat "$OUT/dpkg-purge.log"; exit 1; }
INSTALLED=""
left=""
while read -r path; do
  [ -z "$path" ] && continue
  case "$path" in */) [ -d "$path" ] && continue ;; esac  # shared folders stay
  [ -e "$path" ] && left="$left $path"
done <"$WORK/contents"
for dir in /usr/share/doc/tabulon; do [ -e "$dir" ] && left="$left $dir"; done
[ -z "$left" ] && pass "removed: no file left" || fail "left after removal:$left"
[ ! -e /usr/bin/tabulon ] || fail "/usr/bin/tabulon is still there"

if [ "$failures" -ne 0 ]; then
  echo "deb_test: $failures check(s) failed"
  exit 1
fi
echo "deb_test: all checks passed"

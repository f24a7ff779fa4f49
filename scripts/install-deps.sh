#!/usr/bin/env bash
# The one list of Debian packages the project needs, in two parts: `run` what builds and runs the
# client, `test` (the default) also what the tests need. Idempotent; sudo only when not root.
set -euo pipefail

# What builds and runs the client; `run` installs only this part.
PACKAGES=(
  # toolchain (the build generates sources with python3)
  build-essential cmake ninja-build pkg-config git python3

  # platform and model; the dictionary and breached-password word lists
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libssl-dev zlib1g-dev libzip-dev
  libxcb1-dev libxcb-xtest0-dev
  john-data wamerican
  libxkbcommon-dev libxkbcommon-x11-dev libxcb-xkb-dev xkb-data
  # the session's idle time from the X server
  libxcb-screensaver0-dev

  # services; the toolkit's own texts (standard buttons, file dialogs, key names) in the chosen
  # language
  libqt6svg6 qt6-svg-dev libcurl4-openssl-dev qt6-translations-l10n

  # passkeys: public-suffix list (a page only gets passkeys of its own site); security keys
  # through libfido2
  libpsl-dev libfido2-dev
  # enterprise-server sign-on through GSSAPI (Kerberos, SPNEGO, NTLM)
  libkrb5-dev gss-ntlmssp

  # Chinese, Japanese and Korean glyphs in the printed report and its PDF (a small font)
  fonts-wqy-microhei

  # tools (passphrase word lists)
  wngerman

  # the stub's window (Xlib headers; the library is loaded at run time) and the core fonts it
  # draws names in any script with (Latin, Cyrillic, Greek, CJK, Hangul)
  libx11-dev xfonts-base

  # entry editing: the internal viewer (PDF, media, TIFF and WebP pictures)
  qt6-pdf-dev qt6-multimedia-dev qt6-image-formats-plugins
  # the web-form data editor and the cloud sign-in window
  qt6-webengine-dev qt6-webchannel-dev

  # views: locale collation keys for sorting
  libicu-dev

  # remote storage: SFTP client
  libssh-dev
)

# What only the tests, benches and fuzz targets need: the peers they start on loopback and the
# tools they check with. `test` (the default) installs both parts.
TEST_PACKAGES=(
  # the linker of the large test programs
  mold
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth
  # a small EWMH window manager (struts, _NET_WORKAREA) for the top bar's docking tests
  openbox
  # the fuzz build and the syntax check beside the tests
  clang libclang-rt-14-dev
  # the locale tests' German and US locales (generated below)
  locales
  # `scripts/measure-make-test.sh` times each phase with /usr/bin/time
  time

  # the identity tests sign tokens with Debian's python3-jwt and trust their per-run CA in the web
  # engine's NSS database; the sign-in tests give the web engine their test authority the same way
  openssl python3-jwt python3-cryptography libnss3-tools
  # an independent relying party and authenticator for the passkey tests
  python3-fido2
  # the identity tests sign in at a real OpenID Connect provider (tests/peers/oidc, from npm)
  nodejs
  # the sign-on tests start a Kerberos realm of their own on loopback
  krb5-kdc krb5-admin-server krb5-user

  # exchange: the report tests read PDFs with pdftotext, lay out with fixed fonts, and print
  # to a private print server they start
  poppler-utils fonts-dejavu-core cups-daemon

  # the private bus of the file tools tests; the clipboard tests under Xvfb take and read the
  # selections with xclip
  dbus-daemon xclip

  # tools: the start-at-log-in entry is checked against the desktop-entry rules
  desktop-file-utils

  # the remote tests start their own FTP/FTPS/SFTP and WebDAV servers on loopback
  proftpd-core proftpd-mod-crypto lighttpd lighttpd-mod-webdav lighttpd-mod-openssl

  # benches: the command-line transfer tool the connectors are compared with
  curl
)

part=${1:-test}
case "$part" in
  run) ;;
  test) PACKAGES+=("${TEST_PACKAGES[@]}") ;;
  *) echo "usage: $0 [run|test]  (run: build and run the client; test: also the tests' servers and tools)" >&2; exit 2 ;;
esac

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ "$part" = run ]; then exit 0; fi

# Locale tests compare the formats' output under "C", a German and a US locale (24-hour and
# 12-hour clocks); generate them once.
for loc in de_DE en_US; do
  if ! locale -a 2>/dev/null | grep -qix "${loc}\.utf-\?8"; then
    $SUDO localedef -i "$loc" -f UTF-8 "$loc.UTF-8"
  fi
done

# The identity tests' OpenID Connect provider, pinned by its lock file.
PEER_DIR="$(cd "$(dirname "$0")/.." && pwd)/tests/peers/oidc"
# Debian's nodejs comes without npm; other builds of nodejs carry their own.
if ! command -v npm >/dev/null 2>&1; then
  $SUDO apt-get install -y -qq --no-install-recommends npm
fi
if [ ! -d "$PEER_DIR/node_modules/oidc-provider" ]; then
  (cd "$PEER_DIR" && npm ci --no-audit --no-fund --loglevel=error)
fi

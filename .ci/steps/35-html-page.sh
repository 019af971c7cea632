#!/usr/bin/env bash
# --html-page in a real browser and through the Nu HTML checker: installs
# chromium, chromedriver, a JRE and npm's vnu-jar when missing, then checks the
# pages of a hostile fixture tree, of this checkout and of /usr/share/doc.
set -euo pipefail
cd "$(dirname "$0")/../.."

missing=()
command -v chromium >/dev/null 2>&1 || missing+=(chromium)
command -v chromedriver >/dev/null 2>&1 || missing+=(chromium-driver)
command -v python3 >/dev/null 2>&1 || missing+=(python3)
command -v java >/dev/null 2>&1 || missing+=(default-jre-headless)
command -v npm >/dev/null 2>&1 || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
jar=$(npm root -g)/vnu-jar/build/dist/vnu.jar
if [ ! -f "$jar" ]; then
  npm install -g --no-fund --no-audit vnu-jar
fi
[ -f "$jar" ] || { echo "FAIL: vnu-jar installed no $jar"; exit 1; }

bin=build/dirvex
if [ ! -x "$bin" ]; then
  cmake -S . -B build-browser && cmake --build build-browser -j"$(nproc)" --target dirvex
  bin=build-browser/dirvex
fi
# The committed files of this checkout, without build trees, stand for "a source checkout".
src=$(mktemp -d)
trap 'rm -rf "$src"' EXIT
mkdir "$src/dirvex"
git archive HEAD | tar -x -C "$src/dirvex"
CI=true DIRVEX_VNU_JAR=$jar python3 tests/browser/check_html.py "$bin" page validate \
  tree "$src/dirvex" tree /usr/share/doc

#!/usr/bin/env bash
# The Windows installer under Wine: tools/make-msi builds it from the cross-build, msiexec
# installs it for the machine, the installed program runs, and uninstalling leaves nothing.
#   msi_test.sh BUILD_DIR
# Exit 77 when Wine or wixl is missing.
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
run="$root/tools/wine-run"
command -v wine > /dev/null 2>&1 || { echo "SKIPPED: wine is not installed (tools/install-deps)"; exit 77; }
command -v wixl > /dev/null 2>&1 || { echo "SKIPPED: wixl is not installed (tools/install-deps)"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
msi="$work/dorvel-isp.msi"
"$root/tools/make-msi" "$build" "$msi" 2> "$work/wixl.log" ||
    { echo "FAILED: make-msi: $(tail -3 "$work/wixl.log")"; exit 1; }
native() { "$run" winepath -w "$1" 2> /dev/null | tr -d '\r'; }
folder=$("$run" winepath -u 'C:\Program Files\dorvel-isp' 2> /dev/null | tr -d '\r')
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

"$run" msiexec /x "$(native "$msi")" /qn > /dev/null 2>&1 || true  # a run that stopped midway
"$run" msiexec /i "$(native "$msi")" /qn > /dev/null 2>&1 || fail "msiexec /i"
for file in dorvel-isp-cli.exe README.md LICENSE.txt; do
    [ -f "$folder/$file" ] || fail "not installed: $file"
done
[ ! -f "$build/dorvel-isp.exe" ] || [ -f "$folder/dorvel-isp.exe" ] || fail "not installed: dorvel-isp.exe"
version=$("$run" 'C:\Program Files\dorvel-isp\dorvel-isp-cli.exe' --version 2>&1 | tr -d '\r')
project=$(sed -n 's/^project(dorvel-isp VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
case "$version" in "dorvel-isp-cli $project"*) ;; *) fail "the installed program says \"$version\", not dorvel-isp-cli $project" ;; esac
"$run" msiexec /x "$(native "$msi")" /qn > /dev/null 2>&1 || fail "msiexec /x"
[ ! -e "$folder" ] || fail "uninstalling left $(ls "$folder" | tr '\n' ' ')"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "PASSED: the installer installs and removes dorvel-isp under Wine"

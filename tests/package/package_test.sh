#!/usr/bin/env bash
# Builds the Debian package of a build folder and checks it as Debian does: lintian (pedantic; no
# error and no warning may remain), the AppStream metainfo, the desktop entry, both man pages as
# man shows them, and the bash completion as bash runs it. Exits 77 (skip), naming the Debian
# package to install, when a tool is missing.
#
#   package_test.sh BUILD_FOLDER SCRATCH_FOLDER
set -euo pipefail
build=$(cd "$1" && pwd)
scratch=$2

missing=()
need() {  # need COMMAND DEBIAN_PACKAGE
    command -v "$1" > /dev/null || missing+=("$2")
}
need cpack cmake
need dpkg-deb dpkg
need lintian lintian
need appstreamcli appstream
need desktop-file-validate desktop-file-utils
need man man-db
need bash bash
# The build makes the man pages only where help2man is (cmake reports it when it is not).
need help2man help2man
if [ ${#missing[@]} -gt 0 ]; then
    echo "SKIPPED: install the Debian packages: ${missing[*]} (tools/install-deps has them)"
    exit 77
fi

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

rm -rf "$scratch"
mkdir -p "$scratch/root"
(cd "$build" && cpack -G DEB -B "$scratch" > "$scratch/cpack.log") ||
    { cat "$scratch/cpack.log" >&2; fail "cpack could not build the package"; }
deb=$(ls "$scratch"/dorvel-isp_*.deb)
echo "package: $deb"

# Every tag lintian shows at error or warning level fails; overrides need their reason beside them.
if ! lintian --pedantic --display-info --fail-on error,warning "$deb" > "$scratch/lintian.txt" 2>&1; then
    cat "$scratch/lintian.txt" >&2
    fail "lintian found errors or warnings in $deb"
fi
echo "lintian: $(grep -c . "$scratch/lintian.txt" || true) information or pedantic lines"
cat "$scratch/lintian.txt"

dpkg-deb -x "$deb" "$scratch/root"
root=$scratch/root
usr=$root/usr

for path in bin/dorvel-isp bin/dorvel-isp-cli lib/udev/rules.d/70-dorvel-isp.rules \
    share/doc/dorvel-isp/copyright share/doc/dorvel-isp/changelog.Debian.gz \
    share/doc/dorvel-isp/README.md share/icons/hicolor/scalable/apps/dorvel-isp.svg \
    share/icons/hicolor/128x128/apps/dorvel-isp.png share/man/man1/dorvel-isp.1.gz \
    share/man/man1/dorvel-isp-cli.1.gz share/bash-completion/completions/dorvel-isp-cli \
    share/zsh/vendor-completions/_dorvel-isp-cli share/fish/vendor_completions.d/dorvel-isp-cli.fish; do
    [ -f "$usr/$path" ] || fail "the package lacks /usr/$path"
done

metainfo=$(ls "$usr"/share/metainfo/*.metainfo.xml)
appstreamcli validate --no-net --pedantic "$metainfo" || fail "appstreamcli rejects $metainfo"
# Software centres offer the package for an attached device by these: one per ID the rule opens.
rule_ids=$(grep -c '^SUBSYSTEM=="hidraw"' "$usr/lib/udev/rules.d/70-dorvel-isp.rules")
modaliases=$(grep -c '<modalias>usb:v2E7Bp[0-9A-F]\{4\}d\*</modalias>' "$metainfo")
[ "$rule_ids" -eq "$modaliases" ] ||
    fail "the metainfo has $modaliases modalias entries for the rule's $rule_ids IDs"
desktop-file-validate "$usr/share/applications/dorvel-isp.desktop" ||
    fail "desktop-file-validate rejects the desktop entry"

# man as a user runs it: the page renders, without roff warnings, and shows the commands.
for page in dorvel-isp dorvel-isp-cli; do
    text=$(MANWIDTH=80 man --warnings -l "$usr/share/man/man1/$page.1.gz" 2> "$scratch/man-$page.err") ||
        fail "man -l could not show $page.1.gz"
    [ ! -s "$scratch/man-$page.err" ] || { cat "$scratch/man-$page.err" >&2; fail "man warns on $page.1.gz"; }
    grep -q "^NAME" <<< "$text" || fail "$page.1.gz has no NAME section"
    grep -q -- "--simulate" <<< "$text" || fail "$page.1.gz does not show --simulate"
done
man_cli=$(MANWIDTH=80 man -l "$usr/share/man/man1/dorvel-isp-cli.1.gz")
for command in chips list image program pack records; do
    grep -q "^   $command\$\|^  $command\$" <<< "$man_cli" ||
        fail "the dorvel-isp-cli page has no section for its command $command"
done

# The bash completion, as bash runs it: commands at the start, a command's own options after it,
# file names after an option that takes one.
completion=$usr/share/bash-completion/completions/dorvel-isp-cli
complete_words() {  # complete_words WORD... : what TAB offers for the last word
    bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _dorvel_isp_cli
        printf "%s\n" "${COMPREPLY[@]}"' completion "$completion" "$@"
}
grep -qx "program" <<< "$(complete_words dorvel-isp-cli pro)" || fail "bash does not complete 'program'"
grep -qx -- "--chip" <<< "$(complete_words dorvel-isp-cli program --ch)" ||
    fail "bash does not complete program's --chip"
! grep -qx "program" <<< "$(complete_words dorvel-isp-cli program pro)" ||
    fail "bash offers the command program again after program"
touch "$scratch/firmware-for-completion.hex"
grep -q "firmware-for-completion.hex" <<< \
    "$(complete_words dorvel-isp-cli program --file "$scratch/firmware-for")" ||
    fail "bash does not complete a file name after --file"
# zsh and fish, where they are installed, at least parse theirs.
if command -v zsh > /dev/null; then
    zsh -n "$usr/share/zsh/vendor-completions/_dorvel-isp-cli" || fail "zsh rejects its completion"
fi
if command -v fish > /dev/null; then
    fish --no-execute "$usr/share/fish/vendor_completions.d/dorvel-isp-cli.fish" ||
        fail "fish rejects its completion"
fi

echo "package $deb: lintian clean, metainfo, desktop entry, man pages and completions checked"

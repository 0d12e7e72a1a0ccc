#!/usr/bin/env bash
# The Windows command-line program under Wine, against the Linux one built from the same tree:
#   windows_cli_test.sh WINDOWS_CLI.exe LINUX_CLI EXAMPLES_DIR
# A simulated session's trace equals the Linux program's apart from the time column; image gives
# the same buffer and sums for every sample; --rolling through native Windows paths changes only
# Count in a CRLF INI and in a UTF-16 INI holding text outside ASCII, byte for byte; records go to
# SQLite in %LOCALAPPDATA%; pack replaces an existing output; Ctrl-C stops a session with 130.
# Exit 77 when Wine or the Linux program is missing.
set -euo pipefail
exe=$1 linux=$2 examples=$3
here=$(cd "$(dirname "$0")" && pwd)
run="$here/../../tools/wine-run"
command -v wine >/dev/null 2>&1 || { echo "SKIPPED: wine is not installed (tools/install-deps)"; exit 77; }
[ -x "$linux" ] || { echo "SKIPPED: no Linux program at $linux to compare with"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
win() { "$run" "$exe" "$@"; }
# The Windows form of a path (Z:\...), so the program meets backslashes and a drive letter.
native() { "$run" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
unix_path() { "$run" winepath -u "$1" 2>/dev/null | tr -d '\r'; }

# --- a session: result and trace ---------------------------------------------------------------
if ! win program --chip KR8M454 --file "$examples/KR8M454-sample.KR8" --simulate \
        --trace "$work/win.txt" > "$work/out.txt" 2>&1; then
    fail "program under Wine: $(tail -3 "$work/out.txt")"
fi
grep -q "^Program successfully" "$work/out.txt" || fail "no \"Program successfully\" under Wine"
"$linux" program --chip KR8M454 --file "$examples/KR8M454-sample.KR8" --simulate \
    --trace "$work/linux.txt" > /dev/null 2>&1
cut -d' ' -f2- "$work/linux.txt" > "$work/linux.payload"
cut -d' ' -f2- "$work/win.txt" > "$work/win.payload"
cmp -s "$work/linux.payload" "$work/win.payload" || fail "the traces differ beyond the time column"
if grep -q $'\r' "$work/win.txt"; then fail "the trace has CR bytes: it was written in text mode"; fi

# --- image: the same buffer and sums for every sample ---------------------------------------
for sample in KR8M454:KR8M454-sample.KR8 KR8M879:KR8M879-sample.hex KR32M3x:KR32M3x-sample.hex \
              KR32M60:KR32M60-sample.bin; do
    chip=${sample%%:*} file=${sample#*:}
    win image --chip "$chip" --file "$(native "$examples/$file")" --out "$(native "$work/w.bin")" \
        > "$work/w.sums" 2>&1 || fail "image $file under Wine: $(cat "$work/w.sums")"
    "$linux" image --chip "$chip" --file "$examples/$file" --out "$work/l.bin" > "$work/l.sums" 2>&1
    cmp -s "$work/w.bin" "$work/l.bin" || fail "image $file: the buffers differ"
    diff -q <(tr -d "\r" < "$work/w.sums" | grep sum) <(grep sum "$work/l.sums") > /dev/null ||
        fail "image $file: the sums differ"
done

# --- --rolling: only Count changes, whatever the INI's line ends and encoding ------------------
write_firmware() {  # folder: a 32-bit HEX whose word at 0x3000 is blank
    mkdir -p "$1"
    printf ':020000040000FA\n:10000000000102030405060708090A0B0C0D0E0F78\n:00000001FF\n' > "$1/fw.hex"
}
rolling_case() {  # name, INI bytes before (file), INI bytes expected after (file)
    local name=$1 before=$2 after=$3 folder="$work/$1"
    write_firmware "$folder"
    cp "$before" "$folder/fw.INI"
    if ! win program --chip KR32M3x --file "$(native "$folder/fw.hex")" --rolling --simulate \
            > "$work/rolling.out" 2>&1; then
        fail "--rolling ($name) under Wine: $(tail -2 "$work/rolling.out")"
    fi
    cmp -s "$folder/fw.INI" "$after" || fail "--rolling ($name): the INI changed beyond Count"
}
ini_text() {  # count: the INI's text with LF line ends; a comment outside ASCII
    printf '; серийные номера линии 3 (К)\n[Rolling Code]\nAddress=0x3000\nWord_Length=1\nCount=%s\nStep=10\n\n[Другое]\nKey=Значение\n' "$1"
}
ini_text 00010000 | sed 's/$/\r/' > "$work/crlf.before"
ini_text 00010010 | sed 's/$/\r/' > "$work/crlf.after"
rolling_case crlf "$work/crlf.before" "$work/crlf.after"
for count in 00010000 00010010; do
    { printf '\xff\xfe'; ini_text $count | sed 's/$/\r/' | iconv -f UTF-8 -t UTF-16LE; } > "$work/utf16.$count"
done
rolling_case utf16 "$work/utf16.00010000" "$work/utf16.00010010"

# --- records: the default SQLite file in %LOCALAPPDATA% gains the unit --------------------------
# The file is Wine's prefix's, which other runs may use too: it is only added to, never removed.
localappdata=$("$run" cmd /c echo %LOCALAPPDATA% 2>/dev/null | tr -d '\r')
records_db="$(unix_path "$localappdata")/dorvel-isp/production.db"
passed_units() { win records --result passed --json 2> /dev/null | grep -o '"serialFate"' | wc -l; }
before=$(passed_units)
if ! win program --chip KR8M454 --file "$examples/KR8M454-sample.KR8" --simulate \
        > "$work/rec.out" 2>&1; then
    fail "program with records under Wine: $(tail -2 "$work/rec.out")"
fi
[ -f "$records_db" ] || fail "no records file at $localappdata\\dorvel-isp\\production.db"
[ "$(passed_units)" -eq $((before + 1)) ] ||
    fail "records under Wine: $before passed units before the session, $(passed_units) after"

# --- a line's PostgreSQL database without libpq.dll: said so, nothing programmed ---------------
db_status=0
win program --chip KR8M454 --file "$examples/KR8M454-sample.KR8" --simulate \
    --db postgresql://localhost/line > "$work/db.out" 2>&1 || db_status=$?
[ "$db_status" -eq 4 ] || fail "--db postgresql:// without libpq.dll: exit $db_status, not 4"
grep -q "libpq.dll cannot be loaded" "$work/db.out" ||
    fail "--db postgresql:// without libpq.dll does not say why: $(tail -2 "$work/db.out")"

# --- pack: over an existing output, which Windows' plain rename refuses -------------------------
for round in 1 2; do
    win pack --gui "$(native "$exe")" --chip KR8M454 --firmware "$(native "$examples/KR8M454-sample.KR8")" \
        --out "$(native "$work/updater.exe")" > "$work/pack.out" 2>&1 ||
        fail "pack round $round under Wine: $(tail -2 "$work/pack.out")"
done
ls "$work" | grep -q '^\.updater\.exe\.' && fail "pack left its temporary file behind"

# --- an updater packed on Linux, then signed, still carries its package ------------------------
if command -v osslsigncode > /dev/null 2>&1 && command -v openssl > /dev/null 2>&1; then
    pack_linux() {  # GUI OUT
        "$linux" pack --gui "$1" --chip KR8M454 --firmware "$examples/KR8M454-sample.KR8" \
            --out "$2" > "$work/lpack.out" 2>&1 || fail "Linux pack of $1: $(tail -2 "$work/lpack.out")"
    }
    pack_linux "$exe" "$work/u.exe"
    openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=dorvel-test -days 1 \
        -keyout "$work/key.pem" -out "$work/cert.pem" > /dev/null 2>&1
    osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -in "$work/u.exe" \
        -out "$work/signed.exe" > /dev/null 2>&1 || fail "osslsigncode could not sign the updater"
    chmod +x "$work/signed.exe"
    # Packed again from the signed updater: its package is found and replaced, not kept with a
    # second one after it, and the signature it would falsify is gone.
    pack_linux "$work/signed.exe" "$work/again.exe"
    [ "$(stat -c %s "$work/again.exe")" = "$(stat -c %s "$work/u.exe")" ] ||
        fail "the signed updater's package was not found: $(stat -c %s "$work/u.exe") bytes packed, $(stat -c %s "$work/again.exe") repacked"
    if osslsigncode extract-signature -in "$work/again.exe" -out "$work/sig.der" > /dev/null 2>&1; then
        fail "packing a signed updater kept its signature"
    fi
else
    echo "SKIPPED part: osslsigncode or openssl missing (tools/install-deps installs them)"
fi

# --- Ctrl-C: Wine turns SIGINT into the console's Ctrl-C event -----------------------------------
cp "$examples/KR8M454-sample.KR8" "$work/stop-me.KR8"  # a name that finds this process alone
win program --chip KR8M454 --file "$work/stop-me.KR8" --simulate=latency=20 \
    > "$work/stop.out" 2>&1 &
runner=$!
for _ in $(seq 1 300); do  # until the session has started, at most 30 s
    grep -q "Programming\|Chip Erasing" "$work/stop.out" 2>/dev/null && break
    sleep 0.1
done
pkill -INT -f "stop-me.KR8" || fail "no Windows process to stop"
stop_status=0
wait "$runner" || stop_status=$?
[ "$stop_status" -eq 130 ] || fail "Ctrl-C: exit $stop_status, not 130: $(tail -3 "$work/stop.out")"
grep -q "^Ctrl-C received: stopping the session" "$work/stop.out" ||
    fail "Ctrl-C: no stop line: $(tail -3 "$work/stop.out")"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "PASSED: the Windows command line under Wine agrees with Linux"

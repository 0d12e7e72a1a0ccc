#!/usr/bin/env bash
# The Win32 window under Wine on Xvfb, driven with real pointer events:
#   windows_gui_test.sh GUI.exe CLI.exe SOURCE_DIR [SHOTS_DIR]
# An updater packed with the sample skin opens at the template's size with the package's title;
# Start, clicked, programs the simulated device through the same reports as the command line's
# session (the trace, apart from its time column), the bar fills green and the message says so;
# a refused report ends in the failure message and a red bar; the window drags by its background
# with the point pressed under the pointer; it closes by Alt+F4 and by its Exit button, and Exit
# during a session asks first, Yes stopping the session. Screenshots of each step go to
# SHOTS_DIR (default: a folder beside GUI.exe) as PNG files to look at. A package packed without
# settings shows the template with a first line naming its chip and programs too. The program
# itself, in file mode: Start with nothing loaded refuses; Load File, the chip list, Wine's file
# dialog; the password box, whose 4 digits Start refuses; "Enable Rolling Code", ticked; "Set
# Rolling Code", whose dialog sets the INI's value; Start on three simulated units, the second
# unticked in the device list by a click on its tick box, programs exactly the other two, each
# with the next serial of the INI.
# --help and --version answer and exit 0. With the keyboard alone, Tab reaches Start, which
# shows its focus rectangle, and Space on it programs; Enter on Exit, reached with Tab, closes.
# Exit 77 when Wine, Xvfb, xdotool, xwd or ImageMagick's convert is missing.
set -uo pipefail
gui=$(realpath "$1") cli=$(realpath "$2") source=$(realpath "$3")
shots=${4:-$(dirname "$gui")/windows-gui-shots}
here=$(cd "$(dirname "$0")" && pwd)
run="$here/../../tools/wine-run"
for tool in wine Xvfb xdotool xwd convert; do
    command -v "$tool" >/dev/null 2>&1 || {
        echo "SKIPPED: $tool is not installed (tools/install-deps: wine, xvfb, xdotool, x11-apps, imagemagick)"
        exit 77
    }
done
# A prefix of this test's own, kept between runs: made once, it starts in a second or two.
export DORVEL_WINEPREFIX=${DORVEL_GUI_WINEPREFIX:-$(dirname "$gui")/wine-gui-prefix}
work=$(mktemp -d)
mkdir -p "$shots"
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
native() { "$run" winepath -w "$1" 2>/dev/null | tr -d '\r'; }

mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
app=
cleanup() {
    [ -n "$app" ] && kill "$app" 2>/dev/null
    kill "$xvfb" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
read -r -t 20 number <"$work/display" || { echo "FAILED: Xvfb did not start"; exit 1; }
export DISPLAY=":$number"
"$run" wineboot --init >/dev/null 2>&1

# Polls CONDITION (a shell command) every 0.1 s until it holds or SECONDS have gone.
wait_for() {  # SECONDS CONDITION...
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -ge "$deadline" ] && return 1
        sleep 0.1
    done
}
window_named() { xdotool search --name "^$1\$" 2>/dev/null | head -1; }
shot() {  # WINDOW NAME
    xwd -id "$1" -silent > "$work/shot.xwd" 2>/dev/null && convert "xwd:$work/shot.xwd" "$shots/$2.png"
}
# The colour of one pixel of the last screenshot NAME, as "R,G,B".
pixel() {  # NAME X Y
    convert "$shots/$1.png" -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)],%[fx:int(255*p{$2,$3}.b)]" info:
}
local_app_data=$("$run" cmd /c echo %LOCALAPPDATA% 2>/dev/null | tr -d '\r')
log_dir=$("$run" winepath -u "$local_app_data" 2>/dev/null | tr -d '\r')
log="$log_dir/dorvel-isp/dorvel-isp.log"
log_has() { [ -f "$log" ] && tail -c +"$((log_start + 1))" "$log" | grep -q "$1"; }
trace_started() { [ -s "$work/trace.txt" ]; }

title="Dorvel Sample Updater"
firmware=$(native "$source/examples/firmware/KR8M454-sample.KR8")
"$run" "$cli" pack --gui "$(native "$gui")" --chip KR8M454 --firmware "$firmware" \
    --settings "$(native "$source/examples/skin")" --out "$(native "$work/updater.exe")" \
    > "$work/pack.out" 2>&1 || { echo "FAILED: pack: $(tail -2 "$work/pack.out")"; exit 1; }
updater=$work/updater.exe

# Starts $updater with SETTINGS for the simulator, clicks Start until its session has begun,
# waits for the outcome line WANTED in the session log and leaves the window open. BAR_Y: a row
# of the progress bar (the skin's by default).
run_updater() {  # SETTINGS WANTED SHOT_PREFIX [BAR_Y]
    prefix=$3
    bar_y=${4:-200}
    rm -f "$work/trace.txt"
    log_start=$(stat -c %s "$log" 2>/dev/null || echo 0)
    "$run" "$updater" "--simulate=$1" --trace "$(native "$work")\\trace.txt" \
        > "$work/app.out" 2>&1 &
    app=$!
    wait_for 30 eval '[ -n "$(window_named "$title")" ]' || { fail "$3: no window named \"$title\""; return 1; }
    window=$(window_named "$title")
    # Start is enabled once the device has settled; until then a click does nothing.
    # The skin's Start button: centred, 162 x 47 at y 225.
    shot "$window" "$3-ready"
    wait_for 20 eval 'xdotool mousemove --window "$window" 266 248 click 1; sleep 0.3; trace_started' ||
        { fail "$3: Start, clicked, started no session"; return 1; }
    wait_for 60 log_has "$2" || {
        fail "$3: no \"$2\" in the session log"
        kill "$app" 2>/dev/null
        return 1
    }
    # The outcome shows once its own short pause has passed: poll the picture for it.
    wait_for 10 eval 'shot "$window" "$prefix-done"; [ "$(pixel "$prefix-done" 495 "$bar_y")" = 0,255,0 ] || [ "$(pixel "$prefix-done" 495 "$bar_y")" = 255,0,0 ]'
}

# Closes the window with Alt+F4, or by clicking its Exit button at X Y.
close_updater() {  # SHOT_PREFIX [X Y]
    if [ $# -eq 3 ]; then
        exit_at=("$2" "$3")
        how="its Exit button"
        closing() { xdotool mousemove --window "$window" "${exit_at[@]}" click 1 2>/dev/null; sleep 0.3; ! kill -0 "$app" 2>/dev/null; }
    else
        xdotool windowactivate --sync "$window" >/dev/null 2>&1 || xdotool windowfocus "$window" 2>/dev/null
        xdotool key alt+F4
        how="Alt+F4"
        closing() { ! kill -0 "$app" 2>/dev/null; }
    fi
    wait_for 20 closing || {
        fail "$1: $how did not close the window"
        kill "$app" 2>/dev/null
    }
    wait "$app" 2>/dev/null
    app=
}

# --- a successful update: size, title, the session's reports, a green bar ---------------------
if run_updater clock=fast "Program successfully" success; then
    geometry=$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p')
    [ "$geometry" = 533x293 ] || fail "the window is $geometry, not the template's 533x293"
    [ "$(pixel success-done 40 200)" = 0,255,0 ] || fail "after a success the bar's start is $(pixel success-done 40 200), not green"
    [ "$(pixel success-done 495 200)" = 0,255,0 ] || fail "after a success the bar's end is $(pixel success-done 495 200), not green"
    "$run" "$cli" program --chip KR8M454 --file "$firmware" \
        --simulate=clock=fast --trace "$(native "$work")\\cli.txt" > "$work/cli.out" 2>&1 ||
        fail "the command line's session failed: $(tail -2 "$work/cli.out")"
    cut -d' ' -f2- "$work/trace.txt" > "$work/gui.payload"
    cut -d' ' -f2- "$work/cli.txt" > "$work/cli.payload"
    cmp -s "$work/gui.payload" "$work/cli.payload" ||
        fail "the window's session sent other reports than the command line's ($(wc -l < "$work/gui.payload") / $(wc -l < "$work/cli.payload") lines)"
    grep -qvE '^[0-9]+\.[0-9]{3} (W|R)!? [0-9A-F]{2}( [0-9A-F]{2})*$' "$work/trace.txt" &&
        fail "the trace has lines of another form: $(grep -vE '^[0-9]+\.[0-9]{3} ' "$work/trace.txt" | head -1)"

    # --- dragging by the background: the point pressed stays under the pointer ---------------
    before=$(xdotool getwindowgeometry "$window" | sed -n 's/.*Position: \([0-9]*,[0-9]*\).*/\1/p')
    xdotool mousemove --window "$window" 400 120 mousedown 1 mousemove_relative --sync 30 20 \
        mousemove_relative --sync 40 30
    xdotool mouseup 1
    moved() {
        local now
        now=$(xdotool getwindowgeometry "$window" | sed -n 's/.*Position: \([0-9]*,[0-9]*\).*/\1/p')
        [ "$now" = "$((${before%,*} + 70)),$((${before#*,} + 50))" ]
    }
    wait_for 5 moved || fail "dragging by 70,50 moved the window from $before to $(xdotool getwindowgeometry "$window" | sed -n 's/.*Position: //p')"
    shot "$window" success-dragged
    close_updater success
fi

# --- a refused report: the failure message and a red bar -------------------------------------
if run_updater clock=fast,fail-send=block@20 "Program fail" failure; then
    [ "$(pixel failure-done 40 200)" = 255,0,0 ] || fail "after a failure the bar is $(pixel failure-done 40 200), not red"
    [ "$(pixel failure-done 495 200)" = 255,0,0 ] || fail "after a failure the bar is not filled red to its end"
    # The skin's Exit picture: 16 x 16 at 510, 5.
    close_updater failure 518 13
fi

# --- --help and --version: said on the console started from, else in a box; exit 0 -----------
options_answer() {
    for option in --version --help; do
        name=option-${option#--}
        "$run" "$gui" "$option" > "$work/option.out" 2>&1 &
        app=$!
        answer_box() { xdotool search --onlyvisible --name "^dorvel-isp\$" 2>/dev/null | head -1; }
        wait_for 20 eval '! kill -0 "$app" 2>/dev/null || [ -n "$(answer_box)" ]'
        box=$(answer_box)
        if [ -n "$box" ]; then
            sleep 0.3
            shot "$box" "$name"
            eval "$(xdotool getwindowgeometry --shell "$box")"
            wait_for 20 eval 'xdotool mousemove --window "$box" $((WIDTH / 2)) $((HEIGHT - 20)) click 1 2>/dev/null; sleep 0.3; ! kill -0 "$app" 2>/dev/null' ||
                { fail "$option: OK did not close the box"; kill "$app" 2>/dev/null; }
        elif ! grep -q "dorvel-isp" "$work/option.out"; then
            fail "$option: neither a box nor a line on the console: $(head -c 200 "$work/option.out")"
        fi
        wait "$app"
        code=$?
        app=
        [ "$code" = 0 ] || fail "$option: exit code $code, not 0"
    done
}
options_answer

# --- the keyboard: Tab reaches Start, whose focus rectangle shows; Space programs -----------
# Whether the last screenshot NAME shows the focus rectangle on the skin's Start (centred, 162 x
# 47 at y 225): its dotted top edge, 3 pixels in, turns most pixels of that row against their
# neighbours, where the picture alone changes smoothly.
focus_on_start() {  # NAME
    convert "$shots/$1.png" -crop 150x1+191+228 -depth 8 txt:- |
        sed -n 's/.*: *(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p' |
        awk 'NR > 1 { d = ($1 > r ? $1 - r : r - $1) + ($2 > g ? $2 - g : g - $2) + ($3 > b ? $3 - b : b - $3); if (d > 120) n++ }
             { r = $1; g = $2; b = $3 } END { exit !(n > 40) }'
}
# Presses Tab, four times at the most, until Start shows its focus rectangle.
tab_to_start() {
    for _ in 1 2 3 4; do
        xdotool key Tab
        sleep 0.5
        shot "$window" keyboard-focus
        focus_on_start keyboard-focus && return 0
    done
    return 1
}
keyboard_start() {
    rm -f "$work/trace.txt"
    log_start=$(stat -c %s "$log" 2>/dev/null || echo 0)
    "$run" "$updater" --simulate=clock=fast --trace "$(native "$work")\\trace.txt" > "$work/app.out" 2>&1 &
    app=$!
    wait_for 30 eval '[ -n "$(window_named "$title")" ]' || { fail "keyboard: no window"; return 1; }
    window=$(window_named "$title")
    # The pointer away from the buttons, so that no hover picture is taken for the focus.
    xdotool mousemove --window "$window" 40 150
    xdotool windowactivate --sync "$window" >/dev/null 2>&1 || xdotool windowfocus "$window" 2>/dev/null
    sleep 1
    tab_to_start || { fail "keyboard: Tab never showed Start's focus rectangle"; kill "$app"; return 1; }
    # Tab goes on to Exit and comes round to Start again.
    xdotool key Tab
    sleep 0.5
    shot "$window" keyboard-focus-exit
    focus_on_start keyboard-focus-exit && { fail "keyboard: Tab did not take the focus on from Start"; kill "$app"; return 1; }
    tab_to_start || { fail "keyboard: Tab never came round to Start again"; kill "$app"; return 1; }
    # Start is enabled once the device has settled; Space on it before then does nothing.
    wait_for 20 eval 'xdotool key space; sleep 0.5; trace_started' ||
        { fail "keyboard: Space on the focused Start started no session"; kill "$app"; return 1; }
    wait_for 60 log_has "Program successfully" || fail "keyboard: no \"Program successfully\" after Space on Start"
    wait_for 10 eval 'shot "$window" keyboard-done; [ "$(pixel keyboard-done 495 200)" = 0,255,0 ]' ||
        fail "keyboard: the bar is $(pixel keyboard-done 495 200) after Space on Start, not green"
    # Tab on to Exit: Enter there presses Exit, not Start.
    xdotool key Tab
    sleep 0.5
    xdotool key Return
    wait_for 20 eval '! kill -0 "$app" 2>/dev/null' ||
        { fail "keyboard: Enter on Exit, reached with Tab, did not close the window"; kill "$app" 2>/dev/null; }
    wait "$app" 2>/dev/null
    app=
}
keyboard_start

# --- closing during a session: the question, whose Yes stops the session and closes ----------
stop_question() {
    rm -f "$work/trace.txt"
    log_start=$(stat -c %s "$log" 2>/dev/null || echo 0)
    "$run" "$work/updater.exe" --simulate --trace "$(native "$work")\\trace.txt" > "$work/app.out" 2>&1 &
    app=$!
    wait_for 30 eval '[ -n "$(window_named "$title")" ]' || { fail "stop: no window"; return 1; }
    window=$(window_named "$title")
    wait_for 20 eval 'xdotool mousemove --window "$window" 266 248 click 1; sleep 0.3; trace_started' ||
        { fail "stop: Start, clicked, started no session"; kill "$app"; return 1; }
    # Exit during the session asks first; the box has the window's title.
    question_box() { xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | grep -vx "$window" | head -1; }
    wait_for 20 eval 'xdotool mousemove --window "$window" 518 13 click 1; sleep 0.3; [ -n "$(question_box)" ]' ||
        { fail "stop: Exit during a session asked nothing"; kill "$app"; return 1; }
    box=$(question_box)
    shot "$box" stop-question
    kill -0 "$app" 2>/dev/null || fail "stop: the window closed before the question was answered"
    # Yes: the left of the box's two buttons.
    eval "$(xdotool getwindowgeometry --shell "$box")"
    wait_for 20 eval 'xdotool mousemove --window "$box" $((WIDTH * 155 / 375)) $((HEIGHT * 60 / 82)) click 1 2>/dev/null; sleep 0.3; ! kill -0 "$app" 2>/dev/null' ||
        { fail "stop: Yes did not close the window"; kill "$app"; }
    wait "$app" 2>/dev/null
    app=
    log_has "Programming stopped: the window was closed during the session." ||
        fail "stop: the session log does not say that the session was stopped"
    log_has "Program successfully" && fail "stop: the stopped session still reported a success"
}
stop_question

# --- a package packed without settings: the template's look, its first line naming the chip --
plain_package() {
    "$run" "$cli" pack --gui "$(native "$gui")" --chip KR8M454 --firmware "$firmware" \
        --out "$(native "$work/plain.exe")" > "$work/pack.out" 2>&1 ||
        { fail "pack without settings: $(tail -2 "$work/pack.out")"; return 1; }
    updater=$work/plain.exe
    title="Firmware update for KR8M454"
    # The template's Start (186 to 346, 237 to 278) takes the skin's click too; its bar is at 219.
    run_updater clock=fast "Program successfully" plain 219 || return 1
    [ "$(pixel plain-done 40 219)" = 0,255,0 ] || fail "plain package: the bar is $(pixel plain-done 40 219) after a success, not green"
    close_updater plain 476 260
}
plain_package

# --- file mode: Load File, the chip list, the file dialog, Start on two units ----------------
# Clicks COMMAND's target until a window named NAME shows (a click before the dialog under it has
# taken the pointer is lost).
click_until_window() {  # NAME SECONDS XDOTOOL-ARGS...
    click_name=$1
    local seconds=$2
    shift 2
    click_args=("$@")
    wait_for "$seconds" eval 'xdotool "${click_args[@]}"; sleep 0.2; [ -n "$(window_named "$click_name")" ]'
}
gone() { [ -z "$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1)" ]; }
# The device list's tick marks under Wine's default font (rows 14 pixels apart): the column
# they share and the first and second rows. A click there toggles the row's tick.
TICK_X=25 TICK_Y1=38 TICK_Y2=52
file_mode() {
    log_start=$(stat -c %s "$log" 2>/dev/null || echo 0)
    # The sample firmware with a companion INI that defines a rolling code.
    cp "$source/examples/firmware/KR8M454-sample.KR8" "$work/fw.KR8"
    printf '[Rolling Code]\r\nAddress=0x4000\r\nWord_Length=1\r\nCount=0100\r\nStep=1\r\n' > "$work/fw.INI"
    "$run" "$gui" --simulate=clock=fast,devices=3 > "$work/file.out" 2>&1 &
    app=$!
    wait_for 30 eval '[ -n "$(window_named dorvel-isp)" ]' || { fail "file mode: no window"; return 1; }
    window=$(window_named dorvel-isp)
    shot "$window" file-empty
    # Start before any firmware has loaded refuses, says why, and programs nothing.
    click_until_window Error 20 mousemove --window "$window" 266 258 click 1 ||
        { fail "file mode: Start with nothing loaded showed no refusal"; return 1; }
    refusal=$(window_named Error)
    shot "$refusal" file-refused
    # The box's one button, OK, centred at its foot.
    eval "$(xdotool getwindowgeometry --shell "$refusal")"
    wait_for 20 eval 'xdotool mousemove --window "$refusal" $((WIDTH / 2)) $((HEIGHT - 20)) click 1 2>/dev/null; sleep 0.3; gone Error' ||
        { fail "file mode: OK did not close the refusal"; return 1; }
    log_has "sim-1" && fail "file mode: Start with nothing loaded reached a unit"
    # Load File: the chip list, the first chip (KR8M454), OK.
    click_until_window "CHIP LIST" 20 mousemove --window "$window" 450 62 click 1 ||
        { fail "file mode: Load File opened no chip list"; return 1; }
    chips=$(window_named "CHIP LIST")
    shot "$chips" file-chips
    click_until_window Open 20 mousemove --window "$chips" 50 18 click 1 mousemove --window "$chips" 70 158 click 1 ||
        { fail "file mode: picking a chip opened no file dialog"; return 1; }
    open=$(window_named Open)
    # Under load Wine names the dialog before it shows and takes keys: wait until it is mapped.
    wait_for 10 eval '[ -n "$(xdotool search --onlyvisible --name "^Open\$" 2>/dev/null | head -1)" ]'
    sleep 0.5
    shot "$open" file-dialog
    xdotool mousemove --window "$open" 360 303 click 1
    xdotool type --delay 5 "$(native "$work/fw.KR8")"
    # Wine's file dialog may take the first click on Open for itself: click until it closes.
    wait_for 20 eval 'xdotool mousemove --window "$open" 590 303 click 1; sleep 0.3; gone Open' ||
        { fail "file mode: the file dialog stayed open"; return 1; }
    shot "$window" file-loaded
    # A KR8 file brings the password box (62, 58, 70 x 14 dialog units: 93, 94 to 198, 117
    # pixels) holding the default password; Start checks what the operator typed there.
    type_password() {
        xdotool mousemove --window "$window" 145 105 click 1 key End
        for _ in $(seq 16); do xdotool key BackSpace; done
        xdotool type --delay 5 "$1"
    }
    type_password 1234
    other_box() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | grep -vx "$window" | head -1; }
    wait_for 20 eval 'xdotool mousemove --window "$window" 266 258 click 1; sleep 0.3; [ -n "$(other_box dorvel-isp)" ]' ||
        { fail "file mode: Start with a 4-digit password said nothing"; return 1; }
    box=$(other_box dorvel-isp)
    shot "$box" file-password-refused
    for caption in dorvel-isp Error; do
        wait_for 10 eval 'box=$(other_box $caption); [ -n "$box" ]' ||
            { fail "file mode: no \"$caption\" box about the password"; return 1; }
        eval "$(xdotool getwindowgeometry --shell "$box")"
        wait_for 20 eval 'xdotool mousemove --window "$box" $((WIDTH / 2)) $((HEIGHT - 20)) click 1 2>/dev/null; sleep 0.3; [ "$(other_box $caption)" != "$box" ]' ||
            { fail "file mode: OK did not close the \"$caption\" box"; return 1; }
    done
    log_has "sim-1" && fail "file mode: Start with a refused password reached a unit"
    type_password 47018253
    # The INI's rolling code brings "Enable Rolling Code" (250, 90, 95 x 10 dialog units); ticked,
    # Start gives each unit programmed the next serial.
    xdotool mousemove --window "$window" 382 154 click 1
    shot "$window" file-rolling-ticked
    # "Set Rolling Code" (270, 74, 75 x 14 dialog units: 405, 120 to 518, 143 pixels) opens the
    # dialog; the value's one group (62, 36, 28 x 12 of 308 x 112 units) set to 0200, OK writes it
    # as the INI's Count.
    click_until_window "Rolling Code" 20 mousemove --window "$window" 461 131 click 1 ||
        { fail "file mode: Set Rolling Code opened no dialog"; return 1; }
    rolling=$(window_named "Rolling Code")
    wait_for 10 eval '[ -n "$(xdotool search --onlyvisible --name "^Rolling Code\$" 2>/dev/null | head -1)" ]'
    sleep 0.5
    eval "$(xdotool getwindowgeometry --shell "$rolling")"
    shot "$rolling" file-rolling-dialog
    xdotool mousemove --window "$rolling" $((WIDTH * 76 / 308)) $((HEIGHT * 42 / 112)) click 1 key End
    for _ in 1 2 3 4 5; do xdotool key BackSpace; done
    # A letter that is no hexadecimal digit is refused by the box.
    xdotool type --delay 5 "02x00"
    shot "$rolling" file-rolling-typed
    wait_for 20 eval 'xdotool mousemove --window "$rolling" $((WIDTH * 115 / 308)) $((HEIGHT * 98 / 112)) click 1; sleep 0.3; gone "Rolling Code"' ||
        { fail "file mode: OK did not close the rolling code's dialog"; return 1; }
    grep -q "Count=0200" "$work/fw.INI" ||
        fail "file mode: the rolling code's dialog left the INI at $(grep Count "$work/fw.INI")"
    # Start finds three units: the device list, every unit ticked.
    click_until_window "DEVICE LIST" 20 mousemove --window "$window" 266 258 click 1 ||
        { fail "file mode: Start with three units showed no device list"; return 1; }
    devices=$(window_named "DEVICE LIST")
    eval "$(xdotool getwindowgeometry --shell "$devices")"
    # The second row's tick box, clicked once: that unit is left out. A click before the box has
    # taken the pointer would be lost, so wait until its rows show (row 1's tick, dark).
    rm -f "$shots/file-devices-all.png" "$shots/file-devices.png"
    wait_for 10 eval 'shot "$devices" file-devices-all && [ "$(pixel file-devices-all $TICK_X $TICK_Y1)" != 255,255,255 ]' ||
        { fail "file mode: the device list showed no ticked rows"; return 1; }
    xdotool mousemove --window "$devices" "$TICK_X" "$TICK_Y2" click 1
    wait_for 5 eval 'shot "$devices" file-devices && [ "$(pixel file-devices $TICK_X $TICK_Y2)" = 255,255,255 ]' ||
        fail "file mode: the second row's tick box did not clear when clicked"
    # OK's centre, in the template's proportions (34, 140 of 212 x 154 dialog units). Clicked
    # until the units' sessions have begun (Wine may keep the closed box's window a while); a
    # click that lands on the window meanwhile finds Start already under way.
    wait_for 20 eval 'xdotool mousemove --window "$devices" $((WIDTH * 34 / 212)) $((HEIGHT * 140 / 154)) click 1 2>/dev/null; sleep 0.3; log_has "^[^ ]* sim-1"' ||
        { fail "file mode: OK in the device list started no unit"; return 1; }
    wait_for 60 log_has "Program successfully" || {
        fail "file mode: no \"Program successfully\" in the session log"
        kill "$app" 2>/dev/null
        return 1
    }
    # Exactly the ticked units: the first and the third programmed, the second never touched.
    for unit in sim-1.1:1.0 sim-1.3:1.0; do
        log_has "$unit: Data Verify OK" || fail "file mode: ticked unit $unit was not programmed"
    done
    log_has "sim-1.2:1.0" && fail "file mode: the unticked unit sim-1.2:1.0 was programmed"
    grep -q "Count=0202" "$work/fw.INI" ||
        fail "file mode: two units with the rolling code ticked left the INI at $(grep Count "$work/fw.INI")"
    wait_for 10 eval 'shot "$window" file-done; [ "$(pixel file-done 495 219)" = 0,255,0 ]' ||
        fail "file mode: the bar is $(pixel file-done 495 219) after the success, not green"
    # The template's Exit button.
    close_updater file-mode 476 260
}

file_mode
echo "screenshots: $shots"
[ "$failures" -eq 0 ] || { echo "$failures failures"; exit 1; }
echo "windows_gui: passed"

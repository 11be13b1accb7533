# Shared by the scripts that drive the program's window (sourced): starting and closing it, waiting for what it
# shows, reading the output pane back through the clipboard and checking its text. Each check prints what is wrong
# and returns 1; the caller decides whether that ends the test. The virtual X server and the rest of the harness
# come from tests/harness.sh.
. "$(dirname "${BASH_SOURCE[0]}")/../harness.sh"

# The opening that every script driving the program's window shares; call it as `begin_window_test "$@"`, or as
# `begin_window_test --own-mounts "$@"` where the script cannot do without a mount namespace of its own. It runs the
# script again in such a namespace where that is allowed (enter_private_mounts; with --own-mounts it skips where it is
# not), skips unless xdotool, xclip and xwininfo are installed, and makes the test's scratch folder $work. However the
# script ends, end_window_test then takes down the program (app), the virtual X server, the test's own drives and
# $work; a script with more to take down calls it from a cleanup of its own.
begin_window_test() {
  if [ "${1:-}" = --own-mounts ]; then
    shift
    need_private_mounts "$0" "$@"
  else
    enter_private_mounts "$0" "$@"
  fi
  require_tools xdotool xclip xwininfo
  work="$(mktemp -d)"
  trap end_window_test EXIT
}
end_window_test() {
  [ -n "${app:-}" ] && kill -KILL "$app" 2>/dev/null || true
  stop_virtual_x
  unmount_own_drives
  rm -rf "$work"
}

# Prints $1 and the end of every log in $logs (or $work) that is not empty, and ends the test with status 1.
fail() {
  echo "$1"
  for log in "${logs:-$work}"/*.log; do [ -s "$log" ] && { echo "--- $(basename "$log"):"; tail -40 "$log"; }; done
  exit 1
}

# Starts the program from the folder $1 (its drive is the one it starts on) with the command $2..., its output in
# $work/app.log; sets app, window once the window is there and handles input, and pane_x,pane_y to a point in the
# pane, from which its help text can be copied.
start_app() {
  local folder="$1"
  shift
  need_drive_letter "$folder"
  (cd "$folder" && exec env -u QT_QPA_PLATFORM "$@") >"$work/app.log" 2>&1 &
  app=$!
  wait_for_window || fail "no window"
  find_pane
  read_pane "$pane_x" "$pane_y" '^Hi,$'
  [ "${pane_lines[0]-}" = "Hi," ] || { print_pane; fail "the window does not handle input"; }
}

# Skips the test, with the reason, where the folder $1 is a drive of the test's own (a mount point) that gets no
# letter: past z: a mount is not listed (on a machine with more than twenty other mounts), and a program started
# there would take c: for its drive, and fill that. The list is the one the program gets ($KORRIMEL_LIST_DRIVES,
# korrimel_list_drives).
need_drive_letter() {
  # The test of the installed program (debian/tests) has no build to list the drives with, and fills nothing.
  [ -x "${KORRIMEL_LIST_DRIVES:-}" ] || return 0
  mountpoint -q "$1" || return 0
  "$KORRIMEL_LIST_DRIVES" | awk -v at="$1" '$2 == at { found = 1 } END { exit !found }' && return 0
  echo "SKIP: the test's drive $1 gets no letter: this machine has more mounts than the letters d: to z:"
  exit 77
}

# Waits for the program started as app to end (sixty seconds at most) and sets app_status to its exit status.
wait_app() {
  wait_for 60 app_ended || fail "the program did not end"
  app_status=0
  wait "$app" || app_status=$?
  app=""
}
app_ended() { ! kill -0 "$app" 2>/dev/null; }

# Closes the window with the close box's request, or with the keys $1 where given, and fails unless the program then
# ends with status 0.
close_and_check() {
  if [ -n "${1:-}" ]; then xdotool key "$1"; else python3 "$(dirname "${BASH_SOURCE[0]}")/x11_close.py" "$window"; fi
  wait_app
  [ "$app_status" -eq 0 ] || fail "exit status $app_status after the close"
}

# The size of the dummy file $dummy in bytes, 0 while there is none.
size_of() { stat -c %s "$dummy" 2>/dev/null || echo 0; }
size_at_least() { [ "$(size_of)" -ge "$1" ]; }

# Waits until the dummy file holds $1 bytes or more (a minute at most).
wait_for_size() { wait_for 60 size_at_least "$1"; }

# Types $1 into the MByte box and presses Fill, and waits for the fill to start: $dummy exists.
start_fill() {
  click_control SpinEdit1
  xdotool key ctrl+a type "$1"
  click_control B_Fill
  wait_for 30 test -e "$dummy" || fail "the fill did not start"
}

# --- Where the window shows its controls ---

# Sets point_x and point_y to the middle of the control named $1 in the layout (Button2, DriveComboBox1, B_Fill,
# SpinEdit1, B_STOP, Memo1, ...) on the screen: its place in the window as the toolkit lays the window out (the
# program $KORRIMEL_CONTROL_PLACES tells, read once), plus the place of the window $window, which the X server
# tells. Ends the test, naming what is missing, where either is not to be had.
control_point() {
  local name="$1" left top width height wx wy line
  if [ ${#control_places[@]} -eq 0 ]; then
    while read -r line; do
      control_places[${line%% *}]="${line#* }"
    done < <(if [ -x "${KORRIMEL_CONTROL_PLACES:-}" ]; then
      QT_QPA_PLATFORM=offscreen "$KORRIMEL_CONTROL_PLACES"
    else
      stored_control_places
    fi)
  fi
  [ -n "${control_places[$name]:-}" ] || fail "no control named $name in the window (${!control_places[*]})"
  read -r left top width height <<<"${control_places[$name]}"
  read -r wx wy < <(xwininfo -id "$window" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4}
    END{print x, y}')
  [ -n "$wy" ] || fail "the window $window is not on the screen"
  point_x=$((wx + left + width / 2)) point_y=$((wy + top + height / 2))
}
declare -A control_places=()

# The controls' places as the sources store the layout (ui/main_form_layout.cpp), each row's bounds within its
# parent's, in control_places' lines. Only for a test of the installed program (debian/tests), which has the sources
# but no build with korrimel_control_places: at 96 dpi the toolkit puts every control at its stored place.
stored_control_places() {
  awk '
    /\.name = "/ { split($0, q, "\""); name = q[2] }
    /\.parent = "/ { split($0, q, "\""); parent[name] = q[2] }
    /\.bounds = \{/ { line = $0; gsub(/[^0-9,]/, "", line); split(line, b, ","); x[name] = b[1]; y[name] = b[2];
      w[name] = b[3]; h[name] = b[4]; order[++n] = name }
    END {
      for (i = 1; i <= n; i++) {
        c = order[i]; if (!(c in parent)) continue
        left = x[c]; top = y[c]
        for (p = parent[c]; p in parent; p = parent[p]) { left += x[p]; top += y[p] }
        print c, left, top, w[c], h[c]
      }
    }' "$(dirname "${BASH_SOURCE[0]}")/../../ui/main_form_layout.cpp"
}

# Clicks the middle of the control named $1 in the layout, where the window shows it.
click_control() {
  control_point "$1"
  xdotool mousemove "$point_x" "$point_y" click 1
}

# Sets pane_x and pane_y to a point inside the output pane, where the window shows it.
find_pane() {
  control_point Memo1
  pane_x="$point_x" pane_y="$point_y"
}

# Sets window to the program's main window once it is shown (thirty seconds at most): only then do clicks and keys
# sent to it reach it, and the title is set before that.
wait_for_window() {
  window=""
  window_found() {
    window="$(xdotool search --onlyvisible --name '^Test Korrimel V0.4' 2>/dev/null | head -1 || true)"
    [ -n "$window" ]
  }
  wait_for 30 window_found && return 0
  echo "the window did not appear"
  return 1
}

# Under Wine, which draws the frame inside the X window (the prefix leaves its windows unmanaged), the 726x427 client
# area at 96 dpi sits in $window with a frame as wide on the left, right and bottom (the smoke test checks that
# layout): sets pane_x pane_y, test_x test_y and combo_x combo_y to the screen points of the pane, Test and the drive
# list, from their places in the layout.
place_wine_window_controls() {
  local wx wy ww wh frame cx cy
  read -r wx wy ww wh < <(xwininfo -id "$window" |
    awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}')
  frame=$(((ww - 726) / 2))
  cx=$((wx + frame)) cy=$((wy + wh - frame - 427))
  pane_x=$((cx + 363)) pane_y=$((cy + 250))
  test_x=$((cx + 88)) test_y=$((cy + 28))
  combo_x=$((cx + 248)) combo_y=$((cy + 28))
}

# Copies the pane as a user would (click into it at $1,$2, Ctrl+A, Ctrl+C; with $1 empty, the keys alone where the
# pane has the focus) and sets pane_lines to its lines. The clipboard holds a mark of the test's own until the
# program has taken it over with the copy, so what is read is the program's copy, not an earlier one. A pane that
# is empty (a report clears it while it asks a slow drive) copies nothing and leaves the mark: a copy that has not
# come within three seconds, ample for a busy machine, counts as an empty pane. False once $pane_deadline is
# reached.
copy_pane() {
  local text mark="nothing copied from the pane yet" copied
  printf '%s' "$mark" | xclip -selection clipboard
  wait_until "$pane_deadline" clipboard_holds "$mark" || return 1
  if [ -n "$1" ]; then xdotool mousemove "$1" "$2" click 1 key ctrl+a ctrl+c; else xdotool key ctrl+a ctrl+c; fi
  copied=$((SECONDS + 3))
  [ "$copied" -lt "$pane_deadline" ] || copied="$pane_deadline"
  if ! wait_until "$copied" clipboard_changed "$mark"; then
    pane_lines=()
    [ "$SECONDS" -lt "$pane_deadline" ]
    return
  fi
  # The sentinel keeps a final empty line, which $(...) would drop; Windows line ends become "\n".
  text="$(xclip -selection clipboard -o 2>/dev/null || true; printf x)"
  text="${text%x}"
  text="${text//$'\r'/}"
  mapfile -t pane_lines <<<"$text"
}
clipboard_holds() { [ "$(xclip -selection clipboard -o 2>/dev/null)" = "$1" ]; }
clipboard_changed() { ! clipboard_holds "$1"; }

# Whether the copy's first line matches $1 and its last $2 (an empty pattern matches anything).
pane_matches() {
  local last=""
  [ "${#pane_lines[@]}" -eq 0 ] || last="${pane_lines[-1]}"
  { [ -z "$1" ] || [[ "${pane_lines[0]-}" =~ $1 ]]; } && { [ -z "$2" ] || [[ "$last" =~ $2 ]]; }
}
copy_matches() { copy_pane "$1" "$2" && pane_matches "$3" "$4"; }

# Sets pane_lines to the pane's lines, read as copy_pane reads them, once its first line matches $3 and its last $4
# (optional patterns), or to the last copy when thirty seconds have passed: the caller checks the lines and says
# what is wrong. $1 $2: a screen point inside the pane, or empty (as copy_pane). Where no copy came, pane_lines
# holds one line that says so, and where the program's threads wait is printed.
read_pane() {
  pane_lines=()
  pane_deadline=$((SECONDS + 30))
  wait_until "$pane_deadline" copy_matches "$1" "$2" "${3:-}" "${4:-}" && return 0
  # Said, so that a pattern that cannot match shows as such, not as a test that is slow for no reason.
  echo "the pane did not come to read as waited for in 30 s (first line /${3:-}/, last line /${4:-}/)"
  if [ "${#pane_lines[@]}" -eq 0 ]; then
    program_threads
    pane_lines=("(no copy came from the pane)")
  fi
  return 0
}

# The last line of a whole report, for read_pane: the error line, the maximum size where no advice follows, or the
# empty line after the advice.
report_end='^(ERROR checking free disk space .*|MAXIMUM SIZE FOR BDE-TEMPFILES .*)?$'

# Says where each thread of the program that shows $window waits, for a copy that never came.
program_threads() {
  local pid task
  pid="$(xdotool getwindowpid "$window" 2>/dev/null)" || { echo "no copy came from the pane: the window is gone"; return; }
  echo "no copy came from the pane; the program's threads wait in:"
  for task in /proc/"$pid"/task/*; do echo "  $(cat "$task/comm" 2>/dev/null): $(cat "$task/wchan" 2>/dev/null)"; done
}

print_pane() {
  echo "the pane holds ${#pane_lines[@]} lines:"
  printf '  |%s|\n' "${pane_lines[@]}"
}

# The help text the pane shows at start, all of it, as written in help_text.txt (the window tests read it too).
check_help_text() {
  local -a expected
  mapfile -t expected <"$(dirname "${BASH_SOURCE[0]}")/help_text.txt"
  local i
  for i in "${!expected[@]}"; do
    if [ "${pane_lines[$i]-}" != "${expected[$i]}" ]; then
      echo "help text line $((i + 1)) is '${pane_lines[$i]-}', expected '${expected[$i]}'"
      print_pane
      return 1
    fi
  done
  if [ "${#pane_lines[@]}" -ne "${#expected[@]}" ]; then
    echo "help text: ${#pane_lines[@]} lines, expected ${#expected[@]}"
    print_pane
    return 1
  fi
}

# The report's fixed lines and its shape; sets report_free_bytes to the 64-bit probe's figure.
check_report() {
  local -a l=("${pane_lines[@]}")
  local sep='------------' n
  local fail=""
  [ "${#l[@]}" -ge 11 ] || fail="only ${#l[@]} lines"
  [ -z "$fail" ] && [ "${l[0]}" != "$sep" ] && fail="line 1 is not the separator"
  [ -z "$fail" ] && ! [[ "${l[1]}" =~ ^GetDiskFreeSpace:\ \ \ \ *-?[0-9]+\ Bytes$ ]] && fail="line 2 is not the cluster figure"
  [ -z "$fail" ] && ! [[ "${l[2]}" =~ ^GetDiskFreeSpaceEx:\ \ *([0-9]+)\ Bytes$ ]] && fail="line 3 is not the 64-bit figure"
  [ -z "$fail" ] && report_free_bytes="${BASH_REMATCH[1]}"
  # Both numbers right-aligned in a 15-wide field after 20-wide labels: the two " Bytes" end in one column.
  [ -z "$fail" ] && { [ "${#l[1]}" -ne 41 ] || [ "${#l[2]}" -ne 41 ]; } &&
    fail="the figures do not end in column 41 (${#l[1]} and ${#l[2]})"
  [ -z "$fail" ] && [ "${l[3]}" != "$sep" ] && fail="line 4 is not the separator"
  [ -z "$fail" ] && [ "${l[4]}" != "Free disk space:" ] && fail="line 5 is not 'Free disk space:'"
  [ -z "$fail" ] && ! [[ "${l[5]}" =~ ^[0-9][0-9.,E-]*\ KByte$ ]] && fail="line 6 is not a KByte figure"
  [ -z "$fail" ] && ! [[ "${l[6]}" =~ ^[0-9][0-9.,E-]*\ MByte$ ]] && fail="line 7 is not a MByte figure"
  [ -z "$fail" ] && ! [[ "${l[7]}" =~ ^[0-9][0-9.,E-]*\ GByte$ ]] && fail="line 8 is not a GByte figure"
  [ -z "$fail" ] && [ "${l[8]}" != "$sep" ] && fail="line 9 is not the separator"
  [ -z "$fail" ] && [ "${l[9]}" != "" ] && fail="line 10 is not empty"
  [ -z "$fail" ] && ! [[ "${l[10]}" =~ ^MAXIMUM\ SIZE\ FOR\ BDE-TEMPFILES\ \[MB\]\ =\ (-?[0-9]+)$ ]] &&
    fail="line 11 is not the maximum size"
  if [ -z "$fail" ]; then
    n="${BASH_REMATCH[1]}"
    # Sizes up to 4000 MB bring the advice to fill a dummy file of that size where at least 4 GB are free;
    # larger sizes, and drives with less than 4 GB free, end the report.
    if [ "$n" -le 4000 ] && [ "$report_free_bytes" -ge 4294967296 ]; then
      local -a advice=("" "IF THIS IS NOT ENOUGH THEN READ ON ..." ""
        "TO REACH THE NEXT LOWER 4 GB LIMITS, FILL THE DUMMY FILE" "OR CREATE ANOTHER FILE ON THE SELECTED DRIVE."
        "SUGGESTED FILESIZE [MB] = $n" "")
      if [ "${#l[@]}" -ne 18 ]; then
        fail="${#l[@]} lines, expected 18 with the advice for $n MB"
      else
        for i in "${!advice[@]}"; do
          [ "${l[$((11 + i))]}" = "${advice[$i]}" ] || { fail="line $((12 + i)) is not '${advice[$i]}'"; break; }
        done
      fi
    elif [ "${#l[@]}" -ne 11 ]; then
      fail="${#l[@]} lines, expected 11 for $n MB"
    fi
  fi
  if [ -n "$fail" ]; then
    echo "report: $fail"
    print_pane
    return 1
  fi
}

# Free bytes of the filesystem that holds $1 as both probes count them: the blocks left to unprivileged users
# (the reserve for root not counted) times the fragment size, on Linux and under Wine alike. A second
# argument ("available") is accepted and changes nothing.
free_bytes_of() {
  stat -f -c '%a %S' "$1" | awk '{ printf "%.0f\n", $1 * $2 }'
}

# Whether $1 lies within [min($2,$3) - $4, max($2,$3) + $4].
within_free_range() {
  awk -v b="$1" -v p="$2" -v q="$3" -v slack="$4" 'BEGIN { lo = (p < q ? p : q) - slack;
    hi = (p < q ? q : p) + slack; exit !(b >= lo && b <= hi) }'
}

# Types a line into the pane, presses Test and checks the report that replaces it against readings of
# free_bytes_of "$5" "$6" taken before and after. On a drive of the test's own (own_drive=1), which nothing else
# writes, the three figures must be one and the same. On a shared disk other programs move the free space
# meanwhile: the report's figure must lie between the two readings, give or take 16 MB.
# $1 $2: a point inside the pane; $3 $4: the Test button; $5: a folder on the program's drive; $6: as free_bytes_of.
report_matches_free_space() {
  local pane_x="$1" pane_y="$2" test_x="$3" test_y="$4" folder="$5" which="${6:-}" typed="typed by the user"
  local before after slack=$((16 * 1048576))
  [ -n "${own_drive:-}" ] && slack=0
  xdotool mousemove "$pane_x" "$pane_y" click 1 key ctrl+End type "$typed"
  read_pane "$pane_x" "$pane_y" '' "$typed\$"
  [[ "${pane_lines[-1]-}" == *"$typed" ]] || { echo "typing into the pane did not show"; print_pane; return 1; }
  before="$(free_bytes_of "$folder" "$which")"
  xdotool mousemove "$test_x" "$test_y" click 1
  # A whole report ends as report_end says: not in the typed line of the copy before it.
  read_pane "$pane_x" "$pane_y" '^-{12}$' "$report_end"
  after="$(free_bytes_of "$folder" "$which")"
  check_report || return 1
  if [ -n "${own_drive:-}" ] && [ "$before" != "$after" ]; then
    echo "the test's own drive changed while the report ran: $before free bytes before, $after after"
    return 1
  fi
  within_free_range "$report_free_bytes" "$before" "$after" "$slack" && return 0
  echo "the report says $report_free_bytes free bytes, statvfs $before before and $after after"
  return 1
}

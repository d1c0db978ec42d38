#!/usr/bin/env bash
# Builds the Debian package and tries it on this machine: lintian, installation with apt-get,
# the installed programs' answers, the installed quillmoor-cli against the build's, the
# installed window on a virtual X screen taking a snapshot through the installed converter,
# the AppStream metadata and the manual pages; then purges the package and whatever it pulled
# in, leaving the machine's package list as it was. Needs root (or sudo).
#
#   tools/package-test.sh
#
# BUILD_DIR names the build whose quillmoor-cli the installed one must agree with (build/;
# without it, the package's own build is used). The window's log and screen are kept in
# build-package/package-test/.
set -euo pipefail
# The installed window runs on Xvfb's display like a user's; tools/test.sh exports Qt's offscreen
# platform for the window's own tests, which would keep it off that display.
unset QT_QPA_PLATFORM
cd "$(dirname "$0")/.."
root=$(pwd)

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
say() { printf 'package-test: %s\n' "$*"; }
fail() {
  printf 'package-test: FAILED: %s\n' "$*" >&2
  exit 1
}

if dpkg-query -W -f='${Status}' quillmoor 2>/dev/null | grep -q 'installed'; then
  fail "quillmoor is installed already; remove it first (apt-get purge quillmoor)"
fi

bash tools/package.sh
deb=$(ls "$root"/build-package/quillmoor_*_amd64.deb)
report=$root/build-package/package-test
rm -rf "$report"
mkdir -p "$report"

say "lintian $(basename "$deb")"
lintian --fail-on error "$deb" 2>&1 | tee "$report/lintian.txt"

say "Depends: $(dpkg-deb -f "$deb" Depends)"
dpkg -c "$deb" >"$report/contents.txt"

# What is installed now, to purge exactly what the package brings.
before=$(dpkg-query -W -f='${Package}:${Architecture} ${db:Status-Status}\n' | awk '$2 == "installed" { print $1 }' | sort)
work=$(mktemp -d)
window_pid=""
cleanup() {
  local status=$?
  [[ -n $window_pid ]] && kill "$window_pid" 2>/dev/null || true
  local after added
  after=$(dpkg-query -W -f='${Package}:${Architecture} ${db:Status-Status}\n' | awk '$2 == "installed" { print $1 }' | sort)
  added=$(comm -13 <(echo "$before") <(echo "$after"))
  if [[ -n $added ]]; then
    say "purging: $(echo $added)"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get purge -y -q $added >"$report/purge.txt" 2>&1 ||
      { cat "$report/purge.txt" >&2; status=1; }
  fi
  after=$(dpkg-query -W -f='${Package}:${Architecture} ${db:Status-Status}\n' | awk '$2 == "installed" { print $1 }' | sort)
  if [[ $after != "$before" ]]; then
    printf 'package-test: FAILED: the package list differs from before:\n%s\n' \
      "$(diff <(echo "$before") <(echo "$after"))" >&2
    status=1
  elif [[ -e /usr/lib/quillmoor || -e /usr/bin/quillmoor ]]; then
    echo "package-test: FAILED: files of the package are left after the purge" >&2
    status=1
  fi
  rm -rf "$work"
  ((status == 0)) && say "passed; the package is purged again"
  exit "$status"
}
trap cleanup EXIT

say "apt-get install ./$(realpath --relative-to="$root" "$deb")"
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "$deb" </dev/null >"$report/install.txt" 2>&1 ||
  { cat "$report/install.txt" >&2; fail "apt-get install"; }

for file in /usr/bin/quillmoor /usr/bin/quillmoor-cli /usr/lib/quillmoor/nconvert; do
  [[ -x $file ]] || fail "$file is not installed"
done
[[ ! -e /usr/bin/nconvert ]] || fail "nconvert is on everyone's PATH"

say "--help, --version and unknown options"
for program in quillmoor quillmoor-cli; do
  # Without a display: the window's answers need none.
  nodisplay=(env -u DISPLAY -u WAYLAND_DISPLAY)
  "${nodisplay[@]}" "$program" --help | grep -q "^Usage: $program" ||
    fail "$program --help"
  [[ $("${nodisplay[@]}" "$program" --version) == "$program "[0-9]* ]] || fail "$program --version"
  status=0
  "${nodisplay[@]}" "$program" --no-such-option >/dev/null 2>"$work/error" || status=$?
  ((status == 2)) || fail "$program --no-such-option exits with $status, not 2"
  [[ $(head -n1 "$work/error") == "$program: "* ]] || fail "$program's error: $(cat "$work/error")"
  [[ $(wc -l <"$work/error") -eq 1 ]] || fail "$program's error is not one line: $(cat "$work/error")"
done

say "installed quillmoor-cli dump against the build's"
reference=${BUILD_DIR:-build}/src/quillmoor-cli
[[ -x $reference ]] || reference=build-package/src/quillmoor-cli
/usr/bin/quillmoor-cli dump samples/dslwp_sample.txt --beacon samples/beacons.txt >"$work/installed.jsonl"
"$reference" dump samples/dslwp_sample.txt --beacon samples/beacons.txt >"$work/built.jsonl"
cmp "$work/installed.jsonl" "$work/built.jsonl" || fail "the installed quillmoor-cli differs from $reference"
[[ $(wc -l <"$work/installed.jsonl") -gt 1 ]] || fail "the dump is empty"

say "appstreamcli validate --no-net"
appstreamcli validate --no-net /usr/share/metainfo/io.github.quillmoor.quillmoor.metainfo.xml 2>&1 | tee "$report/appstream.txt"

say "man -w"
man -w quillmoor
man -w quillmoor-cli

say "bash completion"
completion=$(bash -c '
  source /usr/share/bash-completion/bash_completion
  source /usr/share/bash-completion/completions/quillmoor-cli
  COMP_WORDS=(quillmoor-cli ex) COMP_CWORD=1 COMP_LINE="quillmoor-cli ex" COMP_POINT=16
  _quillmoor_cli
  echo "${COMPREPLY[*]}"')
[[ $completion == export ]] || fail "the bash completion of \"ex\" gives \"$completion\""

# The installed window, run by a user whose program folder is /usr/bin: it opens a copy of the
# sample log, and a click on S writes the snapshot bitmap, which the installed converter turns
# into a PNG. The first run has no conf.ini (the picture goes to the data folder); the second
# finds one in the configuration folder that names another image folder.
snapshot() {
  local name=$1 expected=$2
  cp samples/dslwp_sample.txt "$work/dslwp_sample.txt"
  xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    set -euo pipefail
    /usr/bin/quillmoor "$1" >"$2/$3.log" 2>&1 &
    pid=$!
    window=$(timeout 30 xdotool search --sync --name "^Quillmoor \\(Kestrow\\)$" | head -n1)
    sleep 2
    eval "$(xdotool getwindowgeometry --shell "$window")"
    # The S button: 24 pixels from the left and 20 from the bottom of the window.
    xdotool mousemove --window "$window" 24 $((HEIGHT - 20)) click 1
    for _ in $(seq 50); do [[ -s $4 ]] && break; sleep 0.2; done
    sleep 0.5
    import -window root "$2/$3.png"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
  ' snapshot "$work/dslwp_sample.txt" "$report" "$name" "$expected"
  [[ -s $expected ]] || fail "no snapshot at $expected (see $report/$name.log)"
  [[ $(file -b --mime-type "$expected") == image/png ]] || fail "$expected is no PNG"
  [[ ! -e ${expected%.png}.bmp ]] || fail "the converter left the bitmap"
  cp "$expected" "$report/$name-snapshot.png"
  say "snapshot: $expected"
}

export HOME=$work/home
unset XDG_DATA_HOME XDG_CONFIG_HOME
mkdir -p "$HOME"
say "the installed window under Xvfb"
snapshot window-default "$HOME/.local/share/quillmoor/dslwp_sample.png"
mkdir -p "$HOME/.config/quillmoor" "$work/pictures"
printf 'IMAGE_PATH = %s/\r\n' "$work/pictures" >"$HOME/.config/quillmoor/conf.ini"
snapshot window-conf "$work/pictures/dslwp_sample.png"
ls /usr/bin | grep -q '^dslwp_' && fail "the window wrote into /usr/bin"
true

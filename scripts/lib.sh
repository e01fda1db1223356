# Shell helpers shared by the scripts; sourced, never run: . "$(dirname "$0")/lib.sh"
# POSIX sh. Every name is prefixed: vx_ for functions, VX_ for variables, _vx_ for their insides.

# The checkout's root (every script that sources this file lives in scripts/), and the script's
# name for its messages.
VX_ROOT=$(cd "$(dirname "$0")/.." && pwd)
VX_SCRIPT=$(basename "$0")

# vx_step CHECK [ARG...]: runs one check of a check script and counts it in vx_passed or
# vx_failed; "ok CHECK" or "FAILED CHECK" with what it said, indented (VX_STEP_SAYS=always: what
# it said either way). Inside it, as in any condition, a failing command does not stop the script.
# vx_steps_done NAME [TEXT]: the count, then fails if a check did.
vx_passed=0
vx_failed=0
vx_step() {
    _vx_step_log=$(mktemp)
    if "$@" >"$_vx_step_log" 2>&1; then
        vx_passed=$((vx_passed + 1))
        echo "ok     $1"
        [ "${VX_STEP_SAYS:-}" != always ] || sed 's/^/    /' "$_vx_step_log"
    else
        vx_failed=$((vx_failed + 1))
        echo "FAILED $1"
        sed 's/^/    /' "$_vx_step_log"
    fi
    rm -f "$_vx_step_log"
}
vx_steps_done() {
    echo "$1: $vx_passed passed, $vx_failed failed${2:+; $2}"
    [ "$vx_failed" -eq 0 ]
}

# vx_require TOOL...: fails, naming the first TOOL that is not on PATH.
vx_require() {
    for _vx_tool in "$@"; do
        if ! command -v "$_vx_tool" >/dev/null 2>&1; then
            echo "$VX_SCRIPT: $_vx_tool is not installed (scripts/install-deps installs it)" >&2
            return 1
        fi
    done
}

# vx_median: prints the median of the numbers on stdin, one a line.
vx_median() {
    sort -n | awk '
        { v[NR] = $1 }
        END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# vx_as_root COMMAND...: runs COMMAND as root, directly or through sudo.
vx_as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null 2>&1; then
        sudo "$@"
    else
        echo "$VX_SCRIPT: needs root for $1, and sudo is not installed" >&2
        return 1
    fi
}

# apt-get as root. sudo clears the environment, so the frontend is passed through env; another apt
# run that holds the lists or dpkg lock is waited for rather than failed on; a changed
# configuration file of an upgraded dependency is kept without asking.
_vx_apt_get() {
    vx_as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 \
        -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold "$@"
}

# vx_install_packages PKG...: installs the Debian packages that are missing.
vx_install_packages() {
    _vx_missing=""
    for _vx_p in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$_vx_p" 2>/dev/null | grep -q "install ok installed"; then
            _vx_missing="$_vx_missing $_vx_p"
        fi
    done
    [ -n "$_vx_missing" ] || return 0
    echo "$VX_SCRIPT: installing$_vx_missing" >&2
    _vx_apt_get update -qq
    # shellcheck disable=SC2086
    _vx_apt_get install -y -qq $_vx_missing
}

# _vx_fetch_by_uris PACKAGE=VERSION: a source package's files fetched one by one into the working
# folder, each from the mirror or, where the mirror lacks it (as a signature can be missing from
# its pool after a point release), from the security archive, and checked against the hash in
# apt's signed index; then unpacked as apt-get source unpacks them.
_vx_fetch_by_uris() {
    vx_install_packages curl
    apt-get source --print-uris -qq "$1" >uris || return 1
    while read -r _vx_uri _vx_file _vx_size _vx_hash; do
        _vx_uri=$(echo "$_vx_uri" | tr -d "'")
        case $_vx_hash in SHA256:*) ;; *) echo "$VX_SCRIPT: no SHA256 for $_vx_file" && return 1 ;; esac
        curl -fsSL -o "$_vx_file" "$_vx_uri" ||
            curl -fsSL -o "$_vx_file" "$(echo "$_vx_uri" | sed 's|/debian/pool/|/debian-security/pool/updates/|')" ||
            return 1
        echo "${_vx_hash#SHA256:}  $_vx_file" | sha256sum -c --quiet - || return 1
    done <uris
    rm uris
    dpkg-source -x -- *.dsc
}

# vx_fetch_deb_source PKG DIR: unpacks Debian's source package PKG into DIR/PKG-VERSION (Debian's
# full version, so a cache keyed by it changes with every new upload) and prints that folder. The
# first time it adds a deb-src entry beside the machine's own sources; an unpacked source that is
# already there is reused.
vx_fetch_deb_source() {
    _vx_list=/etc/apt/sources.list.d/vornitrax-src.sources
    if [ ! -f "$_vx_list" ]; then
        echo "$VX_SCRIPT: adding $_vx_list" >&2
        vx_as_root tee "$_vx_list" >/dev/null <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
        _vx_apt_get update -qq >&2
    fi
    vx_install_packages dpkg-dev >&2
    _vx_version=$(apt-cache showsrc "$1" | sed -n 's/^Version: //p' | head -n 1)
    [ -n "$_vx_version" ] || { echo "$VX_SCRIPT: no source package $1" >&2; return 1; }
    _vx_out="$2/$1-${_vx_version#*:}"
    if [ ! -d "$_vx_out" ]; then
        mkdir -p "$2"
        _vx_tmp=$(mktemp -d "$2/.fetch.XXXXXX")
        (cd "$_vx_tmp" && { apt-get source -qq "$1=$_vx_version" || _vx_fetch_by_uris "$1=$_vx_version"; } >&2) ||
            return 1
        mv "$(find "$_vx_tmp" -mindepth 1 -maxdepth 1 -type d | head -n 1)" "$_vx_out"
        rm -rf "$_vx_tmp"
    fi
    echo "$_vx_out"
}

# vx_start_xvfb [COMMAND...]: starts an Xvfb of our own on a display number that it picks itself,
# waits until it answers, exports DISPLAY (and unsets WAYLAND_DISPLAY, so that nothing opens on the
# desktop) and keeps the server's pid in VX_XVFB_PID for vx_stop_xvfb. Call it directly, not in
# $(...). Its screen is VX_XVFB_SCREEN (width x height x depth), 1024x768x24 unless set. A COMMAND
# runs the Xvfb of another system (a chroot that execs it), which must see this one's /tmp.
vx_start_xvfb() {
    if [ $# -eq 0 ]; then
        vx_require Xvfb || return 1
    fi
    vx_require xdpyinfo || return 1
    _vx_file=$(mktemp)
    "$@" Xvfb -displayfd 3 -screen 0 "${VX_XVFB_SCREEN:-1024x768x24}" -nolisten tcp 3>"$_vx_file" >/dev/null 2>&1 &
    VX_XVFB_PID=$!
    _vx_end=$(($(date +%s) + 10))
    # The number is read once its line is complete; Xvfb writes it when it is ready to serve.
    while [ "$(wc -l <"$_vx_file")" -lt 1 ]; do
        if [ "$(date +%s)" -ge "$_vx_end" ] || ! kill -0 "$VX_XVFB_PID" 2>/dev/null; then
            echo "$VX_SCRIPT: Xvfb did not tell its display" >&2
            rm -f "$_vx_file"
            vx_stop_xvfb
            return 1
        fi
        sleep 0.1
    done
    DISPLAY=:$(head -n 1 "$_vx_file")
    rm -f "$_vx_file"
    export DISPLAY
    unset WAYLAND_DISPLAY
    until xdpyinfo >/dev/null 2>&1; do
        if [ "$(date +%s)" -ge "$_vx_end" ]; then
            echo "$VX_SCRIPT: Xvfb on $DISPLAY does not answer" >&2
            vx_stop_xvfb
            return 1
        fi
        sleep 0.1
    done
}

# vx_stop_xvfb: ends the Xvfb of vx_start_xvfb, if one runs. Never fails, so that it fits a trap.
vx_stop_xvfb() {
    if [ -n "${VX_XVFB_PID:-}" ]; then
        kill "$VX_XVFB_PID" 2>/dev/null || true
        wait "$VX_XVFB_PID" 2>/dev/null || true
    fi
    VX_XVFB_PID=
}

# One search for visible windows captioned exactly NAME (an extended regular expression). xdotool
# dies with an X error when a window vanishes while it looks at it, so its error output is kept
# beside the ids (only numeric lines are ids), and a search that hangs says so: empty output means
# that there is no such window.
_vx_search_windows() {
    timeout 5 xdotool search --onlyvisible --name "^$1\$" 2>&1 || [ $? -ne 124 ] || echo "xdotool hung"
}

# vx_find_window NAME TIMEOUT: prints the id of a visible window captioned NAME, searching again
# until one is found or TIMEOUT seconds have passed (then it prints nothing and fails).
vx_find_window() {
    vx_require xdotool || return 1
    _vx_end=$(($(date +%s) + $2))
    while :; do
        _vx_id=$(_vx_search_windows "$1" | grep -E '^[0-9]+$' | head -n 1)
        if [ -n "$_vx_id" ]; then
            echo "$_vx_id"
            return 0
        fi
        [ "$(date +%s)" -lt "$_vx_end" ] || return 1
        sleep 0.25
    done
}

# vx_wait_window_gone NAME TIMEOUT: waits until a search finds no visible window captioned NAME
# and meets no vanishing one; fails after TIMEOUT seconds.
vx_wait_window_gone() {
    vx_require xdotool || return 1
    _vx_end=$(($(date +%s) + $2))
    until [ -z "$(_vx_search_windows "$1")" ]; do
        [ "$(date +%s)" -lt "$_vx_end" ] || return 1
        sleep 0.25
    done
}

# vx_hold_key WINDOW KEY SECONDS [PID]: focuses WINDOW and holds KEY down for SECONDS, or until
# process PID has ended, then lets it go. Programs that poll whether a key is held see it at
# their next poll, however slow.
vx_hold_key() {
    vx_require xdotool || return 1
    # Without a window manager the focus may not move (Wine); the key goes down anyway.
    timeout 10 xdotool windowfocus --sync "$1" >/dev/null 2>&1 || true
    xdotool keydown "$2"
    _vx_end=$(($(date +%s) + $3))
    while [ "$(date +%s)" -lt "$_vx_end" ]; do
        if [ -n "${4:-}" ] && ! kill -0 "$4" 2>/dev/null; then
            break
        fi
        sleep 0.1
    done
    xdotool keyup "$2"
}

# vx_project_version BUILD_DIR: prints the project's version from a configured build folder.
vx_project_version() {
    _vx_version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$1/CMakeCache.txt" 2>/dev/null)
    [ -n "$_vx_version" ] || { echo "$VX_SCRIPT: $1 is not configured by CMake" >&2; return 1; }
    echo "$_vx_version"
}

# vx_build_dep CACHE TOOLCHAIN PACKAGE [ARG...]: builds Debian's source package PACKAGE once and
# prints its install prefix, CACHE/<package>-<Debian version>; the source sits beside, in
# CACHE/src, under the same name. The caller defines the toolchain's two steps, which run in an
# empty folder under CACHE with their output in its log: TOOLCHAIN_configure SRC PREFIX [ARG...],
# then TOOLCHAIN_make, which builds and installs. A finished prefix is stamped .complete, so a
# second run, or a run from another clone, rebuilds nothing, and a new upload of a package gets a
# folder of its own. One build at a time per cache: another run waits for the lock, then finds
# the library made.
vx_build_dep() (
    _vx_cache=$1
    _vx_toolchain=$2
    _vx_pkg=$3
    shift 3
    mkdir -p "$_vx_cache"
    exec 9>"$_vx_cache/.lock"
    flock 9
    _vx_src=$(vx_fetch_deb_source "$_vx_pkg" "$_vx_cache/src") || exit 1
    _vx_prefix=$_vx_cache/$(basename "$_vx_src")
    if [ ! -f "$_vx_prefix/.complete" ]; then
        echo "$VX_SCRIPT: building $(basename "$_vx_src") with $_vx_toolchain" >&2
        _vx_start=$(date +%s)
        rm -rf "$_vx_prefix"
        _vx_work=$(mktemp -d "$_vx_cache/.build.XXXXXX")
        if ! (cd "$_vx_work" &&
            "${_vx_toolchain}_configure" "$_vx_src" "$_vx_prefix" "$@" &&
            "${_vx_toolchain}_make") >"$_vx_work/log" 2>&1; then
            tail -n 40 "$_vx_work/log" >&2
            echo "$VX_SCRIPT: $_vx_pkg failed; the whole log is in $_vx_work/log" >&2
            exit 1
        fi
        rm -rf "$_vx_work"
        touch "$_vx_prefix/.complete"
        echo "$VX_SCRIPT: $(basename "$_vx_src") built in $(($(date +%s) - _vx_start)) s" >&2
    fi
    echo "$_vx_prefix"
)

# vx_build_sound_libs CACHE TOOLCHAIN PKG_CONFIG_DIRS: builds, through vx_build_dep, the static
# libraries that the track decoder links, and prints their prefixes, one a line: libogg, libvorbis,
# FLAC, Opus, mpg123, LAME (libsndfile reads MP3 only when it can write it too), libsndfile and
# libsamplerate. The autotools packages run TOOLCHAIN_configure, the CMake ones
# TOOLCHAIN_cmake_configure, each as SRC PREFIX DIRS OPTION...: DIRS are the pkg-config folders,
# colon-separated, where the package finds its dependencies (PKG_CONFIG_DIRS, then those built
# before it). Only the libraries are built where the packages allow it: no programs, examples,
# documentation or tests, no C++ FLAC, no MP3 decoder in LAME (mpg123 decodes), no ALSA or SQLite
# in libsndfile; mpg123 always builds its player, which gets neither sound outputs nor network. A
# codec that libsndfile does not find fails its build rather than being left out. FLAC's headers
# take its functions from a DLL on Windows unless FLAC__NO_DLL says that it is linked statically.
vx_build_sound_libs() {
    _vx_sl_cache=$1
    _vx_sl_toolchain=$2
    _vx_sl_dirs=$3
    _vx_sl_prefixes=
    # One package: its prefix goes into the list, and its pkg-config folder to those that follow.
    _vx_sound_lib() {
        _vx_sl_prefix=$(vx_build_dep "$_vx_sl_cache" "$@") || return 1
        _vx_sl_prefixes="$_vx_sl_prefixes$_vx_sl_prefix
"
        _vx_sl_dirs=$_vx_sl_dirs:$_vx_sl_prefix/lib/pkgconfig
    }
    # FLAC looks for libogg in its own prefix unless told where it is.
    _vx_sound_lib "$_vx_sl_toolchain" libogg "$_vx_sl_dirs" &&
        _vx_sl_ogg=$_vx_sl_prefix &&
        _vx_sound_lib "$_vx_sl_toolchain" libvorbis "$_vx_sl_dirs" &&
        _vx_sound_lib "$_vx_sl_toolchain" flac "$_vx_sl_dirs" --with-ogg="$_vx_sl_ogg" --disable-cpplibs \
            --disable-programs --disable-examples --disable-doxygen-docs &&
        _vx_sound_lib "$_vx_sl_toolchain" opus "$_vx_sl_dirs" --disable-doc --disable-extra-programs &&
        _vx_sound_lib "$_vx_sl_toolchain" mpg123 "$_vx_sl_dirs" --with-audio=dummy --enable-network=no &&
        _vx_sound_lib "$_vx_sl_toolchain" lame "$_vx_sl_dirs" --disable-frontend --disable-decoder \
            --disable-gtktest --disable-analyzer-hooks &&
        _vx_sound_lib "${_vx_sl_toolchain}_cmake" libsndfile "$_vx_sl_dirs" \
            -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DENABLE_CPACK=OFF \
            -DENABLE_PACKAGE_CONFIG=OFF -DINSTALL_MANPAGES=OFF -DENABLE_EXTERNAL_LIBS=ON -DENABLE_MPEG=ON \
            -DCMAKE_DISABLE_FIND_PACKAGE_ALSA=ON -DCMAKE_DISABLE_FIND_PACKAGE_SQLite3=ON \
            -DCMAKE_DISABLE_FIND_PACKAGE_Speex=ON -DCMAKE_REQUIRE_FIND_PACKAGE_Ogg=ON \
            -DCMAKE_REQUIRE_FIND_PACKAGE_Vorbis=ON -DCMAKE_REQUIRE_FIND_PACKAGE_FLAC=ON \
            -DCMAKE_REQUIRE_FIND_PACKAGE_Opus=ON -DCMAKE_REQUIRE_FIND_PACKAGE_mp3lame=ON \
            -DCMAKE_REQUIRE_FIND_PACKAGE_Mpg123=ON -DCMAKE_C_FLAGS=-DFLAC__NO_DLL &&
        _vx_sound_lib "${_vx_sl_toolchain}_cmake" libsamplerate0 "$_vx_sl_dirs" \
            -DLIBSAMPLERATE_EXAMPLES=OFF -DBUILD_TESTING=OFF || return 1
    printf '%s' "$_vx_sl_prefixes"
}

# vx_prefixes_of PKG_CONFIG_DIRS: prints the install prefixes of colon-separated pkg-config
# folders (PREFIX/lib/pkgconfig), separated by semicolons, as CMake lists them.
vx_prefixes_of() {
    echo "$1" | tr ':' '\n' | sed -n 's|/lib/pkgconfig$||p' | paste -sd ';'
}

# vx_make_tone FILE RATE CHANNELS: writes a 4 s track of two tones to FILE, in the format that its
# extension names (.wav .flac .ogg .opus .mp3): 440 Hz on the left and 660 Hz on the right at half
# scale, or 440 Hz alone in mono. Needs sox and ffmpeg.
vx_make_tone() {
    vx_require sox ffmpeg || return 1
    _vx_tones="sine 440 sine 660"
    [ "$3" -ne 1 ] || _vx_tones="sine 440"
    _vx_wav=$(mktemp --suffix=.wav)
    # shellcheck disable=SC2086
    sox -n -r "$2" -c "$3" -b 16 "$_vx_wav" synth 4 $_vx_tones gain -6 &&
        ffmpeg -loglevel error -y -i "$_vx_wav" "$1"
    _vx_status=$?
    rm -f "$_vx_wav"
    return $_vx_status
}

# SDL's disk driver writes silence until the program's music starts: the effects that drop it from
# a RAW file that the driver wrote (44100 Hz, stereo, signed 16-bit).
_vx_sound_of() {
    _vx_raw=$1
    shift
    sox -t raw -r 44100 -e signed -b 16 -c 2 "$_vx_raw" -n silence 1 0.05 0.1% "$@"
}

# vx_sound_seconds RAW: prints how many whole seconds of sound RAW holds after its first silence.
vx_sound_seconds() {
    _vx_sound_of "$1" stat 2>&1 | awk '/^Length \(seconds\):/ { s = int($3) } END { print s + 0 }'
}

# vx_check_tone RAW CHANNEL HZ: whether channel CHANNEL (1 left, 2 right) of RAW, from half a second
# to two seconds after its first silence, is a tone of HZ (within 2 %, by its zero crossings) and
# not faint; says what it found.
vx_check_tone() {
    _vx_sound_of "$1" trim 0.5 1.5 remix "$2" stat 2>&1 | awk -v channel="$2" -v hz="$3" '
        /^Rough +frequency:/ { f = $3 }
        /^RMS +amplitude:/ { rms = $3 }
        END {
            printf "channel %d: %s Hz (%s expected), RMS amplitude %s\n", channel, f, hz, rms
            exit !(f != "" && f >= hz * 0.98 && f <= hz * 1.02 && rms > 0.05)
        }'
}

# vx_media_files: prints the media files that a release ships, one a line, relative to the
# checkout: the media themselves, not their README, which is about the tools that make them (it
# goes along only as a page that the README links to).
vx_media_files() {
    (cd "$VX_ROOT" && find media -maxdepth 1 -type f ! -name README.md | sort)
}

# vx_readme_links DIR: prints the files that DIR/README.md links to by a relative path, without
# their #part, one a line, each once; web addresses and links within the page are left out.
vx_readme_links() {
    grep -oE '\]\([^)[:space:]]+' "$1/README.md" | sed 's/^](//; s/#.*//' | grep -vE '^$|^[a-zA-Z][a-zA-Z0-9+.-]*:' |
        sort -u
}

# vx_check_readme_links DIR: says which relative links of DIR/README.md lead nowhere inside DIR,
# as in an unpacked release, and fails if any does or if it finds no link at all.
vx_check_readme_links() {
    _vx_links=$(vx_readme_links "$1") || return 1
    [ -n "$_vx_links" ] || { echo "README.md has no relative link: are its links still read right?"; return 1; }
    _vx_status=0
    while IFS= read -r _vx_link; do
        [ -e "$1/$_vx_link" ] || { echo "README.md links to $_vx_link, which is not in $1"; _vx_status=1; }
    done <<EOF
$_vx_links
EOF
    return $_vx_status
}

# vx_write_licence OUT [NAME COPYRIGHT_FILE | --built PREFIXES]...: writes the release's licence
# to OUT: ours, then that of each library built into it or shipped beside it. --built takes the
# prefixes of vx_build_dep, one a line, and adds each library's licence from its source.
vx_write_licence() {
    _vx_licence=$1
    shift
    {
        cat "$VX_ROOT/LICENSE"
        printf '\n\nThis release contains these libraries, each under its own licence:\n'
        while [ $# -ge 2 ]; do
            if [ "$1" = --built ]; then
                for _vx_prefix in $2; do
                    _vx_lib=$(basename "$_vx_prefix")
                    printf '\n\n==== %s ====\n\n' "${_vx_lib%%-*}"
                    cat "$(dirname "$_vx_prefix")/src/$_vx_lib/debian/copyright" || return 1
                done
            else
                printf '\n\n==== %s ====\n\n' "$1"
                cat "$2" || return 1
            fi
            shift 2
        done
    } >"$_vx_licence"
}

# vx_pack ARCHIVE STAGE FILE... [--into DIR FILE...]... -- [LICENCE...]: packs a release into
# ARCHIVE (NAME.tar.gz or NAME.zip) and prints its path. The folder NAME, made afresh in STAGE,
# holds the FILEs (those after --into DIR in NAME/DIR), the shipped media in media/, README.md
# with the pages and pictures that it links to (docs/...), at their paths so that its links work,
# and the licence that vx_write_licence assembles from LICENCE. The tar has a fixed order and
# owner, so that two packings of the same files are alike.
vx_pack() {
    _vx_archive=$1
    _vx_stage=$2
    shift 2
    case $_vx_archive in
    *.tar.gz) _vx_name=$(basename "$_vx_archive" .tar.gz) ;;
    *.zip) _vx_name=$(basename "$_vx_archive" .zip) ;;
    *) echo "$VX_SCRIPT: $_vx_archive is neither a .tar.gz nor a .zip" >&2; return 1 ;;
    esac
    _vx_folder=$_vx_stage/$_vx_name
    rm -rf "$_vx_stage"
    mkdir -p "$_vx_folder/media"
    _vx_into=$_vx_folder
    while [ $# -gt 0 ]; do
        case $1 in
        --) shift; break ;;
        --into) _vx_into=$_vx_folder/$2; mkdir -p "$_vx_into"; shift 2 ;;
        *) cp -L "$1" "$_vx_into/" || return 1; shift ;;
        esac
    done
    vx_media_files | while IFS= read -r _vx_file; do
        cp "$VX_ROOT/$_vx_file" "$_vx_folder/media/" || exit 1
    done || return 1
    # The 3 MB moving preview would double every archive: the packed README shows the still.
    sed 's|](docs/preview\.gif)|](docs/screenshot.png)|' "$VX_ROOT/README.md" >"$_vx_folder/README.md" || return 1
    vx_write_licence "$_vx_folder/LICENSE" "$@" || return 1
    vx_readme_links "$_vx_folder" | while IFS= read -r _vx_file; do
        [ -e "$_vx_folder/$_vx_file" ] && continue
        mkdir -p "$_vx_folder/$(dirname "$_vx_file")" && cp "$VX_ROOT/$_vx_file" "$_vx_folder/$_vx_file" || exit 1
    done || return 1
    mkdir -p "$(dirname "$_vx_archive")"
    _vx_target=$(cd "$(dirname "$_vx_archive")" && pwd)/$(basename "$_vx_archive")
    rm -f "$_vx_target"
    case $_vx_archive in
    *.tar.gz)
        tar -C "$_vx_stage" --sort=name --owner=0 --group=0 --numeric-owner -czf "$_vx_target" "$_vx_name" ;;
    *.zip) (cd "$_vx_stage" && zip -q -r -X "$_vx_target" "$_vx_name") ;;
    esac || return 1
    echo "$_vx_archive"
}

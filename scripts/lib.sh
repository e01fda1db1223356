# Shell helpers shared by the scripts; sourced, never run: . "$(dirname "$0")/lib.sh"
# POSIX sh. Every name is prefixed: vx_ for functions, VX_ for variables, _vx_ for their insides.

# The script's name, for its messages.
VX_SCRIPT=$(basename "$0")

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
        (cd "$_vx_tmp" && apt-get source -qq "$1=$_vx_version" >&2) || return 1
        mv "$(find "$_vx_tmp" -mindepth 1 -maxdepth 1 -type d | head -n 1)" "$_vx_out"
        rm -rf "$_vx_tmp"
    fi
    echo "$_vx_out"
}

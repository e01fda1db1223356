# Shell helpers shared by the scripts; sourced, never run: . "$(dirname "$0")/lib.sh"
# POSIX sh. Every function is prefixed vx_.

# vx_install_packages PKG...: installs the Debian packages that are missing, as root or through
# sudo. sudo clears the environment, so the frontend is passed through env; another apt run that
# holds the dpkg lock is waited for rather than failed on.
vx_install_packages() {
    _vx_missing=""
    for _vx_p in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$_vx_p" 2>/dev/null | grep -q "install ok installed"; then
            _vx_missing="$_vx_missing $_vx_p"
        fi
    done
    [ -n "$_vx_missing" ] || return 0
    if [ "$(id -u)" -eq 0 ]; then _vx_sudo=""; else _vx_sudo="sudo"; fi
    echo "$(basename "$0"): installing$_vx_missing" >&2
    $_vx_sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 update -qq
    # shellcheck disable=SC2086
    $_vx_sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 \
        install -y -qq $_vx_missing
}

# Sets up Debian's Emscripten for the web scripts; sourced, never run:
#   . "$(dirname "$0")/emscripten-env.sh"
# POSIX sh. Afterwards emcc, emcmake and emconfigure run offline, and VX_EMSCRIPTEN_DIR names the
# folder that belongs to this Emscripten: its writable cache, the libraries built with it and
# their sources. The folder is keyed by Debian's version of the package, because objects and
# libraries built by one Emscripten do not link with another's.
# Cache root: $VX_EMSCRIPTEN_CACHE, else ~/.cache/vornitrax/emscripten.

_vx_em_version=$(dpkg-query -W -f='${Version}' emscripten 2>/dev/null) || _vx_em_version=""
if [ -z "$_vx_em_version" ] || ! command -v emcc >/dev/null 2>&1; then
    echo "$(basename "$0"): Debian's emscripten is not installed; run scripts/install-web-deps" >&2
    exit 1
fi
VX_EMSCRIPTEN_CACHE=${VX_EMSCRIPTEN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vornitrax/emscripten}
VX_EMSCRIPTEN_DIR=$VX_EMSCRIPTEN_CACHE/emscripten-${_vx_em_version#*:}

# emcc's JavaScript passes require acorn, which Debian installs as a node module outside node's
# default search path.
export NODE_PATH=/usr/share/nodejs
# Debian's emcc wrapper runs whichever python3 comes first on PATH; Debian's emcc is written for
# the system's.
export EMSDK_PYTHON=/usr/bin/python3
# Debian's cache is frozen and belongs to the package, yet every emcc run writes its sanity stamp
# and lock there, and a system library variant that Debian did not prebuild can only be built
# into it; so emcc runs on a writable copy, made once per Emscripten version. The copy is made
# beside and then moved in, so an interrupted copy is never taken for a whole one; concurrent
# first runs wait on the lock.
export EM_CACHE="$VX_EMSCRIPTEN_DIR/em-cache"
export EM_FROZEN_CACHE=
if [ ! -f "$EM_CACHE/.complete" ]; then
    mkdir -p "$VX_EMSCRIPTEN_DIR"
    (
        flock 8
        if [ ! -f "$EM_CACHE/.complete" ]; then
            echo "$(basename "$0"): copying Emscripten's cache to $EM_CACHE" >&2
            rm -rf "$EM_CACHE" "$EM_CACHE.tmp"
            cp -R /usr/share/emscripten/cache "$EM_CACHE.tmp"
            chmod -R u+w "$EM_CACHE.tmp"
            touch "$EM_CACHE.tmp/.complete"
            mv "$EM_CACHE.tmp" "$EM_CACHE"
        fi
    ) 8>"$VX_EMSCRIPTEN_DIR/.em-cache.lock"
fi
unset _vx_em_version

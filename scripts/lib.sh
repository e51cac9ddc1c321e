# Shared by the run and test commands: Debian packages, the build, a private PostgreSQL cluster.
# Sourced, not run.

VX_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# What building, testing and running need on a Debian 12 machine.
VX_PACKAGES=(
    g++ cmake make pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev
    libpq-dev zlib1g-dev
    postgresql
    fonts-liberation
    xvfb xdotool x11-utils imagemagick
    desktop-file-utils dpkg-dev
)

vx_say() { printf '==> %s\n' "$*" >&2; }

# Runs a command as root: directly when we are root, else through sudo.
vx_as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null 2>&1; then
        sudo "$@"
    else
        vx_say "need root (or sudo) to run: $*"
        return 1
    fi
}

vx_install_missing() {
    local missing=() pkg
    for pkg in "${VX_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$pkg")
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return 0
    fi
    vx_say "installing Debian packages: ${missing[*]}"
    vx_as_root apt-get update -qq
    vx_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
}

# vx_build BUILD_DIR [cmake options...]
vx_build() {
    local dir=$1
    shift
    vx_say "building in $dir"
    cmake -S "$VX_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$dir" -j"$(nproc)" -- --no-print-directory >/dev/null
}

vx_pg_bindir() {
    local dir
    dir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
    if [ -z "$dir" ]; then
        vx_say "no PostgreSQL server binaries under /usr/lib/postgresql"
        return 1
    fi
    printf '%s\n' "$dir"
}

# initdb refuses root: as root the cluster belongs to the unprivileged user nobody.
vx_cluster_user() {
    if [ "$(id -u)" -eq 0 ]; then echo nobody; else id -un; fi
}

vx_as_cluster_user() {
    if [ "$(id -u)" -eq 0 ]; then
        (cd / && runuser -u nobody -- "$@")
    else
        "$@"
    fi
}

# vx_cluster_init DATA_DIR: a new cluster whose superuser has our own user name, so libpq's
# default user reaches it. Only Unix-socket connections exist; trust is safe because the socket
# lies in a folder nobody else may enter.
vx_cluster_init() {
    local data=$1 bin
    bin=$(vx_pg_bindir)
    mkdir -p "$data"
    chmod 700 "$data"
    [ "$(id -u)" -eq 0 ] && chown "$(vx_cluster_user)" "$data"
    vx_as_cluster_user "$bin/initdb" -D "$data" -U "$(id -un)" --auth=trust -E UTF8 \
        --locale=C.UTF-8 >/dev/null
}

# vx_cluster_start DATA_DIR SOCKET_DIR PORT LOG_FILE: socket only, no TCP listener.
vx_cluster_start() {
    local data=$1 socket=$2 port=$3 log=$4 bin
    bin=$(vx_pg_bindir)
    mkdir -p "$socket"
    chmod 700 "$socket"
    touch "$log"
    if [ "$(id -u)" -eq 0 ]; then chown "$(vx_cluster_user)" "$socket" "$log"; fi
    vx_as_cluster_user "$bin/pg_ctl" -D "$data" -l "$log" -w -t 60 \
        -o "-c listen_addresses='' -c unix_socket_directories='$socket' -p $port" start >/dev/null
}

vx_cluster_running() {
    local bin
    bin=$(vx_pg_bindir)
    [ -d "$1" ] && vx_as_cluster_user "$bin/pg_ctl" -D "$1" status >/dev/null 2>&1
}

vx_cluster_stop() {
    local data=$1 bin
    bin=$(vx_pg_bindir) || return 0
    if vx_cluster_running "$data"; then
        vx_as_cluster_user "$bin/pg_ctl" -D "$data" -m fast -w stop >/dev/null || true
    fi
}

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

# vx_progress WHAT [PATTERN]: reads a long job's output and shows on stderr the lines that match
# PATTERN (an extended regular expression; none when empty), and whenever 15 seconds pass with
# nothing shown, that the job is still going, with the last line it wrote. A job that seems to do
# nothing for minutes looks like a hang.
vx_progress() {
    local what=$1 pattern=${2:-} line last='' started=$SECONDS shown=$SECONDS
    while :; do
        if IFS= read -r -t 1 line; then
            last=$line
            if [ -n "$pattern" ] && [[ $line =~ $pattern ]]; then
                printf '%s\n' "$line" >&2
                shown=$SECONDS
            fi
        elif [ $? -le 128 ]; then # the end of the output, not a time-out
            return 0
        fi
        if ((SECONDS - shown >= 15)); then
            vx_say "still $what ($((SECONDS - started)) s)${last:+: ${last:0:100}}"
            shown=$SECONDS
        fi
    done
}

# Installs the Debian packages that are missing: as root directly, else through sudo. Without
# either, says in one line what to run as root.
vx_install_missing() {
    local missing=() installed pkg root=()
    # One query for all; it fails for a package it has never seen, which is simply missing.
    installed=" $(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' "${VX_PACKAGES[@]}" 2>/dev/null |
        awk '$1 == "ii" { printf "%s ", $2 }' || true)"
    for pkg in "${VX_PACKAGES[@]}"; do
        [[ $installed == *" $pkg "* ]] || missing+=("$pkg")
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return 0
    fi
    if [ "$(id -u)" -ne 0 ]; then
        # sudo -v asks for the password now, not among the progress lines.
        if ! command -v sudo >/dev/null 2>&1 || ! sudo -v; then
            vx_say "Debian packages are missing, and installing them needs root or sudo: as root run" \
                "apt-get install --no-install-recommends ${missing[*]}; then this command again"
            return 1
        fi
        root=(sudo)
    fi
    vx_say "installing Debian packages: ${missing[*]}"
    "${root[@]}" apt-get update -q | vx_progress "updating the package lists"
    "${root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
        "${missing[@]}" | vx_progress "installing Debian packages"
}

# vx_build BUILD_DIR [-DOPTION=VALUE...] [TARGET...]: configures and builds (only the targets
# named, when any), showing CMake's progress lines: what is compiled and linked, not how.
vx_build() {
    local dir=$1 options=() targets=() arg
    shift
    for arg in "$@"; do
        case $arg in
        -*) options+=("$arg") ;;
        *) targets+=("$arg") ;;
        esac
    done
    vx_say "building in $dir"
    # A configured folder with nothing to change needs no cmake run: the build re-runs it when a
    # CMakeLists.txt changed.
    if [ ${#options[@]} -gt 0 ] || [ ! -f "$dir/programs.list" ]; then
        cmake -S "$VX_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" |
            vx_progress "configuring"
    fi
    cmake --build "$dir" -j"$(nproc)" ${targets[@]+--target "${targets[@]}"} \
        -- --no-print-directory | vx_progress building '^\[ *[0-9]+%\] (Building|Linking|Generating)'
}

# vx_program BUILD_DIR TARGET: the file the build makes for that program, as CMake lists it in
# the build folder's programs.list; no script knows the build folder's layout.
vx_program() {
    local list=$1/programs.list name path
    if [ -f "$list" ]; then
        while read -r name path; do
            if [ "$name" = "$2" ]; then
                printf '%s\n' "$path"
                return 0
            fi
        done <"$list"
    fi
    vx_say "the build in $1 lists no program $2"
    return 1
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

# vx_scratch_cluster FOLDER: a throw-away cluster in FOLDER (data, socket, server.log), started,
# with libpq's variables pointed at it for what runs next.
vx_scratch_cluster() {
    vx_cluster_init "$1/data"
    vx_cluster_start "$1/data" "$1/socket" 5432 "$1/server.log"
    export PGHOST="$1/socket" PGPORT=5432 PGUSER
    PGUSER=$(id -un)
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

#!/usr/bin/env bash
# Cross-builds, for 64-bit Windows, every library Lucen links: Qt (the modules the program uses),
# SQLite, OpenSSL (for libpq's TLS), libpq, libsodium, libyaml and GoogleTest. Sources come only
# from Debian's archive (apt-get source, through a private deb-src list; the system's apt
# configuration is left alone); the compiler is Debian's MinGW-w64.
#
# The result goes to ${LUCEN_WIN_CACHE:-/var/cache/lucen-win}/<hash>/prefix, where <hash> is the
# sha256 of this script and the toolchain file: a second run with the same recipe does nothing,
# an interrupted run picks up at the first library not yet finished. The last line printed is
# the prefix. LUCEN_JOBS caps the parallel jobs.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
toolchain=$repo/cmake/mingw-w64.cmake
jobs=${LUCEN_JOBS:-$(nproc)}

# The exact source packages (Debian 12); changing one changes the hash.
sources=(
    qt6-base=6.4.2+dfsg-10
    sqlite3=3.40.1-2+deb12u2
    openssl=3.0.17-1~deb12u2
    postgresql-15=15.20-0+deb12u1
    libsodium=1.0.18-1+deb12u1
    libyaml=0.2.5-1
    googletest=1.12.1-0.2
)

hash=$(cat "$0" "$toolchain" | sha256sum | cut -c1-16)
root=${LUCEN_WIN_CACHE:-/var/cache/lucen-win}/$hash
prefix=$root/prefix
if [ -f "$root/done" ]; then
    echo "$prefix"
    exit 0
fi

# Host packages the recipe needs (the cross compiler, tclsh for SQLite's single-file source).
"$repo"/scripts/install-deps.sh --windows

mkdir -p "$root/stamps" "$prefix"
work=$root/work
mkdir -p "$work"
log() { echo "windows-deps: $*" >&2; }
done_step() { touch "$root/stamps/$1"; }
have_step() { [ -f "$root/stamps/$1" ]; }

triple=x86_64-w64-mingw32
export CC=$triple-gcc-posix CXX=$triple-g++-posix AR=$triple-ar RANLIB=$triple-ranlib
export RC=$triple-windres WINDRES=$triple-windres STRIP=$triple-strip
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH=
cross=(--host=$triple --prefix="$prefix")

# Sources: a private apt state under $work/apt that lists only deb-src lines for the archive
# the system already uses.
fetch() {
    have_step fetch && return
    local apt=$work/apt
    mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$work/src"
    local keyring=/usr/share/keyrings/debian-archive-keyring.gpg
    cat >"$apt/sources.list" <<EOF
deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm main
deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm-updates main
deb-src [signed-by=$keyring] http://deb.debian.org/debian-security bookworm-security main
EOF
    local opts=(-o "Dir::Etc::sourcelist=$apt/sources.list" -o "Dir::Etc::sourceparts=-"
        -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache"
        -o "APT::Sandbox::User=root" -q)
    apt-get "${opts[@]}" update
    (cd "$work/src" && apt-get "${opts[@]}" source "${sources[@]}" >/dev/null)
    done_step fetch
}
srcdir() { find "$work/src" -maxdepth 1 -mindepth 1 -type d -name "$1-*" | head -1; }

build_sqlite() {
    have_step sqlite && return
    log "SQLite"
    local s b
    s=$(srcdir sqlite3)
    b=$work/build-sqlite
    rm -rf "$b" && mkdir -p "$b"
    # The single-file source is generated on the host, then compiled as one DLL with Debian's
    # own options.
    (cd "$b" && env -u CC -u CXX -u AR -u RANLIB "$s/configure" --disable-tcl >/dev/null &&
        make -s sqlite3.c sqlite3.h sqlite3ext.h >/dev/null)
    local flags=(-O2 -fno-strict-aliasing -DSQLITE_SECURE_DELETE -DSQLITE_ENABLE_COLUMN_METADATA
        -DSQLITE_ENABLE_FTS3 -DSQLITE_ENABLE_FTS3_PARENTHESIS -DSQLITE_ENABLE_RTREE=1
        -DSQLITE_SOUNDEX=1 -DSQLITE_ENABLE_UNLOCK_NOTIFY -DSQLITE_OMIT_LOOKASIDE=1
        -DSQLITE_ENABLE_DBSTAT_VTAB -DSQLITE_ALLOW_ROWID_IN_VIEW
        -DSQLITE_ENABLE_UPDATE_DELETE_LIMIT=1 -DSQLITE_ENABLE_LOAD_EXTENSION
        -DSQLITE_ENABLE_JSON1 -DSQLITE_LIKE_DOESNT_MATCH_BLOBS -DSQLITE_THREADSAFE=1
        -DSQLITE_USE_URI=1 -DSQLITE_MAX_SCHEMA_RETRY=25 -DSQLITE_ENABLE_PREUPDATE_HOOK
        -DSQLITE_ENABLE_SESSION -DSQLITE_ENABLE_STMTVTAB -DSQLITE_MAX_VARIABLE_NUMBER=250000
        "-DSQLITE_API=__declspec(dllexport)")
    mkdir -p "$prefix/bin" "$prefix/lib/pkgconfig" "$prefix/include"
    "$CC" "${flags[@]}" -shared -o "$prefix/bin/libsqlite3-0.dll" "$b/sqlite3.c" \
        -Wl,--out-implib,"$prefix/lib/libsqlite3.dll.a"
    cp "$b/sqlite3.h" "$b/sqlite3ext.h" "$prefix/include/"
    cat >"$prefix/lib/pkgconfig/sqlite3.pc" <<EOF
prefix=$prefix
Name: SQLite
Description: SQL database engine
Version: $(cat "$s/VERSION")
Libs: -L\${prefix}/lib -lsqlite3
Cflags: -I\${prefix}/include
EOF
    done_step sqlite
}

build_openssl() {
    have_step openssl && return
    log "OpenSSL"
    local s
    s=$(srcdir openssl)
    # Configure takes the cross tools from CC, AR, RANLIB and RC.
    (cd "$s" && ./Configure mingw64 shared no-tests --prefix="$prefix" --libdir=lib >/dev/null &&
        make -s -j"$jobs" build_libs >/dev/null &&
        make -s install_dev >/dev/null)
    done_step openssl
}

build_libpq() {
    have_step libpq && return
    log "libpq"
    local s
    s=$(srcdir postgresql-15)
    (cd "$s" && CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib" ./configure "${cross[@]}" \
        --without-readline --without-zlib --without-icu --without-gssapi --without-ldap \
        --with-ssl=openssl >/dev/null &&
        make -s -C src/include install >/dev/null &&
        make -s -j"$jobs" -C src/interfaces/libpq >/dev/null &&
        make -s -C src/interfaces/libpq install >/dev/null)
    done_step libpq
}

build_qt() {
    have_step qt && return
    log "Qt"
    local s b
    s=$(srcdir qt6-base)
    b=$work/build-qt
    # A fresh folder each time: cached FEATURE_* values would survive a changed configure.
    rm -rf "$b"
    # Dynamic OpenGL must go together with OpenGL, or the Windows platform plugin fails to
    # compile; Direct2D stays, without it qwindows.dll does not link. Debian's source lacks the
    # tablet header the Windows plugin needs, so tablet events are off. The offscreen platform
    # the tests use draws with FreeType, Qt's own copy.
    cmake -S "$s" -B "$b" -G Ninja -Wno-dev \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DLUCEN_WIN_PREFIX="$prefix" \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
        -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_opengl_dynamic=OFF \
        -DFEATURE_direct2d1_1=OFF -DFEATURE_vulkan=OFF -DFEATURE_tabletevent=OFF \
        -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF \
        -DFEATURE_icu=OFF -DFEATURE_fontconfig=OFF \
        -DFEATURE_freetype=ON -DFEATURE_system_freetype=OFF \
        -DFEATURE_sql=ON -DFEATURE_sql_sqlite=ON -DFEATURE_system_sqlite=ON \
        -DFEATURE_sql_psql=ON -DFEATURE_sql_odbc=OFF -DFEATURE_sql_mysql=OFF \
        -DFEATURE_sql_ibase=OFF -DFEATURE_sql_oci=OFF -DFEATURE_sql_db2=OFF \
        -DSQLite3_INCLUDE_DIR="$prefix/include" -DSQLite3_LIBRARY="$prefix/lib/libsqlite3.dll.a" \
        -DPostgreSQL_INCLUDE_DIR="$prefix/include" \
        -DPostgreSQL_TYPE_INCLUDE_DIR="$prefix/include" \
        -DPostgreSQL_LIBRARY="$prefix/lib/libpq.a" \
        >"$work/qt-configure.log"
    cmake --build "$b" -j "$jobs" >"$work/qt-build.log"
    cmake --install "$b" >/dev/null
    rm -rf "$b"
    done_step qt
}

build_autotools() { # step source-package configure-options...
    local step=$1 pkg=$2
    shift 2
    have_step "$step" && return
    log "$step"
    local s
    s=$(srcdir "$pkg")
    # Debian's sources carry no generated configure script.
    (cd "$s" && autoreconf -fi >/dev/null 2>&1 &&
        ./configure "${cross[@]}" --enable-shared --disable-static "$@" >/dev/null &&
        make -s -j"$jobs" >/dev/null && make -s install >/dev/null)
    done_step "$step"
}

build_gtest() {
    have_step gtest && return
    log "GoogleTest"
    local s
    s=$(srcdir googletest)
    cmake -S "$s" -B "$work/build-gtest" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=ON \
        -DINSTALL_GTEST=ON >/dev/null
    cmake --build "$work/build-gtest" -j "$jobs" >/dev/null
    cmake --install "$work/build-gtest" >/dev/null
    done_step gtest
}

start=$(date +%s)
fetch
build_sqlite
build_openssl
build_libpq
build_qt
build_autotools sodium libsodium
build_autotools yaml libyaml
build_gtest
rm -rf "$work"
printf '%s\n' "${sources[@]}" >"$root/sources"
touch "$root/done"
log "built in $(($(date +%s) - start)) s on $jobs jobs"
echo "$prefix"

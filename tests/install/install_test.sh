#!/usr/bin/env bash
# Installs the build into a temporary prefix and validates what a desktop sees: the three
# programs, the desktop entry (desktop-file-validate) and the AppStream metadata
# (appstreamcli validate --no-net).
set -euo pipefail
build_dir=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build_dir" --prefix "$prefix" >/dev/null
for f in bin/db-client bin/db-client-query bin/db-client-workspace; do
    [[ -x "$prefix/$f" ]] || { echo "missing after install: $f"; exit 1; }
done
# The server engine modules, where an installed program looks for them.
for f in lib/db-client/libdbc_engine_postgres.so lib/db-client/libdbc_engine_mysql.so; do
    [[ -s "$prefix/$f" ]] || { echo "missing after install: $f"; exit 1; }
done
desktop="$prefix/share/applications/so.vask.db-client.desktop"
metainfo="$prefix/share/metainfo/so.vask.db-client.metainfo.xml"
icon="$prefix/share/icons/hicolor/scalable/apps/so.vask.db-client.svg"
for f in "$desktop" "$metainfo" "$icon"; do
    [[ -s "$f" ]] || { echo "missing after install: $f"; exit 1; }
done
desktop-file-validate "$desktop"
appstreamcli validate --no-net --pedantic "$metainfo"
echo "install: programs, desktop entry, icon and metadata validated"

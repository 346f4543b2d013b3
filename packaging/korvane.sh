#!/bin/sh
# Starts KorvaneApp in the user's own folder. The program keeps config.dat in
# its current directory, so every user needs one of their own, and an installed
# program must never write beside itself. The plug-in is found through the link
# beside the program, whatever folder it is started in.
set -u

# The base-directory rules ignore an empty or relative XDG_DATA_HOME.
case ${XDG_DATA_HOME:-} in
/*) data_home=$XDG_DATA_HOME ;;
*)
    if [ -z "${HOME:-}" ]; then
        echo "korvane: neither XDG_DATA_HOME nor HOME is set; no folder for config.dat" >&2
        exit 1
    fi
    data_home=$HOME/.local/share
    ;;
esac
folder=$data_home/korvane

# Folders made here are private, as the base-directory rules ask.
if ! (umask 077 && mkdir -p -- "$folder") || ! cd -- "$folder"; then
    echo "korvane: cannot use the folder $folder" >&2
    exit 1
fi

# The launcher may be reached through a link; the program lies in the lib
# folder beside the real bin folder.
here=$(dirname -- "$(readlink -f -- "$0")")
exec "$here/../lib/korvane/KorvaneApp" "$@"

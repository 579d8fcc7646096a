#!/usr/bin/env bash
# Renders the README's gallery: each line "NUMBER FILE NAME" of gallery.txt
# is sample NUMBER of the library, rendered at 320x240 with seed 1 into
# FOLDER/FILE. The run fails when sample NUMBER is not the one named NAME.
# An animation is shown by one of its frames: NUMBER:FRAME (counted from 0).
#   docs/gallery/render.sh VORN [FOLDER]    (FOLDER: docs/gallery)
# HOME is left empty, so that a samples file of the user's own is not read.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
vorn=$1
folder=${2:-$here}
status=0
frames=$(mktemp -d)
trap 'rm -rf "$frames"' EXIT
while read -r number file name; do
  case $number in '' | '#'*) continue ;; esac
  frame=
  case $number in *:*) frame=${number#*:} number=${number%%:*} ;; esac
  if [ -n "$frame" ]; then
    out=$(HOME= "$vorn" --seed=1 -r 320x240 -s "$number" --frames="$frame" -t "$frames/f%d.png") &&
      mv "$frames/f$frame.png" "$folder/$file" || out=
  else
    out=$(HOME= "$vorn" --seed=1 -r 320x240 -s "$number" -t "$folder/$file") || out=
  fi
  if [ -z "$out" ]; then
    echo "sample $number ($name) failed" >&2
    status=1
  elif ! grep -qxF "building the sample: $name" <<< "$out"; then
    echo "sample $number is not \"$name\": $(head -1 <<< "$out")" >&2
    status=1
  else
    echo "$folder/$file: sample $number, $name"
  fi
done < "$here/gallery.txt"
exit $status

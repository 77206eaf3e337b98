#!/bin/bash
# Acts with pictwin-scan --perform (trash, delete, move, copy, and two runs at once with opposite
# rules) on generated trees that hold every hazard that has cost pictures: copies kept by one
# rule and removed by the other, a shared sidecar beside a picture of another type, a root
# reached through a symbolic link, a root written "link/..", files in the home trash and in a
# volume's .Trash-$uid. Before and after each run it takes an inventory of checksums: every
# content that was outside the trash must still be outside it afterwards, or, for a trash run,
# in a trash beside its .trashinfo; a folder no file of the run was in must still be there.
# Prints one line per case and "nothing lost", or what was lost (exit status 1).
#
# Usage: tests/perform_inventory.sh PATH/TO/pictwin-scan
set -u
scan=$(realpath "${1:?usage: $0 PATH/TO/pictwin-scan}")
for tool in convert sha256sum sqlite3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/install-deps.sh)"; exit 2; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/perform-inventory.XXXXXX")
work=$(realpath "$work")
trap 'rm -rf "$work"' EXIT
uid=$(id -u)

# A private home, settings store and runtime folder: nothing of the user's own is touched.
T="$work/t"
export HOME="$T/home"
unset XDG_DATA_HOME XDG_CACHE_HOME
export XDG_CONFIG_HOME="$work/config" SORVELIN_CONFIG_HOME="$work/config/sorvelin"
export XDG_RUNTIME_DIR="$work/run"
mkdir -p "$SORVELIN_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# Sidecars with the extension xmp go with their pictures.
sqlite3 "$SORVELIN_CONFIG_HOME/registry.sqlite" "
  CREATE TABLE reg_key(path TEXT NOT NULL COLLATE NOCASE PRIMARY KEY) WITHOUT ROWID;
  CREATE TABLE reg_value(key TEXT NOT NULL COLLATE NOCASE, name TEXT NOT NULL COLLATE NOCASE,
    type INTEGER NOT NULL, data BLOB, PRIMARY KEY(key, name)) WITHOUT ROWID;
  INSERT INTO reg_key VALUES ('Software'), ('Software\Torvanel'), ('Software\Torvanel\Sorvelin'),
    ('Software\Torvanel\Sorvelin\Settings');
  INSERT INTO reg_value VALUES ('Software\Torvanel\Sorvelin\Settings', 'EnableSidecars', 4, 1),
    ('Software\Torvanel\Sorvelin\Settings', 'SidecarExts', 1, 'xmp');"

color=0
# A small picture of its own colour.
picture() {
  mkdir -p "$(dirname "$1")"
  color=$((color + 1))
  convert -size 24x24 "xc:rgb($((color * 37 % 256)),$((color * 91 % 256)),$((color * 53 % 256)))" "$1"
}
copy() { mkdir -p "$(dirname "$2")"; cp "$1" "$2"; }
trashed() {  # trashed TRASH NAME SOURCE: a picture in a trash, with its information file
  mkdir -p "$1/files" "$1/info"
  cp "$3" "$1/files/$2"
  printf '[Trash Info]\nPath=%s\nDeletionDate=2024-01-01T00:00:00\n' "$3" >"$1/info/$2.trashinfo"
}

# The tree is made once, then copied afresh for every case (its links are absolute and point
# into $T, so the copy is the same tree).
make_tree() {
  if [ -d "$work/template" ]; then
    rm -rf "$T"
    cp -a "$work/template" "$T"
    return
  fi
  rm -rf "$T"
  mkdir -p "$T"
  # Copies that opposite rules each keep a different one of.
  for n in 1 2 3 4; do
    picture "$T/pics/p$n.jpg"
    copy "$T/pics/p$n.jpg" "$T/pics/p$n copy with a longer name.jpg"
  done
  # A shared sidecar: photo.jpg has a copy elsewhere, photo.gif beside it is another picture.
  picture "$T/pics/photo.jpg"
  copy "$T/pics/photo.jpg" "$T/pics/deeper/photo with a longer name.jpg"
  picture "$T/pics/photo.gif"
  echo '<x:xmpmeta>shared</x:xmpmeta>' >"$T/pics/photo.xmp"
  # A root reached through a symbolic link.
  picture "$T/data/linked/l1.jpg"
  copy "$T/data/linked/l1.jpg" "$T/data/linked/sub/l1 longer copy.jpg"
  ln -s "$T/data/linked" "$T/linkroot"
  # A root written "link/..": the link leads to real/inner, so ".." is real, not parent/.
  picture "$T/real/r1.jpg"
  copy "$T/real/r1.jpg" "$T/real/sub/r1 longer copy.jpg"
  mkdir -p "$T/real/inner" "$T/parent/sub"
  ln -s "$T/real/inner" "$T/parent/link"
  # The home trash and a volume's own trash hold copies of pictures that live outside them.
  picture "$HOME/photos/h1 with a longer name.jpg"
  trashed "$HOME/.local/share/Trash" "h1.jpg" "$HOME/photos/h1 with a longer name.jpg"
  picture "$T/vol/photos/v1 with a longer name.jpg"
  trashed "$T/vol/.Trash-$uid" "v1.jpg" "$T/vol/photos/v1 with a longer name.jpg"
  cp -a "$T" "$work/template"
}

in_trash() {
  case "$1" in
  "$HOME/.local/share/Trash/"* | */.Trash/* | */.Trash-*/*) return 0 ;;
  esac
  return 1
}

# "SUM PATH" of every file below $T outside the trash; and, for a trash run, of every trashed
# file that has its information file.
inventory() {  # inventory OUTSIDE_FILE TRASHED_FILE
  : >"$1"
  : >"$2"
  while IFS= read -r -d '' f; do
    if in_trash "$f"; then
      local dir name
      dir=$(dirname "$(dirname "$f")")
      name=$(basename "$f")
      [ "$(basename "$(dirname "$f")")" = files ] && [ -f "$dir/info/$name.trashinfo" ] &&
        echo "$(sha256sum <"$f" | cut -c1-64) $f" >>"$2"
    else
      echo "$(sha256sum <"$f" | cut -c1-64) $f" >>"$1"
    fi
  done < <(find "$T" -type f -print0)
}

failures=0
# check NAME TRASH_COUNTS [FOLDER...]: what was outside the trash before is still there (or, when
# TRASH_COUNTS is 1, in a trash); the folders named still exist.
check() {
  local name=$1 trash_counts=$2
  shift 2
  inventory "$work/after" "$work/after.trash"
  local lost=()
  while read -r sum path; do
    grep -q "^$sum " "$work/after" && continue
    [ "$trash_counts" = 1 ] && grep -q "^$sum " "$work/after.trash" && continue
    lost+=("$path")
  done <"$work/before"
  for folder in "$@"; do [ -d "$folder" ] || lost+=("$folder/ (a folder the run had no file in)"); done
  if [ ${#lost[@]} -eq 0 ]; then
    echo "$name: nothing lost"
  else
    failures=$((failures + 1))
    echo "$name: LOST"
    printf '  %s\n' "${lost[@]}"
    sed 's/^/  | /' "$work/out"
  fi
}

prepare() {
  make_tree
  inventory "$work/before" "$work/before.trash"
}

run() { "$scan" --no-cache --method identical "$@" >>"$work/out" 2>&1; }

# Two runs at once with opposite rules, for each way of removing.
for action in delete trash; do
  prepare
  : >"$work/out"
  run "$T/pics" --autocheck longer-name --perform "$action" &
  run "$T/pics" --autocheck shorter-name --perform "$action" &
  wait
  check "two runs at once, $action, opposite rules" "$([ $action = trash ] && echo 1 || echo 0)" \
    "$T/pics"
done

# The shared sidecar: photo.jpg is marked, photo.gif stays beside photo.xmp.
for action in delete trash move; do
  prepare
  : >"$work/out"
  extra=()
  [ "$action" = move ] && extra=(--to "$T/moved")
  run "$T/pics" --autocheck shorter-name --perform "$action" "${extra[@]}"
  lost=0
  [ -f "$T/pics/photo.xmp" ] || { echo "$action, shared sidecar: LOST $T/pics/photo.xmp"; lost=1; }
  [ $lost = 1 ] && failures=$((failures + 1))
  check "$action, shared sidecar" "$([ $action = trash ] && echo 1 || echo 0)"
done

# Roots through a link and "link/..", with empty folders removed; then a copy.
for action in delete trash move copy; do
  prepare
  : >"$work/out"
  extra=()
  case $action in move | copy) extra=(--to "$T/moved") ;; esac
  run "$T/linkroot" "$T/parent/link/.." --autocheck longer-name --delete-empty-folders \
    --perform "$action" "${extra[@]}"
  check "$action, linked root and link/.." "$([ $action = trash ] && echo 1 || echo 0)" \
    "$T/parent/sub" "$T/real/inner"
done

# Scans of the home folder and of a volume's top, where trash folders lie: a copy in the trash is
# no copy, and nothing may leave only the trashed one.
for action in delete trash; do
  prepare
  : >"$work/out"
  run "$HOME" --autocheck longer-name --perform "$action"
  run "$T/vol" --autocheck longer-name --perform "$action"
  check "$action, scans over the home trash and a volume's .Trash-$uid" \
    "$([ $action = trash ] && echo 1 || echo 0)"
done

if [ $failures -eq 0 ]; then
  echo "nothing lost"
  exit 0
fi
echo "$failures case(s) lost files"
exit 1

#!/usr/bin/env bash
# Makes the recognition benchmark's table crops: rows of an ISO code list with their names from
# an installed message catalogue, shown in a three-column `zenity --list` (GTK 3) on the test
# session's Xvfb with a label and column headers above, captured with `import` and cut around
# the label, the headers and the rows as a user's selection takes them. Run from the tree's top:
#   dbus-run-session -- scripts/test-session --exec bench/data/ocr/make-table-crops.sh [NAME...]
# Each NAME.png (8-bit grey) comes with NAME.txt: the label, then the headers and each row, a
# tab between two cells.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/ocr-tables.XXXXXX)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT

# name | iso-codes list | catalogue language | first row | rows | font | label | headers | margin
tables=(
  "table-sc-14px|4217|zh_CN|120|15|Noto Sans CJK SC 10.5|请选择一种货币：|代码,数字,货币|3"
)

# The rows FIRST to FIRST+COUNT-1 of an iso-codes list: code, number and the name in the
# catalogue's language, a tab between them.
rows() { # list language first count
  python3 - "$@" <<'EOF'
import gettext, json, sys
standard, language, first, count = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
entries = json.load(open(f'/usr/share/iso-codes/json/iso_{standard}.json'))[standard]
with open(f'/usr/share/locale/{language}/LC_MESSAGES/iso_{standard}.mo', 'rb') as mo:
    names = gettext.GNUTranslations(mo)
for entry in entries[first:first + count]:
    code = entry.get('alpha_3') or entry.get('alpha_2')
    print(f"{code}\t{entry['numeric']}\t{names.gettext(entry['name'])}")
EOF
}

# The client area of a window in root coordinates: W H X Y.
client() {
  xwininfo -id "$1" | awk -F: '/Absolute upper-left X/ {x = $2} /Absolute upper-left Y/ {y = $2}
    /Width/ {w = $2} /Height/ {h = $2} END {print w + 0, h + 0, x + 0, y + 0}'
}

mkdir -p "$HOME/.config/gtk-3.0"
for row in "${tables[@]}"; do
  IFS='|' read -r name standard language first count font label headers margin <<<"$row"
  if [ $# -gt 0 ] && ! [[ " $* " == *" $name "* ]]; then continue; fi
  printf '[Settings]\ngtk-font-name=%s\n' "$font" >"$HOME/.config/gtk-3.0/settings.ini"
  rows "$standard" "$language" "$first" "$count" >"$work/rows.txt"
  args=()
  while IFS=$'\t' read -r code number text; do args+=("$code" "$number" "$text"); done <"$work/rows.txt"
  IFS=, read -r -a columns <<<"$headers"
  # Room for every row: the label, the headers and the buttons take about 150 px.
  height=$((150 + count * 28 + 40))
  zenity --list --title=Table --text="$label" --width=520 --height="$height" \
    --column="${columns[0]}" --column="${columns[1]}" --column="${columns[2]}" "${args[@]}" \
    </dev/null >/dev/null 2>&1 &
  id=$(xdotool search --sync --name '^Table$' | head -1)
  xdotool windowmove --sync "$id" 40 60
  sleep 1 # the list finishes drawing
  import -window root "$work/root.png"
  [ -n "${OCR_CROPS_KEEP:-}" ] && cp "$work/root.png" "$OCR_CROPS_KEEP/$name-root.png"
  # The ink of the label, the headers (grey) and the rows: the client area above the buttons.
  read -r w h x y < <(client "$id")
  IFS='x+' read -r iw ih ix iy < <(convert "$work/root.png" -crop "$((w - 16))x$((h - 60))+$((x + 8))+${y}" \
    +repage -colorspace gray -threshold 70% \
    -format '%@\n' info:)
  left=$((x + 8 + ix - 1 - margin)); top=$((y + iy - 1 - margin))
  right=$((x + 8 + ix + iw + 1 + margin)); bottom=$((y + iy + ih + 1 + margin))
  convert "$work/root.png" -crop "$((right - left))x$((bottom - top))+${left}+${top}" +repage \
    -colorspace gray -depth 8 -strip "$here/$name.png"
  { echo "$label"; tr , '\t' <<<"$headers"; cat "$work/rows.txt"; } >"$here/$name.txt"
  xdotool windowkill "$id" 2>/dev/null || true
  wait 2>/dev/null || true
  echo "$name: $((right - left))x$((bottom - top)), $count rows"
done

#!/usr/bin/env bash
# Makes the recognition benchmark's crops: messages of installed Debian catalogues shown in
# zenity's text view (GTK 3) on the test session's Xvfb, captured with `import` and cut
# around the ink as a user's selection takes them. Run from the tree's top:
#   dbus-run-session -- scripts/test-session --exec bench/data/ocr/make-crops.sh [NAME...]
# Each NAME.png (8-bit grey) comes with NAME.txt, the lines shown, in reading order (the
# left view before the right one), and the table below says how each was made.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/ocr-crops.XXXXXX)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT

# No caret in the text views (the test session's home is a fresh one). GTK's text view leaves
# only a pixel or two between the text and its frame, so a margin of a few pixels around the
# ink takes in the frame's left edge, as a user's selection does.
mkdir -p "$HOME/.config/gtk-3.0"
echo 'textview text { caret-color: rgba(0, 0, 0, 0); }' >"$HOME/.config/gtk-3.0/gtk.css"

# name | catalogue (language package kind count shortest longest skip; two of them split by " / "
# for two views of different text, the left one first) | font | layout | margin | window width
crops=(
  "two-views-sc-16px|zh_CN systemd zh 30 6 20 0|Noto Sans CJK SC 12|two|3|560"
  "frame-sc-14px|zh_CN make zh 14 6 24 0|Noto Sans CJK SC 10.5|frame|3|520"
  "margin2-sc-14px|zh_CN p11-kit zh 14 6 24 0|Noto Sans CJK SC 10.5|one|2|560"
  "margin3-mixed-14px|zh_CN gnutls30 mixed 12 8 30 0|Noto Sans CJK SC 10.5|one|3|560"
  "margin4-en-11pt|zh_CN shadow en 14 20 48 0|DejaVu Sans 11|one|4|560"
  "en-9pt|zh_CN make en 16 20 56 0|DejaVu Sans 9|one|8|560"
  "en-16pt|zh_CN p11-kit en 12 16 44 0|DejaVu Sans 16|one|8|760"
  "mixed-14px|zh_CN git mixed 14 10 30 20|Noto Sans CJK SC 10.5|one|8|640"
  "sc-12px|zh_CN shadow zh 16 6 26 0|Noto Sans CJK SC 9|one|8|520"
  "sc-16px|zh_CN libc zh 14 6 22 40|Noto Sans CJK SC 12|one|8|560"
  "tc-14px|zh_TW systemd zh 14 6 24 30|Noto Sans CJK TC 10.5|one|8|560"
  "tc-12px|zh_TW make zh 16 6 24 20|Noto Sans CJK TC 9|one|8|520"
  "ja-14px|ja systemd ja 14 6 26 0|Noto Sans CJK JP 10.5|one|8|560"
  "ja-12px|ja p11-kit ja 16 6 28 0|Noto Sans CJK JP 9|one|8|520"
  "two-views-ja-en-14px|ja psql-15 ja 15 8 24 0 / ja psql-15 en 15 16 40 0|Noto Sans CJK JP 10.5|two|3|460"
  "ja-initdb-14px|ja initdb-15 ja 14 8 28 0|Noto Sans CJK JP 10.5|one|8|560"
  "ja-pgdump-12px|ja pg_dump-15 ja 16 8 28 0|Noto Sans CJK JP 9|one|8|520"
  "ko-appstream-14px|ko appstream ko 14 8 30 0|Noto Sans CJK KR 10.5|one|8|560"
  "ko-pixbuf-12px|ko gdk-pixbuf ko 16 8 30 0|Noto Sans CJK KR 9|one|8|520"
)

# Shows FILE in a text view titled TITLE at X,Y; prints the window's id once it shows its text.
show() { # file font title x y width height
  zenity --text-info --filename="$1" --font="$2" --title="$3" --width="$6" --height="$7" \
    </dev/null >/dev/null 2>&1 &
  local id
  id=$(xdotool search --sync --name "^$3\$" | head -1)
  xdotool windowmove --sync "$id" "$4" "$5"
  echo "$id"
}

# The client area of a window in root coordinates: W H X Y.
client() {
  xwininfo -id "$1" | awk -F: '/Absolute upper-left X/ {x = $2} /Absolute upper-left Y/ {y = $2}
    /Width/ {w = $2} /Height/ {h = $2} END {print w + 0, h + 0, x + 0, y + 0}'
}

# The ink of a window's text view in root coordinates: left top right bottom. The dark pixels
# above the dialog's buttons are the text (the view's frame is light grey); the bounding box
# grows by a pixel for the glyphs' light edges.
ink() { # root.png window
  local w h x y iw ih ix iy
  read -r w h x y < <(client "$2")
  IFS='x+' read -r iw ih ix iy < <(convert "$1" -crop "$((w - 16))x$((h - 60))+$((x + 8))+${y}" \
    +repage -colorspace gray -threshold 55% -format '%@\n' info:)
  echo $((x + 8 + ix - 1)) $((y + iy - 1)) $((x + 8 + ix + iw + 1)) $((y + iy + ih + 1))
}

# The lower edge of the text view's frame in root coordinates: a pixel below the last white
# row in a column near the window's left edge.
viewBottom() { # root.png window
  local w h x y ch cy
  read -r w h x y < <(client "$2")
  IFS='x+' read -r _ ch _ cy < <(convert "$1" -crop "1x$((h - 30))+$((x + 20))+${y}" +repage \
    -fill black +opaque white -bordercolor black -border 1 -format '%@\n' info:)
  echo $((y + cy - 1 + ch + 1))
}

for row in "${crops[@]}"; do
  IFS='|' read -r name catalogue font layout margin width <<<"$row"
  # Names on the command line make only those crops.
  if [ $# -gt 0 ] && ! [[ " $* " == *" $name "* ]]; then continue; fi
  # shellcheck disable=SC2086 # the catalogue fields are the arguments
  if [[ "$catalogue" == *" / "* ]]; then
    "$here/pick-messages.py" ${catalogue%% / *} >"$work/left.txt"
    "$here/pick-messages.py" ${catalogue##* / } >"$work/right.txt"
    cat "$work/left.txt" "$work/right.txt" >"$work/all.txt"
  else
    "$here/pick-messages.py" $catalogue >"$work/all.txt"
    rm -f "$work/left.txt" "$work/right.txt"
  fi
  lines=$(wc -l <"$work/all.txt")
  size=$(awk '{print $NF}' <<<"$font")
  height=$(awk -v n="$lines" -v s="$size" -v l="$layout" \
    'BEGIN {if (l == "two") n = n / 2; printf "%d", 110 + n * s * 2.3}')
  if [ "$layout" = two ]; then
    if ! [ -f "$work/left.txt" ]; then
      half=$((lines / 2))
      head -n "$half" "$work/all.txt" >"$work/left.txt"
      tail -n +"$((half + 1))" "$work/all.txt" >"$work/right.txt"
    fi
    a=$(show "$work/left.txt" "$font" ViewLeft 20 60 "$width" "$height")
    b=$(show "$work/right.txt" "$font" ViewRight $((20 + width + 12)) 60 "$width" "$height")
  else
    a=$(show "$work/all.txt" "$font" " " 40 60 "$width" "$height")
    b=
  fi
  sleep 1 # the views finish drawing
  import -window root "$work/root.png"
  # OCR_CROPS_KEEP=DIR keeps each whole screen, to look at when a cut goes wrong.
  [ -n "${OCR_CROPS_KEEP:-}" ] && cp "$work/root.png" "$OCR_CROPS_KEEP/$name-root.png"
  read -r left top right bottom < <(ink "$work/root.png" "$a")
  if [ -n "$b" ]; then
    read -r _ t2 r2 b2 < <(ink "$work/root.png" "$b")
    top=$((top < t2 ? top : t2)); right=$r2; bottom=$((bottom > b2 ? bottom : b2))
  fi
  left=$((left - margin)); top=$((top - margin)); right=$((right + margin)); bottom=$((bottom + margin))
  if [ "$layout" = frame ]; then
    # The whole frame (title bar and borders) down to the text view's lower edge.
    read -r w h x y < <(client "$a")
    read -r el er et _ < <(xprop -id "$a" _NET_FRAME_EXTENTS | tr -d ',' | awk '{print $3, $4, $5, $6}')
    vb=$(viewBottom "$work/root.png" "$a")
    left=$((x - el - margin)); top=$((y - et - margin)); right=$((x + w + er + margin)); bottom=$((vb + margin))
  fi
  convert "$work/root.png" -crop "$((right - left))x$((bottom - top))+${left}+${top}" +repage \
    -colorspace gray -depth 8 -strip "$here/$name.png"
  cp "$work/all.txt" "$here/$name.txt"
  for id in $a $b; do xdotool windowkill "$id" 2>/dev/null || true; done
  wait 2>/dev/null || true
  echo "$name: $((right - left))x$((bottom - top)), $lines lines"
done

#!/usr/bin/env bash
# Makes the game's pictures and sounds into DIR/tool/ (the game reads them relative to its working
# directory): ImageMagick draws the pictures, IPAGothic sets their text, sox makes the sounds and
# lame turns some into MP3. Everything is drawn from scratch with fixed seeds, so two runs give the
# same files. Usage: make-assets.sh DIR
#
# Rules the engine's loaders and the key colour ask of the files:
# - transparent areas are exactly the key colour, drawn without antialiasing (under R5G6B5 every
#   colour within 8 levels of the key is transparent too, so no fringe may come near it): magenta
#   (255, 0, 255) for the stage pictures, dark blue (0, 0, 128) for the cursor and the story scrolls;
# - BMP files in the plain form with the 40-byte header (BMP3), PNG files without time chunks;
# - music and a few effects as MP3 at 22.05 kHz mono, one IMA ADPCM WAV, one 8-bit WAV, the rest
#   16-bit PCM WAV.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: make-assets.sh DIR" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
out=$1/tool
stamp=$out/.made-by
want=$(sha1sum "$here/make-assets.sh" | cut -d' ' -f1)
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
  exit 0
fi
mkdir -p "$out"

# Debian's ImageMagick 6 (a stand-in named convert may shadow it earlier in PATH).
IM=convert
[ -x /usr/bin/convert ] && IM=/usr/bin/convert
font=$(fc-match -f '%{file}' 'IPAGothic:lang=ja' 2>/dev/null || true)
[ -f "$font" ] || font=/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf
for tool in sox lame; do
  command -v $tool >/dev/null || { echo "make-assets: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

KEY='#FF00FF'     # stage pictures
BLUEKEY='#000080' # cursor and story scrolls
# Keyed sprites: drawn without antialiasing on the key colour, saved as 24-bit BMP3.
sprite() { # file WxH key draw-args...
  local file=$1 size=$2 key=$3
  shift 3
  "$IM" -size "$size" "xc:$key" +antialias "$@" -type TrueColor "BMP3:$out/$file"
}
png() { # file args... (no time chunks)
  local file=$1
  shift
  "$IM" "$@" -strip -define png:exclude-chunks=date,time "PNG24:$out/$file"
}
jpg() { # file args...
  local file=$1
  shift
  "$IM" "$@" -strip -quality 90 "$out/$file"
}

# ---------------------------------------------------------------- backgrounds
# A winter night: a vertical gradient with seeded snow; never near magenta, so nothing keys out.
night() { # WxH seed top bottom file
  "$IM" -size "$1" "gradient:$3-$4" \
    \( -size "$1" xc:black -seed "$2" +noise Random -channel G -separate +channel -threshold 99.3% \) \
    -compose Screen -composite "$5"
}
night 800x600 11 '#0a1030' '#304870' "$work/night.png"
jpg title.jpg "$work/night.png" +antialias -font "$font" -fill '#f0f0ff' -stroke '#c02020' -strokewidth 2 \
  -pointsize 72 -annotate +150+200 'ゾルミナ外伝' -stroke none -fill '#ffe060' -pointsize 36 \
  -annotate +230+280 '―雪夜の逆襲！―' -fill white -pointsize 40 -annotate +350+475 'スタート' \
  -annotate +350+537 'おわり'
jpg gameover.jpg -size 800x600 gradient:'#200000'-'#000000' -font "$font" -fill '#ff4040' -pointsize 80 \
  -annotate +160+320 'GAME OVER'
jpg allclear.jpg "$work/night.png" -font "$font" -fill '#ffe060' -pointsize 64 -annotate +150+260 'ALL CLEAR!' \
  -fill white -pointsize 36 -annotate +190+360 'メリークリスマス！'
night 800x600 21 '#102040' '#607080' "$work/story1.png"
jpg stage1.jpg "$work/story1.png"
night 800x600 22 '#201030' '#604060' "$work/story2.png"
jpg stage2.jpg "$work/story2.png"
night 800x600 23 '#e8eef8' '#a0b0c8' "$work/story3.png"
jpg stage3.jpg "$work/story3.png"
# Stage 1 and 2: 1,000 pixels wide and seamless, two copies side by side scroll right; a hill line
# that starts and ends at the same height keeps the seam invisible.
night 1000x600 31 '#081028' '#20304a' "$work/field.png"
jpg haikei1.jpg "$work/field.png" -fill '#dde6f0' -draw \
  'path "M 0,560 C 250,520 350,600 500,560 C 650,520 750,600 1000,560 L 1000,600 L 0,600 Z"'
# Stage 3: fixed behind the 500-pixel field.
night 500x600 41 '#301018' '#081018' "$work/field3.png"
png haikei2.png "$work/field3.png" -fill '#404860' -draw 'rectangle 0,80 500,96'

# ---------------------------------------------------------------- stories
story() { # file lines...
  local file=$1 y=120 args=()
  shift
  for line in "$@"; do
    args+=(-annotate "+60+$y" "$line")
    y=$((y + 70))
  done
  sprite "$file" 800x1900 "$BLUEKEY" -font "$font" -pointsize 34 -fill white "${args[@]}"
}
story stage1_story.bmp '第1話「雪夜の異変」' '' '聖なる夜、サンタ達は' 'プレゼントを配るのをやめた。' \
  '代わりに空から降らせるのは' '街を埋め尽くすプレゼントの山。' '' '防衛線を越えさせるな。' \
  'プレゼントを撃ち落とせ、ゾルミナ！' '' 'Z: ショット  X: ビーム  C: ボム' '矢印: 移動  Ctrl: 高速移動'
story stage2_story.bmp '第2話「赤い包みの罠」' '' '最初のサンタは倒れた。' 'だが空はまだ静かにならない。' '' \
  '赤い包みに触れてはならない。' 'しびれて動けなくなるぞ。' '' '二人目のサンタが来る。' \
  '行け、ゾルミナ！'

# ---------------------------------------------------------------- sprites (magenta key)
sprite carsol.bmp 40x40 "$BLUEKEY" -fill '#ffe060' -draw 'polygon 4,4 36,20 4,36 12,20'
# The logo is opaque: it is read under both key colours and drawn over black.
"$IM" -size 224x144 gradient:'#203060'-'#101828' +antialias -fill '#ffffff' -draw 'rectangle 0,0 223,3' \
  -draw 'rectangle 0,140 223,143' -font "$font" -fill '#f0f0ff' -pointsize 40 -annotate +20+70 'ゾルミナ' \
  -fill '#ffe060' -pointsize 20 -annotate +24+110 'Xmas Engine' -type TrueColor "BMP3:$out/logo.bmp"
sprite jiki.bmp 48x48 "$KEY" -fill '#60a0ff' -draw 'polygon 24,2 44,44 24,34 4,44' \
  -fill white -draw 'polygon 24,10 30,28 18,28' -fill '#ffa020' -draw 'rectangle 20,36 28,46'
sprite jikitama.bmp 8x8 "$KEY" -fill '#ffff80' -draw 'rectangle 2,0 5,7'
present() { # file box ribbon
  sprite "$1" 24x24 "$KEY" -fill "$2" -draw 'rectangle 1,5 22,22' -fill "$3" -draw 'rectangle 10,5 13,22' \
    -draw 'rectangle 1,12 22,15' -draw 'polygon 6,0 12,5 6,5' -draw 'polygon 18,0 12,5 18,5'
}
present prezent1.bmp '#20a040' '#ffd020'
present prezent2.bmp '#e02020' '#ffffff'
present prezent3.bmp '#4060e0' '#ff80c0'
sprite bosstama.bmp 10x10 "$KEY" -fill '#ff3030' -draw 'circle 5,5 5,1' -fill white -draw 'point 4,4'
santa() { # file suit
  sprite "$1" 96x96 "$KEY" -fill "$2" -draw 'circle 48,60 48,22' -fill '#f8d0b0' -draw 'circle 48,38 48,22' \
    -fill white -draw 'ellipse 48,54 22,16 0,360' -fill "$2" -draw 'polygon 24,30 48,2 72,30' \
    -fill white -draw 'circle 48,4 48,0' -draw 'rectangle 24,26 72,32' -fill black \
    -draw 'rectangle 38,34 42,38' -draw 'rectangle 54,34 58,38' -draw 'rectangle 20,74 76,80'
}
santa santa1.bmp '#d02020'
santa santa2.bmp '#7020c0'
santa santa3.bmp '#202020'
# Gauges: the frame in the top 20 rows, the fill in the next 20.
png life.png -size 140x40 "xc:$KEY" +antialias -fill '#202020' -stroke white -draw 'rectangle 0,0 139,19' \
  -stroke none -fill '#30d050' -draw 'rectangle 0,20 139,39'
sprite charge.bmp 140x40 "$KEY" -fill '#40a0ff' -draw 'rectangle 0,0 139,19' -fill '#ffe040' \
  -draw 'rectangle 0,20 139,39'
sprite bom.bmp 24x24 "$KEY" -fill '#303030' -draw 'circle 12,14 12,4' -fill '#ffa000' -draw 'rectangle 11,0 13,4'
png beam.png -size 220x430 "xc:$KEY" +antialias -fill '#80d0ff' -draw 'rectangle 40,0 179,429' \
  -fill '#e0f4ff' -draw 'rectangle 80,0 139,429' -fill white -draw 'rectangle 100,0 119,429'
# Explosions as frame strips: 6 frames of 48 and 7 frames of 96, a growing then fading burst.
strip() { # file cell frames
  local cell=$1 frames=$2 file=$3 args=() i r c
  for i in $(seq 0 $((frames - 1))); do
    r=$(((i + 2) * cell / (2 * frames + 2)))
    c=$((i * cell + cell / 2))
    args+=(-fill '#ff8000' -draw "circle $c,$((cell / 2)) $c,$((cell / 2 - r))")
    args+=(-fill '#ffff60' -draw "circle $c,$((cell / 2)) $c,$((cell / 2 - r / 2))")
  done
  sprite "$file" "$((cell * frames))x$cell" "$KEY" "${args[@]}"
}
strip 48 6 bakuhatsu1.bmp
strip 96 7 bakuhatsu2.bmp
sprite line.bmp 67x22 "$KEY" -fill '#ff4040' -draw 'rectangle 0,0 66,10' -fill white -draw 'rectangle 2,3 64,7' \
  -fill '#40c0ff' -draw 'rectangle 0,11 66,21' -fill white -draw 'rectangle 2,14 64,18'

# ---------------------------------------------------------------- sounds
SOX="sox -R -q"
mono() { $SOX -n -r 22050 -c 1 -b 16 "$@"; }
mp3() { # name.wav name.mp3
  lame --quiet -t -m m --resample 22.05 -b 48 "$work/$1" "$out/$2"
}
# A tune from MIDI note numbers, each for the given beats: "note:beats ..." (0 is a rest).
tune() { # file seconds-per-beat wave notes...
  local file=$1 beat=$2 wave=$3 parts=() i=0 n b
  shift 3
  for nb in "$@"; do
    n=${nb%%:*} b=${nb##*:}
    local len
    len=$(awk "BEGIN{print $beat * $b}")
    if [ "$n" = 0 ]; then
      mono "$work/n$i.wav" trim 0 "$len"
    else
      mono "$work/n$i.wav" synth "$len" "$wave" "%$((n - 69))" fade 0 "$len" 0.04 vol 0.3
    fi
    parts+=("$work/n$i.wav")
    i=$((i + 1))
  done
  $SOX "${parts[@]}" "$work/$file"
  rm -f "${parts[@]}"
}
# A well-known carol (traditional) for the stages, calmer loops for the title and the stories.
tune bgm.wav 0.2 square 64:1 64:1 64:2 64:1 64:1 64:2 64:1 67:1 60:1.5 62:0.5 64:4 65:1 65:1 65:1.5 65:0.5 \
  65:1 64:1 64:1 64:0.5 64:0.5 64:1 62:1 62:1 64:1 62:2 67:2
mp3 bgm.wav bgm.mp3
tune loop10.wav 0.25 sine 60:1 64:1 67:1 72:1 67:1 64:1 62:1 65:1 69:1 74:1 69:1 65:1 59:1 62:1 67:1 71:2 67:2
mp3 loop10.wav loop10.mp3
tune loop7.wav 0.35 triangle 57:2 60:2 64:2 62:2 60:2 57:2 55:2 59:2 62:4
mp3 loop7.wav loop7.mp3
tune jngl.wav 0.15 square 72:1 76:1 79:1 84:3 79:1 84:4
mp3 jngl.wav jngl.mp3
mono "$work/explo.wav" synth 1.2 brownnoise fade 0 1.2 1.0 vol 0.8
mp3 explo.wav explo.mp3
mono "$out/se1.wav" synth 0.15 sine 880 fade 0 0.15 0.05 vol 0.5
mono "$out/shot.wav" synth 0.08 square 1400-700 vol 0.25
# IMA ADPCM through the ACM path.
$SOX -n -r 22050 -c 1 -e ima-adpcm "$out/beam.wav" synth 0.6 sawtooth 200-1400 fade 0 0.6 0.2 vol 0.4
# 8-bit unsigned PCM.
$SOX -n -r 22050 -c 1 -b 8 -e unsigned-integer "$out/bom.wav" synth 0.8 brownnoise fade 0 0.8 0.6 vol 0.9
mono "$out/jikihit.wav" synth 0.2 whitenoise fade 0 0.2 0.15 vol 0.4
mono "$out/bshot.wav" synth 0.12 square 500-250 vol 0.3
mono "$out/charge.wav" synth 0.4 sine 600-1800 fade 0 0.4 0.1 vol 0.5
mono "$out/hit.wav" synth 0.3 square 160-80 fade 0 0.3 0.1 vol 0.4

echo "$want" >"$stamp"

# Draws a drawing before and after upright side by side as SVG, from the two files' lines: the
# first file is the drawing as given, the second what upright made of it. Both are UTF-8 with
# LF line ends here. Nothing is computed from the records but their places on the page.
# Variables: name (the drawing's file name) and scale (the factor upright was given).

BEGIN {
  PANEL = 460        # width of one panel, in pixels
  GAP = 40           # between the panels and around them
  TOP = 44           # room above the panels for their titles
  TEXT_HEIGHT = 24   # drawing units a text is high: upright turns its direction, not its size
  PI = 4 * atan2(1, 1)
}

# Keeps the lines of both files: side 1 before, side 2 after.
{
  file = (FILENAME == ARGV[1]) ? 1 : 2
  lines[file, ++count[file]] = $0
}

END {
  bounds(1); bounds(2)
  # An empty or flat drawing still gets a page.
  if (max_x - min_x <= 0) max_x = min_x + 1
  if (max_y - min_y <= 0) max_y = min_y + 1
  k = PANEL / (max_x - min_x)
  height = (max_y - min_y) * k
  width = 2 * PANEL + 3 * GAP
  printf "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\"", width,
    TOP + height + 96
  printf " viewBox=\"0 0 %d %d\" font-family=\"sans-serif\">\n", width, TOP + height + 96
  style()
  printf "<rect width=\"100%%\" height=\"100%%\" fill=\"#ffffff\"/>\n"
  panel(1, GAP, "before: " name)
  panel(2, 2 * GAP + PANEL, "after: upright " scale " (on a copy)")
  printf "<path class=\"arrow\" d=\"M%d %sh24m-7 -6l7 6l-7 6\"/>\n", GAP + PANEL + 8,
    num(TOP + height / 2)
  legend(TOP + height + 30)
  print "</svg>"
}

# The styles: regions dashed red, what upright rewrote blue, what it kept grey.
function style() {
  print "<style>"
  print "  .frame { fill: none; stroke: #bbbbbb; }"
  print "  .region { fill: none; stroke: #d62728; stroke-width: 1.5; stroke-dasharray: 7 5; }"
  print "  .moved { fill: none; stroke: #1f5fb4; stroke-width: 2; }"
  print "  .kept { fill: none; stroke: #555555; stroke-width: 1; }"
  print "  text.moved, circle.dot.moved { fill: #1f5fb4; stroke: none; }"
  print "  text.kept, circle.dot.kept { fill: #555555; stroke: none; }"
  print "  .centre { fill: none; stroke: #d62728; stroke-width: 1.5; }"
  print "  text.region { fill: #d62728; stroke: none; font-size: 13px; }"
  print "  .arrow { fill: none; stroke: #222222; stroke-width: 2; }"
  print "  .title { font-size: 16px; font-weight: bold; fill: #222222; }"
  print "  .caption { font-size: 13px; fill: #333333; }"
  print "</style>"
}

# Widens the box that both panels show by the records of one side.
function bounds(side,    i, f, n, kind) {
  for (i = 1; i <= count[side]; i++) {
    n = split(lines[side, i], f, / /)
    kind = record(lines[side, i], n)
    if (kind == "segment") { grow(f[2], f[3]); grow(f[4], f[5]) }
    else if (kind == "circle") { grow(f[2] - f[4], f[3] - f[4]); grow(f[2] + f[4], f[3] + f[4]) }
    else if (kind == "text" || kind == "point") grow(f[2], f[3])
  }
}

function grow(x, y) {
  x += 0; y += 0
  if (!seen || x < min_x) min_x = x
  if (!seen || x > max_x) max_x = x
  if (!seen || y < min_y) min_y = y
  if (!seen || y > max_y) max_y = y
  seen = 1
}

# The kind of a record line of n fields (split at single spaces, as upright splits them); ""
# when the line is no record or too short to be one.
function record(line, n) {
  if (substr(line, 1, 1) == " ") return n >= 5 ? "segment" : ""
  if (substr(line, 1, 2) == "ci") return n >= 4 ? "circle" : ""
  if (line ~ /^c[hvs]/) return (n >= 5 && index(line, "\"")) ? "text" : ""
  if (substr(line, 1, 2) == "pt") return n >= 3 ? "point" : ""
  return ""
}

# One side's panel: its title, a frame, and every record at its place with y pointing up.
function panel(side, left, title,    i, f, n, lc, cls, kind) {
  x0 = left
  printf "<text class=\"title\" x=\"%d\" y=\"%d\">%s</text>\n", left, TOP - 14, title
  printf "<rect class=\"frame\" x=\"%d\" y=\"%d\" width=\"%d\" height=\"%s\"/>\n", left, TOP, PANEL,
    num(height)
  lc = ""
  for (i = 1; i <= count[side]; i++) {
    if (substr(lines[side, i], 1, 2) == "lc") lc = lines[side, i]
    cls = (lines[1, i] == lines[2, i]) ? "kept" : "moved"
    n = split(lines[side, i], f, / /)
    kind = record(lines[side, i], n)
    if (kind == "circle" && lc == "lc9") region(f, n)
    else if (kind == "segment") segment(f, cls)
    else if (kind == "circle") arc(f, n, cls)
    else if (kind == "text") label(lines[side, i], f, cls)
    else if (kind == "point") dot(f, cls)
  }
}

# Page coordinates of a drawing point.
function px(x) { return num(x0 + (x - min_x) * k) }
function py(y) { return num(TOP + (max_y - y) * k) }

# A number as the page writes it: one decimal, never "-0.0".
function num(v,    s) {
  s = sprintf("%.1f", v)
  return s == "-0.0" ? "0.0" : s
}

function segment(f, cls) {
  printf "<line class=\"%s\" x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\"/>\n", cls,
    px(f[2]), py(f[3]), px(f[4]), py(f[5])
}

# A rotation region: its circle dashed, its centre crossed, and its tilt written beside it.
function region(f, n,    x, y) {
  x = px(f[2]); y = py(f[3])
  printf "<circle class=\"region\" cx=\"%s\" cy=\"%s\" r=\"%s\"/>\n", x, y, num(f[4] * k)
  printf "<path class=\"centre\" d=\"M%s %sh12M%s %sv12\"/>\n", num(x - 6), y, x, num(y - 6)
  printf "<text class=\"region\" x=\"%s\" y=\"%s\">", px(f[2] + f[4] * 0.72),
    py(f[3] + f[4] * 0.72)
  printf "tilt %s°</text>\n", field(f, n, 8)
}

# A circle record: the arc from its fifth to its sixth field in degrees counterclockwise, measured
# from its tilt (the eighth), flattened by its seventh; a line of four fields is a whole circle.
# Missing fields are read as upright reads them, from " 0 180 1 0" put after the line.
function arc(f, n, cls,    x, y, r, from, to, flat, tilt) {
  x = f[2]; y = f[3]; r = f[4]
  from = field(f, n, 5); to = field(f, n, 6); flat = field(f, n, 7); tilt = field(f, n, 8)
  if (n < 5 || to - from >= 360 || to - from <= -360 || to == from) {
    printf "<ellipse class=\"%s\" cx=\"%s\" cy=\"%s\" rx=\"%s\" ry=\"%s\"", cls, px(x), py(y),
      num(r * k), num(r * flat * k)
    printf " transform=\"rotate(%s %s %s)\"/>\n", num(-tilt), px(x), py(y)
    return
  }
  printf "<path class=\"%s\" d=\"M%s %s", cls, px(ex(x, r, flat, tilt, from)),
    py(ey(y, r, flat, tilt, from))
  printf " A%s %s %s %d 0 %s %s\"/>\n", num(r * k), num(r * flat * k), num(-tilt),
    (sweep(from, to) > 180), px(ex(x, r, flat, tilt, to)), py(ey(y, r, flat, tilt, to))
}

# Field i of a record of n fields followed by " 0 180 1 0".
function field(f, n, i,    filler) {
  if (i <= n) return f[i] + 0
  split("0 180 1 0", filler, / /)
  return filler[i - n] + 0
}

function sweep(from, to,    d) {
  d = (to - from) % 360
  return d < 0 ? d + 360 : d
}

# A point of an ellipse at parameter t degrees.
function ex(x, r, flat, tilt, t,    a, b) {
  a = t * PI / 180; b = tilt * PI / 180
  return x + r * cos(a) * cos(b) - r * flat * sin(a) * sin(b)
}
function ey(y, r, flat, tilt, t,    a, b) {
  a = t * PI / 180; b = tilt * PI / 180
  return y + r * cos(a) * sin(b) + r * flat * sin(a) * cos(b)
}

# A text record: its string from the anchor along the direction vector, always as high (the
# record's size fields are the drawing program's own); the anchor marked.
function label(line, f, cls,    s, u, v, size) {
  s = substr(line, index(line, "\"") + 1)
  sub(/"$/, "", s)   # a closing quote, where the line has one, is not drawn
  gsub(/&/, "\\&amp;", s); gsub(/</, "\\&lt;", s); gsub(/>/, "\\&gt;", s)
  u = f[4]; v = f[5]
  size = TEXT_HEIGHT * k
  printf "<text class=\"%s\" x=\"%s\" y=\"%s\" font-size=\"%s\"", cls, px(f[2]), py(f[3]), num(size)
  printf " transform=\"rotate(%s %s %s)\">%s</text>\n", num(-atan2(v, u) * 180 / PI), px(f[2]),
    py(f[3]), s
  printf "<circle class=\"dot %s\" cx=\"%s\" cy=\"%s\" r=\"1.5\"/>\n", cls, px(f[2]), py(f[3])
}

function dot(f, cls) {
  printf "<circle class=\"dot %s\" cx=\"%s\" cy=\"%s\" r=\"3.5\"/>\n", cls, px(f[2]), py(f[3])
}

# The legend under the panels.
function legend(y) {
  printf "<text class=\"caption\" x=\"%d\" y=\"%d\">", GAP, y
  printf "<tspan fill=\"#d62728\">dashed red:</tspan> rotation regions, the circles under lc9.  "
  printf "<tspan fill=\"#1f5fb4\" font-weight=\"bold\">blue:</tspan>"
  printf " records in a region, which upright rewrote.  "
  printf "<tspan font-weight=\"bold\">grey:</tspan> records it left byte for byte.</text>\n"
  printf "<text class=\"caption\" x=\"%d\" y=\"%d\">", GAP, y + 20
  printf "Each region's records are turned about its centre by minus its tilt"
  printf " and scaled by %s about it; its own circle is a record too.</text>\n", scale
  printf "<text class=\"caption\" x=\"%d\" y=\"%d\">", GAP, y + 40
  printf "Both panels show the same area of the drawing, with y pointing up.</text>\n"
}

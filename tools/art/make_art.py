#!/usr/bin/python3
"""Draws every picture, the icon, the cursor and the sound of Kestrevo.

Run:  /usr/bin/python3 tools/art/make_art.py [--out src/resources] [--preview DIR]

The results are committed; the build only compiles them into the program.
Everything is drawn here from shapes and the two system fonts, nothing is copied.
Shapes are drawn at SS times the final size and scaled down, which gives clean
anti-aliased edges; small captions are drawn at the final size so they stay crisp.
"""

import argparse
import io
import math
import os
import struct
import sys
import wave

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

SS = 4  # supersampling factor for shapes

FONT_CJK = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"
FONT_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
FONT_SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"

# Brand palette: a deep teal night sky for the header, a mint-to-teal mark.
HEADER_TOP = (8, 44, 53)
HEADER_BOT = (12, 78, 82)
MINT = (52, 214, 180)
TEAL = (17, 158, 138)
TEAL_DARK = (10, 104, 96)
INK = (11, 52, 60)          # darkest brand tone (eye, outlines)
AMBER = (255, 196, 77)      # the kestrel's eye ring and cere
BODY = (255, 255, 255)
COLUMN = (239, 246, 245)
CARD_LINE = (214, 228, 225)
BOTTOM_BAR = (230, 239, 237)
TEXT_DARK = (44, 62, 64)
SWITCH_ON = ((46, 199, 135), (28, 165, 108))
SWITCH_OFF = ((162, 174, 180), (140, 153, 160))


# ---------------------------------------------------------------- helpers

def lerp(a, b, t):
    return tuple(int(round(x + (y - x) * t)) for x, y in zip(a, b))


def lighter(c, t):
    return lerp(c[:3], (255, 255, 255), t)


def darker(c, t):
    return lerp(c[:3], (0, 0, 0), t)


def new(w, h, colour=(0, 0, 0, 0)):
    return Image.new("RGBA", (w, h), colour)


def mask(w, h):
    m = Image.new("L", (w, h), 0)
    return m, ImageDraw.Draw(m)


def vgrad(w, h, top, bottom, y0=0, y1=None):
    """RGB(A) vertical gradient; colours may carry alpha."""
    if y1 is None:
        y1 = h
    top = tuple(top) + ((255,) if len(top) == 3 else ())
    bottom = tuple(bottom) + ((255,) if len(bottom) == 3 else ())
    col = Image.new("RGBA", (1, h))
    span = max(1, y1 - y0 - 1)
    for y in range(h):
        t = min(1.0, max(0.0, (y - y0) / span))
        col.putpixel((0, y), lerp(top, bottom, t))
    return col.resize((w, h), Image.NEAREST)


def hgrad(w, h, left, right):
    return vgrad(h, w, left, right).transpose(Image.Transpose.TRANSPOSE)


def paint(dst, m, fill, opacity=1.0):
    """Composites a colour or a picture of dst's size onto dst through mask m."""
    if isinstance(fill, Image.Image):
        layer = fill.copy()
        a = ImageChops.multiply(layer.getchannel("A"), m)
    else:
        fill = tuple(fill)
        alpha = fill[3] if len(fill) == 4 else 255
        layer = Image.new("RGBA", dst.size, fill[:3] + (0,))
        a = m.point(lambda v: v * alpha // 255)
    if opacity < 1.0:
        a = a.point(lambda v: int(v * opacity))
    layer.putalpha(a)
    dst.alpha_composite(layer)


def down(img, w, h):
    return img.resize((w, h), Image.LANCZOS)


def font(path, size, index=0):
    return ImageFont.truetype(path, size, index=index)


def text_mask(size, text, fnt, xy, bold=0, spacing=0, anchor="la"):
    m, d = mask(*size)
    if spacing:
        x, y = xy
        for ch in text:
            d.text((x, y), ch, font=fnt, fill=255, anchor=anchor,
                   stroke_width=bold, stroke_fill=255)
            x += fnt.getlength(ch) + spacing
    else:
        d.text(xy, text, font=fnt, fill=255, anchor=anchor, stroke_width=bold, stroke_fill=255)
    return m


def text_width(text, fnt, spacing=0):
    return sum(fnt.getlength(c) for c in text) + spacing * (len(text) - 1) if spacing else fnt.getlength(text)


def draw_text(dst, xy, text, fnt, colour, shadow=None, anchor="la", spacing=0, bold=0):
    """Text at the final size (crisp); shadow = (dx, dy, rgba)."""
    if shadow:
        dx, dy, sc = shadow
        paint(dst, text_mask(dst.size, text, fnt, (xy[0] + dx, xy[1] + dy), bold, spacing, anchor), sc)
    paint(dst, text_mask(dst.size, text, fnt, xy, bold, spacing, anchor), colour)


def bezier(p0, p1, p2, p3, n=24):
    pts = []
    for i in range(1, n + 1):
        t = i / n
        u = 1 - t
        pts.append((u ** 3 * p0[0] + 3 * u * u * t * p1[0] + 3 * u * t * t * p2[0] + t ** 3 * p3[0],
                    u ** 3 * p0[1] + 3 * u * u * t * p1[1] + 3 * u * t * t * p2[1] + t ** 3 * p3[1]))
    return pts


def path(start, segments):
    """segments: ('C', c1, c2, end) or ('L', end). Returns a point list."""
    pts = [start]
    cur = start
    for seg in segments:
        if seg[0] == "C":
            pts += bezier(cur, seg[1], seg[2], seg[3])
            cur = seg[3]
        else:
            pts.append(seg[1])
            cur = seg[1]
    return pts


def scale_pts(pts, s, ox=0.0, oy=0.0):
    return [(ox + x * s, oy + y * s) for x, y in pts]


def soft_shadow(m, radius, dx=0, dy=0):
    sh = m.filter(ImageFilter.GaussianBlur(radius))
    return ImageChops.offset(sh, dx, dy)


# ---------------------------------------------------------------- the mark

# Shield and falcon head on a 100 x 100 design grid; the head faces right.
SHIELD = path((50, 4), [
    ("C", (62, 9), (76, 12), (90, 12)),
    ("L", (90, 46)),
    ("C", (90, 70), (74, 88), (50, 97)),
    ("C", (26, 88), (10, 70), (10, 46)),
    ("L", (10, 12)),
    ("C", (24, 12), (38, 9), (50, 4)),
])

def _fit(pts, k=0.94, cx=50.0, cy=60.0, dx=-2.0, dy=0.0):
    return [(cx + (x - cx) * k + dx, cy + (y - cy) * k + dy) for x, y in pts]


HEAD = _fit(path((20, 94), [
    ("C", (18, 78), (21, 60), (29, 47)),      # nape
    ("C", (37, 35), (51, 28), (64, 29)),      # flat crown
    ("C", (72, 30), (78, 33), (82, 37)),      # brow down to the cere
    ("C", (87, 40), (91, 45), (90, 52)),      # upper mandible
    ("C", (89, 57), (86, 60), (83, 62)),      # hooked tip
    ("C", (84, 58), (83, 55), (80, 54)),      # under the hook
    ("L", (74, 54)),                          # gape
    ("C", (72, 61), (68, 68), (62, 74)),      # throat
    ("C", (56, 82), (50, 90), (46, 99)),      # breast
]))

# The dark hood of a falcon: crown and nape, and the "moustache" below the eye.
HOOD = _fit(path((0, 0), [
    ("L", (100, 0)),
    ("L", (100, 30)),
    ("L", (77, 34)),
    ("C", (73, 40), (71, 44), (69, 48)),      # in front of the eye
    ("C", (68, 56), (67, 63), (63, 70)),      # the moustache, down
    ("C", (59, 66), (57, 59), (56, 53)),      # and back up behind it
    ("C", (52, 50), (46, 49), (42, 52)),      # over the white cheek
    ("C", (39, 57), (39, 68), (41, 80)),      # down the nape
    ("L", (44, 100)),
    ("L", (0, 100)),
]))

BEAK = _fit(path((78, 33), [
    ("C", (86, 38), (91, 45), (90, 52)),
    ("C", (89, 57), (86, 60), (83, 62)),
    ("C", (84, 58), (83, 55), (80, 54)),
    ("L", (74, 54)),
    ("C", (75, 47), (76, 39), (78, 33)),
]))

CERE = _fit(path((78.5, 32), [("C", (76.5, 40), (75.5, 47), (74.5, 54))]))

EYE = _fit([(64.5, 40.5)])[0]


def draw_mark(size, detail=True, flat_bg=None):
    """The shield with the falcon head, size x size, transparent outside."""
    big = size * SS * (2 if size <= 32 else 1)
    s = big / 100.0
    img = new(big, big)

    m, d = mask(big, big)
    d.polygon(scale_pts(SHIELD, s), fill=255)
    if detail:
        paint(img, soft_shadow(m, big * 0.02, 0, int(big * 0.015)), (0, 0, 0, 90))
    paint(img, m, vgrad(big, big, MINT, TEAL_DARK, int(8 * s), int(96 * s)))
    if detail:
        # a lighter rim just inside the edge
        inner, di = mask(big, big)
        di.polygon(scale_pts([(50 + (x - 50) * 0.92, 52 + (y - 52) * 0.92) for x, y in SHIELD], s), fill=255)
        rim = ImageChops.subtract(m, inner)
        paint(img, rim, (255, 255, 255, 60))
        # the left half a little lighter: a folded, faceted shield
        half, dh = mask(big, big)
        dh.rectangle((0, 0, int(50 * s), big), fill=255)
        paint(img, ImageChops.multiply(inner, half), (255, 255, 255, 22))

    hm, dh = mask(big, big)
    dh.polygon(scale_pts(HEAD, s), fill=255)
    hm = ImageChops.multiply(hm, m)  # the neck is cut off by the shield's edge
    if detail:
        paint(img, soft_shadow(hm, big * 0.012, int(big * 0.01), int(big * 0.012)), (0, 40, 40, 80))
    paint(img, hm, (255, 255, 255))

    # the hood, clipped to the head
    km, dk = mask(big, big)
    dk.polygon(scale_pts(HOOD, s), fill=255)
    paint(img, ImageChops.multiply(km, hm), vgrad(big, big, (24, 74, 84), INK, int(28 * s), int(80 * s)))

    bm, db = mask(big, big)
    db.polygon(scale_pts(BEAK, s), fill=255)
    paint(img, bm, vgrad(big, big, (112, 136, 146), (58, 80, 90), int(32 * s), int(62 * s)))
    # cere: the amber band where the beak meets the face
    cm, dc = mask(big, big)
    dc.line(scale_pts(CERE, s), fill=255, width=max(1, int(3.6 * s)))
    paint(img, ImageChops.multiply(cm, hm), AMBER)

    ex, ey = EYE
    er = 6.2 if detail else 7.5
    em, de = mask(big, big)
    de.ellipse(((ex - er) * s, (ey - er) * s, (ex + er) * s, (ey + er) * s), fill=255)
    paint(img, em, AMBER)
    er2 = er * 0.66
    em, de = mask(big, big)
    de.ellipse(((ex - er2) * s, (ey - er2) * s, (ex + er2) * s, (ey + er2) * s), fill=255)
    paint(img, em, INK)
    if detail:
        hr = er * 0.25
        em, de = mask(big, big)
        de.ellipse(((ex + 1.5 - hr) * s, (ey - 1.8 - hr) * s, (ex + 1.5 + hr) * s, (ey - 1.8 + hr) * s), fill=255)
        paint(img, em, (255, 255, 255))

    out = down(img, size, size)
    if flat_bg is not None:
        bg = new(size, size, flat_bg)
        bg.alpha_composite(out)
        out = bg
    return out


def draw_mark_small(size):
    """16 px: fewer details, so the head still reads at that size."""
    big = 16 * 16
    s = big / 100.0
    img = new(big, big)
    m, d = mask(big, big)
    d.polygon(scale_pts(SHIELD, s), fill=255)
    paint(img, m, vgrad(big, big, MINT, TEAL_DARK, int(8 * s), int(96 * s)))
    hm, dh = mask(big, big)
    dh.polygon(scale_pts(HEAD, s), fill=255)
    hm = ImageChops.multiply(hm, m)
    paint(img, hm, (255, 255, 255))
    km, dk = mask(big, big)
    dk.polygon(scale_pts(HOOD, s), fill=255)
    paint(img, ImageChops.multiply(km, hm), INK)
    bm, db = mask(big, big)
    db.polygon(scale_pts(BEAK, s), fill=255)
    paint(img, bm, INK)
    ex, ey = EYE
    er = 8.0
    em, de = mask(big, big)
    de.ellipse(((ex - er) * s, (ey - er) * s, (ex + er) * s, (ey + er) * s), fill=255)
    paint(img, em, AMBER)
    return down(img, size, size)


# ---------------------------------------------------------------- digits

def make_digit(ch, width):
    w, h = width * SS, 20 * SS
    img = new(w, h)
    f = font(FONT_BOLD, 21 * SS)
    l, t, r, b = f.getbbox(ch)
    x = (w - (r - l)) / 2 - l
    y = (h - (b - t)) / 2 - t
    m = text_mask((w, h), ch, f, (x, y))
    paint(img, soft_shadow(m, SS * 0.8, 0, SS), (0, 12, 16, 150))
    paint(img, m, vgrad(w, h, (255, 255, 255), (196, 245, 232), int(y + t), int(y + b)))
    return down(img, width, 20)


# ---------------------------------------------------------------- switches

def make_switch(on, state):
    W, H = 70, 25
    w, h = W * SS, H * SS
    top, bottom = SWITCH_ON if on else SWITCH_OFF
    if state == "over":
        top, bottom = lighter(top, 0.14), lighter(bottom, 0.14)
    elif state == "down":
        top, bottom = darker(top, 0.12), darker(bottom, 0.12)
    img = new(w, h)
    m, d = mask(w, h)
    d.rounded_rectangle((0, 0, w - 1, h - 1), radius=h // 2, fill=255)
    paint(img, m, vgrad(w, h, top, bottom))
    # inner shadow along the top edge gives the track some depth
    inner, di = mask(w, h)
    di.rounded_rectangle((0, SS * 1.2, w - 1, h - 1 + SS * 1.2), radius=h // 2, fill=255)
    paint(img, ImageChops.subtract(m, inner), (0, 0, 0, 40))

    kd = (H - 4) * SS
    ky = 2 * SS
    kx = (W - 2) * SS - kd if on else 2 * SS
    if state == "down":
        kx += -SS if on else SS
    km, dk = mask(w, h)
    dk.ellipse((kx, ky, kx + kd, ky + kd), fill=255)
    paint(img, ImageChops.multiply(soft_shadow(km, SS * 1.0, 0, SS), m), (0, 0, 0, 70))
    paint(img, km, vgrad(w, h, (255, 255, 255), (236, 241, 242), ky, ky + kd))
    out = down(img, W, H)

    f = font(FONT_CJK, 12)
    text = "已开启" if on else "未开启"
    area = (3, W - 24) if on else (24, W - 3)
    cx = (area[0] + area[1]) / 2
    col = (255, 255, 255)
    shadow = (0, 1, (0, 60, 40, 90)) if on else (0, 1, (60, 70, 75, 110))
    draw_text(out, (cx, H / 2 + 0.5), text, f, col, shadow=shadow, anchor="mm")
    return out


# ---------------------------------------------------------------- share buttons

def glyph_weibo(img, cx, cy, r):
    """A speech bubble with an eye in it: 'say what you see'."""
    s = SS
    m, d = mask(*img.size)
    d.ellipse((cx - r, cy - r, cx + r, cy + r), fill=255)
    paint(img, soft_shadow(m, s, 0, s), (150, 40, 10, 60))
    paint(img, m, vgrad(img.size[0], img.size[1], (255, 128, 64), (232, 62, 46), int(cy - r), int(cy + r)))
    bw, bh = r * 1.15, r * 0.82
    bm, db = mask(*img.size)
    db.ellipse((cx - bw / 2 - 0.02 * r, cy - bh / 2 - 0.12 * r, cx + bw / 2, cy + bh / 2 - 0.12 * r), fill=255)
    db.polygon([(cx - bw * 0.28, cy + bh * 0.22), (cx - bw * 0.42, cy + bh * 0.78), (cx - bw * 0.02, cy + bh * 0.30)],
               fill=255)
    paint(img, bm, (255, 255, 255))
    # the eye: almond outline and pupil
    ew, eh = bw * 0.58, bh * 0.46
    ey = cy - 0.12 * r
    em, de = mask(*img.size)
    de.ellipse((cx - ew / 2, ey - eh / 2, cx + ew / 2, ey + eh / 2), fill=255)
    paint(img, em, (232, 72, 46))
    pr = eh * 0.36
    pm, dp = mask(*img.size)
    dp.ellipse((cx - pr, ey - pr, cx + pr, ey + pr), fill=255)
    paint(img, pm, (255, 255, 255))


def star_points(cx, cy, ro, ri, n=5, rot=-math.pi / 2):
    pts = []
    for i in range(n * 2):
        rr = ro if i % 2 == 0 else ri
        a = rot + i * math.pi / n
        pts.append((cx + rr * math.cos(a), cy + rr * math.sin(a)))
    return pts


def glyph_qzone(img, cx, cy, r):
    s = SS
    m, d = mask(*img.size)
    d.ellipse((cx - r, cy - r, cx + r, cy + r), fill=255)
    paint(img, soft_shadow(m, s, 0, s), (10, 50, 120, 60))
    paint(img, m, vgrad(img.size[0], img.size[1], (66, 160, 245), (28, 104, 208), int(cy - r), int(cy + r)))
    sm, ds = mask(*img.size)
    ds.polygon(star_points(cx, cy + r * 0.06, r * 0.66, r * 0.29), fill=255)
    paint(img, soft_shadow(sm, s * 0.8, 0, s // 2), (0, 30, 90, 80))
    paint(img, sm, vgrad(img.size[0], img.size[1], (255, 226, 92), (255, 184, 28), int(cy - r * 0.6), int(cy + r * 0.6)))
    # a small swoosh under the star, like a ring around a planet
    om, do = mask(*img.size)
    do.arc((cx - r * 0.78, cy + r * 0.05, cx + r * 0.78, cy + r * 0.62), 20, 160, fill=255, width=int(r * 0.12))
    paint(img, ImageChops.subtract(om, sm), (255, 255, 255, 200))


def make_share(kind, state):
    W, H = 190, 44
    w, h = W * SS, H * SS
    accent = (238, 84, 52) if kind == "weibo" else (38, 128, 226)
    img = new(w, h)
    m, d = mask(w, h)
    d.rounded_rectangle((0, 0, w - 1, h - 1), radius=6 * SS, fill=255)
    if state == "normal":
        face = ((255, 255, 255), (248, 251, 251))
        line = CARD_LINE
    elif state == "over":
        face = (lighter(accent, 0.94), lighter(accent, 0.90))
        line = lighter(accent, 0.45)
    else:
        face = (lighter(accent, 0.84), lighter(accent, 0.80))
        line = lighter(accent, 0.30)
    paint(img, m, line)
    inner, di = mask(w, h)
    di.rounded_rectangle((SS, SS, w - 1 - SS, h - 1 - SS), radius=5 * SS, fill=255)
    paint(img, inner, vgrad(w, h, face[0], face[1]))
    shift = SS if state == "down" else 0
    cx, cy, r = 26 * SS, 22 * SS + shift, 14 * SS
    if kind == "weibo":
        glyph_weibo(img, cx, cy, r)
    else:
        glyph_qzone(img, cx, cy, r)
    # a chevron at the right edge says "this opens something"
    cm, dc = mask(w, h)
    ax = 172 * SS
    ay = 22 * SS + shift
    dc.line([(ax - 3 * SS, ay - 5 * SS), (ax + 2 * SS, ay), (ax - 3 * SS, ay + 5 * SS)], fill=255,
            width=int(1.6 * SS), joint="curve")
    paint(img, cm, (170, 184, 186) if state == "normal" else accent)
    out = down(img, W, H)
    text = "分享到新浪微博" if kind == "weibo" else "分享到QQ空间"
    f = font(FONT_CJK, 14)
    draw_text(out, (50, H / 2 + (1 if state == "down" else 0)), text, f,
              TEXT_DARK if state == "normal" else darker(accent, 0.35), anchor="lm")
    return out


# ---------------------------------------------------------------- caption button

def make_blue_button(state):
    W, H = 172, 34
    w, h = W * SS, H * SS
    base = {
        "normal": ((30, 186, 160), (14, 146, 126)),
        "over": ((52, 204, 178), (22, 164, 142)),
        "down": ((13, 130, 112), (11, 116, 100)),
        "disabled": ((186, 197, 200), (168, 180, 184)),
    }[state]
    img = new(w, h)
    m, d = mask(w, h)
    d.rounded_rectangle((0, 0, w - 1, h - 1), radius=5 * SS, fill=255)
    paint(img, m, darker(base[1], 0.18))  # edge
    inner, di = mask(w, h)
    di.rounded_rectangle((SS, SS, w - 1 - SS, h - 1 - SS * 1.5), radius=4 * SS, fill=255)
    paint(img, inner, vgrad(w, h, base[0], base[1]))
    if state != "down":
        hl, dl = mask(w, h)
        dl.rounded_rectangle((SS, SS, w - 1 - SS, h // 2), radius=4 * SS, fill=255)
        paint(img, ImageChops.multiply(hl, inner), (255, 255, 255, 26))
        top, dt = mask(w, h)
        dt.line([(5 * SS, int(1.6 * SS)), (w - 5 * SS, int(1.6 * SS))], fill=255, width=SS)
        paint(img, top, (255, 255, 255, 70))
    return down(img, W, H)


def make_update_icon():
    W = 16
    w = W * SS
    img = new(w, w)
    m, d = mask(w, w)
    c = w / 2
    r = 5.6 * SS
    lw = int(1.9 * SS)
    d.arc((c - r, c - r, c + r, c + r), 200, 330, fill=255, width=lw)
    d.arc((c - r, c - r, c + r, c + r), 20, 150, fill=255, width=lw)

    def head(angle_deg, forward):
        a = math.radians(angle_deg)
        px, py = c + r * math.cos(a), c + r * math.sin(a)
        # tangent in the direction of travel (clockwise)
        tx, ty = -math.sin(a), math.cos(a)
        if not forward:
            tx, ty = -tx, -ty
        nx, ny = math.cos(a), math.sin(a)
        L = 3.4 * SS
        tip = (px + tx * L, py + ty * L)
        return [tip, (px + nx * L * 0.9, py + ny * L * 0.9), (px - nx * L * 0.9, py - ny * L * 0.9)]

    d.polygon(head(330, True), fill=255)
    d.polygon(head(150, True), fill=255)
    paint(img, soft_shadow(m, SS * 0.6, 0, SS // 2), (0, 60, 50, 90))
    paint(img, m, (255, 255, 255))
    return down(img, W, W)


# ---------------------------------------------------------------- caption-bar buttons

def make_cap(kind, state):
    W = 27
    w = W * SS
    img = new(w, w)
    if state != "normal":
        m, d = mask(w, w)
        d.rectangle((0, 0, w, w), fill=255)
        if kind == "close":
            paint(img, m, (232, 72, 77) if state == "up" else (196, 50, 56))
        else:
            paint(img, m, (255, 255, 255, 40) if state == "up" else (0, 0, 0, 60))
    g, dg = mask(w, w)
    c = w / 2
    lw = int(1.5 * SS)
    if kind == "close":
        k = 4.6 * SS
        dg.line([(c - k, c - k), (c + k, c + k)], fill=255, width=lw)
        dg.line([(c - k, c + k), (c + k, c - k)], fill=255, width=lw)
    else:
        k = 5 * SS
        dg.rectangle((c - k, c + 0.5 * SS, c + k, c + 0.5 * SS + lw), fill=255)
    paint(img, g, (255, 255, 255, 225 if state == "normal" else 255))
    return down(img, W, W)


# ---------------------------------------------------------------- main window art

def make_background():
    W, H = 652, 435
    img = new(W, H, BODY + (255,))
    d = ImageDraw.Draw(img)
    # header band
    header = vgrad(W, 108, HEADER_TOP, HEADER_BOT)
    img.paste(header, (0, 0))

    # decoration in the header: a faint radar of rings around the counter side,
    # a falcon's field of view, drawn at 2x for smooth arcs
    deco = new(W * 2, 108 * 2)
    for i, rr in enumerate(range(60, 520, 46)):
        m, dm = mask(W * 2, 108 * 2)
        cx, cy = 560 * 2, 30 * 2
        dm.ellipse((cx - rr * 2, cy - rr * 2, cx + rr * 2, cy + rr * 2), outline=255, width=2)
        paint(deco, m, (120, 240, 215, max(6, 26 - i * 3)))
    # a soft light from the upper left
    glow, dg = mask(W * 2, 108 * 2)
    dg.ellipse((-300, -360, 700, 260), fill=255)
    paint(deco, glow.filter(ImageFilter.GaussianBlur(80)), (90, 220, 200, 34))
    img.alpha_composite(down(deco, W, 108), (0, 0))

    # a mint hairline closes the header
    line = hgrad(W, 2, MINT + (0,), MINT + (255,))
    line2 = hgrad(W, 2, MINT + (255,), MINT + (40,))
    strip = new(W, 2)
    strip.alpha_composite(line.crop((0, 0, W // 2, 2)).resize((W // 2, 2)), (0, 0))
    strip.alpha_composite(line2.crop((0, 0, W - W // 2, 2)).resize((W - W // 2, 2)), (W // 2, 0))
    img.alpha_composite(strip, (0, 106))

    # right column, slightly tinted, with a divider toward the page panel
    d.rectangle((445, 108, W - 1, 407), fill=COLUMN)
    d.line((444, 108, 444, 407), fill=(214, 228, 225))
    d.line((439, 108, 443, 108), fill=BODY)

    # setting rows: white cards behind the two switches
    for top in (115, 158):
        card = new(W * SS, 40 * SS)
        m, dm = mask(W * SS, 40 * SS)
        dm.rounded_rectangle((452 * SS, 0, 642 * SS, 39 * SS - 1), radius=6 * SS, fill=255)
        paint(card, m, CARD_LINE)
        m2, dm2 = mask(W * SS, 40 * SS)
        dm2.rounded_rectangle((453 * SS, SS, 641 * SS, 38 * SS - 1), radius=5 * SS, fill=255)
        paint(card, m2, (255, 255, 255))
        img.alpha_composite(down(card, W, 40), (0, top))
    # small accent bars beside the row and section labels
    for y in (129, 169, 215):
        d.rounded_rectangle((454, y, 456, y + 11), radius=1, fill=TEAL)
    # a dotted rule above the support section
    for x in range(454, 642, 4):
        d.point((x, 205), fill=(196, 214, 210))

    # bottom bar for the links
    d.rectangle((0, 408, W - 1, H - 1), fill=BOTTOM_BAR)
    d.line((0, 408, W - 1, 408), fill=(206, 222, 219))
    # a thin frame so the borderless window has an edge on any desktop
    d.line((0, 108, 0, H - 1), fill=(150, 176, 172))
    d.line((W - 1, 108, W - 1, H - 1), fill=(150, 176, 172))
    d.line((0, H - 1, W - 1, H - 1), fill=(150, 176, 172))
    return img


def make_grid():
    """Four dark slots behind the counter digits (digits at x 526 + 28 k, y 69)."""
    W, H = 110, 30
    w, h = W * SS, H * SS
    img = new(w, h)
    for k in range(4):
        x0 = (1 + 28 * k) * SS
        box = (x0, 2 * SS, x0 + 24 * SS - 1, 28 * SS - 1)
        m, d = mask(w, h)
        d.rounded_rectangle(box, radius=4 * SS, fill=255)
        paint(img, m, vgrad(w, h, (4, 30, 36, 200), (6, 40, 46, 220), 2 * SS, 28 * SS))
        # light lower edge, as if the slot were cut into the header
        edge, de = mask(w, h)
        de.rounded_rectangle((box[0], box[1] + SS, box[2], box[3] + SS), radius=4 * SS, fill=255)
        paint(img, ImageChops.subtract(edge, m), (120, 240, 215, 70))
        # the flip line across the middle
        fl, df = mask(w, h)
        df.line([(box[0] + SS, 15 * SS), (box[2] - SS, 15 * SS)], fill=255, width=SS)
        paint(img, fl, (0, 0, 0, 110))
    return down(img, W, H)


def make_big_title():
    W, H = 300, 36
    w, h = W * SS, H * SS
    img = new(w, h)
    f = font(FONT_CJK, 25 * SS)
    text = "弹窗广告拦截"
    m = text_mask((w, h), text, f, (0, h / 2), bold=int(0.5 * SS), spacing=2 * SS, anchor="lm")
    paint(img, soft_shadow(m, SS * 1.2, 0, SS), (0, 20, 24, 140))
    paint(img, m, vgrad(w, h, (255, 255, 255), (206, 246, 236), 4 * SS, 32 * SS))
    tw = text_width(text, f, 2 * SS) + 2 * SS
    # the tag beside the title
    tag = "永久免费 · 清爽桌面"
    tf = font(FONT_CJK, 12)
    tag_w = int(tf.getlength(tag)) + 16
    x0 = int(tw / SS) + 12
    pm, dp = mask(w, h)
    dp.rounded_rectangle((x0 * SS, 9 * SS, (x0 + tag_w) * SS, 27 * SS), radius=9 * SS, outline=255, width=SS)
    paint(img, pm, MINT + (220,))
    out = down(img, W, H)
    draw_text(out, (x0 + tag_w / 2, 18), tag, tf, MINT + (255,), anchor="mm")
    return out


def make_main_icon():
    """A popup window guarded by the shield: what the program does."""
    W, H = 64, 48
    w, h = W * SS, H * SS
    img = new(w, h)
    win = (3 * SS, 5 * SS, 45 * SS, 39 * SS)
    m, d = mask(w, h)
    d.rounded_rectangle(win, radius=4 * SS, fill=255)
    paint(img, soft_shadow(m, 2 * SS, 0, SS), (0, 0, 0, 70))
    paint(img, m, (255, 255, 255, 40))
    o, do = mask(w, h)
    do.rounded_rectangle(win, radius=4 * SS, outline=255, width=int(1.8 * SS))
    do.line([(win[0], 12 * SS), (win[2], 12 * SS)], fill=255, width=int(1.6 * SS))
    paint(img, o, (255, 255, 255, 230))
    # title bar dots and the crossed-out ad lines inside
    dots, dd = mask(w, h)
    for i in range(3):
        cx = win[0] + (5 + 4.5 * i) * SS
        dd.ellipse((cx - 1.2 * SS, 8.5 * SS - 1.2 * SS, cx + 1.2 * SS, 8.5 * SS + 1.2 * SS), fill=255)
    for i, y in enumerate((18, 23, 28)):
        dd.rounded_rectangle((win[0] + 6 * SS, y * SS, win[0] + (30 - 8 * i) * SS, (y + 2) * SS), radius=SS, fill=255)
    paint(img, dots, (255, 255, 255, 150))
    # the shield badge in front
    mark = draw_mark(30)
    layer = new(W, H)
    layer.alpha_composite(mark, (32, 17))
    out = down(img, W, H)
    out.alpha_composite(layer)
    return out


def make_qr_placeholder():
    """A decorative square pattern around the mark; deliberately not a code."""
    N = 120
    w = N * SS
    img = new(w, w)
    m, d = mask(w, w)
    d.rounded_rectangle((0, 0, w - 1, w - 1), radius=8 * SS, fill=255)
    paint(img, m, CARD_LINE)
    m2, d2 = mask(w, w)
    d2.rounded_rectangle((SS, SS, w - 1 - SS, w - 1 - SS), radius=7 * SS, fill=255)
    paint(img, m2, (255, 255, 255))
    # rounded tiles whose density and tone drift from corner to corner; no finder
    # squares and no timing rows, so no reader will take it for a code
    cells = 15
    pitch = 7 * SS
    origin = (N * SS - cells * pitch) // 2
    tiles = [mask(w, w) for _ in range(3)]
    seed = 0x4B35
    for j in range(cells):
        for i in range(cells):
            seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
            if 5 <= i <= 9 and 5 <= j <= 9:
                continue
            v = (seed >> 16) % 100
            if v < 42:
                continue
            x = origin + i * pitch
            y = origin + j * pitch
            g = 0.9 * SS
            _, dt = tiles[(i + j + v) % 3]
            dt.rounded_rectangle((x + g, y + g, x + pitch - g, y + pitch - g), radius=1.6 * SS, fill=255)
    paint(img, tiles[0][0], vgrad(w, w, TEAL, INK))
    paint(img, tiles[1][0], vgrad(w, w, MINT, TEAL))
    paint(img, tiles[2][0], (196, 232, 224))
    # the mark in a white plate in the middle
    pm, dp = mask(w, w)
    c = w / 2
    dp.rounded_rectangle((c - 19 * SS, c - 19 * SS, c + 19 * SS, c + 19 * SS), radius=7 * SS, fill=255)
    paint(img, soft_shadow(pm, 1.5 * SS, 0, SS // 2), (0, 0, 0, 50))
    paint(img, pm, (255, 255, 255))
    out = down(img, N, N)
    out.alpha_composite(draw_mark(32), (44, 44))
    return out


# ---------------------------------------------------------------- icon file

def dib_entry(im):
    """32-bit BGRA DIB with an AND mask, the classic icon image format."""
    w, h = im.size
    hdr = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    px = im.convert("RGBA")
    rows = []
    for y in range(h - 1, -1, -1):
        row = bytearray()
        for x in range(w):
            r, g, b, a = px.getpixel((x, y))
            row += bytes((b, g, r, a))
        rows.append(bytes(row))
    mask_stride = ((w + 31) // 32) * 4
    mrows = []
    for y in range(h - 1, -1, -1):
        bits = bytearray(mask_stride)
        for x in range(w):
            if px.getpixel((x, y))[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mrows.append(bytes(bits))
    return hdr + b"".join(rows) + b"".join(mrows)


def write_ico(path_, images):
    """images: list of RGBA pictures; 256 px is stored as PNG, the rest as DIB."""
    blobs = []
    for im in images:
        if im.size[0] >= 256:
            buf = io.BytesIO()
            im.save(buf, "PNG", optimize=True)
            blobs.append(buf.getvalue())
        else:
            blobs.append(dib_entry(im))
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for im, blob in zip(images, blobs):
        w, h = im.size
        out += struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
    for blob in blobs:
        out += blob
    with open(path_, "wb") as f:
        f.write(out)


# ---------------------------------------------------------------- cursor

CUR_HOT = (15, 16)


def make_cursor_pixels():
    """Returns (colour, cover) 32x32 grids: colour 0 black / 1 white, cover 1 opaque."""
    N = 32
    hx, hy = CUR_HOT
    black = [[0] * N for _ in range(N)]
    # the ring
    for y in range(N):
        for x in range(N):
            dd = math.hypot(x - hx, y - hy)
            if 8.6 <= dd <= 10.4:
                black[y][x] = 1
    # the cross, with a small gap at the hot spot so the target stays visible
    for k in range(-14, 15):
        if abs(k) <= 2 and k != 0:
            continue
        for (x, y) in ((hx + k, hy), (hx, hy + k)):
            if 0 <= x < N and 0 <= y < N:
                black[y][x] = 1
    # a white outline around every black pixel keeps it visible on dark windows
    white = [[0] * N for _ in range(N)]
    for y in range(N):
        for x in range(N):
            if black[y][x]:
                continue
            for dy in (-1, 0, 1):
                for dx in (-1, 0, 1):
                    xx, yy = x + dx, y + dy
                    if 0 <= xx < N and 0 <= yy < N and black[yy][xx]:
                        white[y][x] = 1
    return black, white


def write_cur(path_):
    N = 32
    black, white = make_cursor_pixels()
    stride = 4  # 32 bits per row
    xor_rows, and_rows = [], []
    for y in range(N - 1, -1, -1):
        xr = bytearray(stride)
        ar = bytearray(stride)
        for x in range(N):
            opaque = black[y][x] or white[y][x]
            if not opaque:
                ar[x // 8] |= 0x80 >> (x % 8)      # AND 1, XOR 0: screen shows through
            elif white[y][x]:
                xr[x // 8] |= 0x80 >> (x % 8)      # AND 0, XOR 1: white
        xor_rows.append(bytes(xr))
        and_rows.append(bytes(ar))
    bih = struct.pack("<IiiHHIIiiII", 40, N, N * 2, 1, 1, 0, stride * N * 2, 0, 0, 2, 2)
    palette = bytes((0, 0, 0, 0, 255, 255, 255, 0))
    image = bih + palette + b"".join(xor_rows) + b"".join(and_rows)
    hx, hy = CUR_HOT
    data = struct.pack("<HHH", 0, 2, 1)
    data += struct.pack("<BBBBHHII", N, N, 2, 0, hx, hy, len(image), 6 + 16)
    data += image
    with open(path_, "wb") as f:
        f.write(data)
    # a preview picture for the contact sheet
    prev = new(N, N)
    for y in range(N):
        for x in range(N):
            if black[y][x]:
                prev.putpixel((x, y), (0, 0, 0, 255))
            elif white[y][x]:
                prev.putpixel((x, y), (255, 255, 255, 255))
    return prev


# ---------------------------------------------------------------- picker bitmaps

DRAG_PALETTE = [
    (0, 0, 0), (240, 240, 240), (255, 255, 255), (160, 160, 160),   # black, dialog face, white, frame grey
    (120, 120, 120), (30, 110, 190), (70, 150, 220), (200, 200, 200),  # dark grey, caption blues, light grey
    (196, 228, 250), (255, 90, 80), (0, 0, 0), (0, 0, 0),
    (0, 0, 0), (0, 0, 0), (0, 0, 0), (0, 0, 0),
]


def drag_pixels(with_cross):
    """32 x 32 palette indices: a small window; with the crosshair in its client area."""
    N = 32
    px = [[1] * N for _ in range(N)]

    def rect(x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                px[y][x] = c

    # frame 1..30 x 2..29 with a darker shadow edge
    rect(2, 3, 30, 30, 7)              # drop shadow
    rect(1, 2, 29, 29, 3)              # frame
    rect(2, 3, 28, 8, 5)               # caption bar
    rect(2, 3, 28, 4, 6)               # caption highlight
    for x in (22, 25):                 # two caption buttons
        rect(x, 5, x + 1, 6, 2)
    rect(2, 9, 28, 28, 2)              # client area
    rect(2, 9, 28, 9, 8)               # a light edge under the caption
    if with_cross:
        cx, cy = 15, 19
        for y in range(N):
            for x in range(N):
                dd = math.hypot(x - cx, y - cy)
                if 5.5 <= dd <= 6.6 and 10 <= y <= 28 and 3 <= x <= 27:
                    px[y][x] = 0
        for k in range(-8, 9):
            if abs(k) in (1,):
                continue
            if 10 <= cy + k <= 28:
                px[cy + k][cx] = 0
            if 3 <= cx + k <= 27:
                px[cy][cx + k] = 0
        px[cy][cx] = 9
    return px


def write_bmp4(path_, px):
    h = len(px)
    w = len(px[0])
    stride = ((w * 4 + 31) // 32) * 4
    rows = []
    for y in range(h - 1, -1, -1):
        row = bytearray(stride)
        for x in range(w):
            v = px[y][x] & 15
            if x % 2 == 0:
                row[x // 2] |= v << 4
            else:
                row[x // 2] |= v
        rows.append(bytes(row))
    pal = b"".join(bytes((b, g, r, 0)) for (r, g, b) in DRAG_PALETTE)
    pixels = b"".join(rows)
    off = 14 + 40 + len(pal)
    fh = struct.pack("<2sIHHI", b"BM", off + len(pixels), 0, 0, off)
    ih = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 4, 0, len(pixels), 2835, 2835, 16, 16)
    with open(path_, "wb") as f:
        f.write(fh + ih + pal + pixels)
    prev = new(w, h)
    for y in range(h):
        for x in range(w):
            prev.putpixel((x, y), DRAG_PALETTE[px[y][x]] + (255,))
    return prev


# ---------------------------------------------------------------- sound

def write_wave(path_):
    """A soft two-note blip; 44.1 kHz mono 16-bit, 35,182 frames (70,364 bytes of data)."""
    rate = 44100
    frames = 35182
    notes = [(0.000, 1318.5, 0.045), (0.055, 1975.5, 0.070)]  # E6 then B6, short decays
    samples = bytearray()
    for n in range(frames):
        t = n / rate
        v = 0.0
        for start, freq, tau in notes:
            if t < start:
                continue
            u = t - start
            attack = min(1.0, u / 0.004)
            env = attack * math.exp(-u / tau)
            v += env * (math.sin(2 * math.pi * freq * u) + 0.25 * math.sin(4 * math.pi * freq * u))
        # the whole sound fades to exact silence well before the end
        v *= 0.30
        s = int(max(-1.0, min(1.0, v)) * 32767)
        samples += struct.pack("<h", s)
    with wave.open(path_, "wb") as wf:
        wf.setnchannels(1)
        wf.setsampwidth(2)
        wf.setframerate(rate)
        wf.writeframes(bytes(samples))


# ---------------------------------------------------------------- checks and previews

def png_header(path_):
    with open(path_, "rb") as f:
        head = f.read(33)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path_
    w, h, depth, ctype = struct.unpack(">IIBB", head[16:26])
    return w, h, depth, ctype


def checker(w, h, a=(236, 236, 236), b=(214, 214, 214), cell=6):
    im = Image.new("RGBA", (w, h))
    d = ImageDraw.Draw(im)
    for y in range(0, h, cell):
        for x in range(0, w, cell):
            d.rectangle((x, y, x + cell - 1, y + cell - 1), fill=(a if (x // cell + y // cell) % 2 == 0 else b))
    return im


def contact_sheet(items, path_):
    """items: (name, picture, background) with background 'check' or 'dark'."""
    f = font(FONT_SANS, 11)
    cols = 4
    cell_w, pad = 330, 10
    rows = []
    row = []
    for it in items:
        row.append(it)
        if len(row) == cols:
            rows.append(row)
            row = []
    if row:
        rows.append(row)
    heights = []
    for r in rows:
        heights.append(max(min(it[1].size[1] * (2 if it[1].size[1] <= 48 else 1), 460) for it in r) + 34)
    W = cols * cell_w
    H = sum(heights) + pad
    sheet = Image.new("RGBA", (W, H), (250, 250, 250, 255))
    d = ImageDraw.Draw(sheet)
    y = pad
    for r, rh in zip(rows, heights):
        for i, (name, pic, bg) in enumerate(r):
            zoom = 2 if pic.size[1] <= 48 and pic.size[0] <= 150 else 1
            p = pic.resize((pic.size[0] * zoom, pic.size[1] * zoom), Image.NEAREST)
            if p.size[0] > cell_w - 20:
                p = pic.resize((cell_w - 20, int(pic.size[1] * (cell_w - 20) / pic.size[0])), Image.LANCZOS)
            x = i * cell_w + pad
            back = checker(*p.size) if bg == "check" else Image.new("RGBA", p.size, HEADER_BOT + (255,))
            back.alpha_composite(p)
            sheet.paste(back, (x, y))
            d.text((x, y + p.size[1] + 4), "%s  %dx%d" % (name, pic.size[0], pic.size[1]), fill=(40, 40, 40), font=f)
        y += rh
    sheet.save(path_)


def mockup(pics, path_):
    bg = pics["MAIN_BG"].copy()
    W, H = bg.size
    # the page panel that the program lays over the body
    d = ImageDraw.Draw(bg)
    d.rectangle((0, 108, 438, 407), fill=(255, 255, 255))
    cj = font(FONT_CJK, 12)
    tabs = ["广告拦截", "拦截记录", "举报弹窗", "关于"]
    x = 8
    for i, t in enumerate(tabs):
        tw = int(cj.getlength(t)) + 16
        d.rectangle((x, 116, x + tw, 136), fill=(255, 255, 255) if i == 0 else (240, 244, 244), outline=(200, 212, 210))
        d.text((x + 8, 119), t, font=cj, fill=(40, 40, 40))
        x += tw + 2
    d.rectangle((8, 136, 432, 400), outline=(200, 212, 210))
    d.rectangle((15, 143, 425, 374), fill=(255, 255, 255), outline=(180, 190, 190))
    d.rectangle((16, 144, 424, 162), fill=(244, 246, 246))
    for cx, t in ((20, "序号"), (70, "窗口标题"), (190, "窗口类名"), (300, "进程名称")):
        d.text((cx, 147), t, font=cj, fill=(60, 60, 60))
    for i in range(6):
        yy = 166 + i * 19
        d.text((20, yy), str(i + 1), font=cj, fill=(60, 60, 60))
        d.text((70, yy), ["更新提示", "*", "迅雷看看", "热点资讯", "今日推荐", "广告"][i], font=cj, fill=(60, 60, 60))
        d.text((190, yy), ["#32770", "XLTip", "TFrmAd", "NewsWnd", "AdWindow", "Popup"][i], font=cj, fill=(60, 60, 60))
    for i, lab in enumerate(("+", "-", "~")):
        bx = 20 + 32 * i
        d.rectangle((bx, 347 + 30, bx + 25, 372 + 30), outline=(160, 170, 170), fill=(246, 248, 248))

    def put(name, xy):
        bg.alpha_composite(pics[name], xy)

    put("LOGO", (8, 8))
    put("MAIN_ICON", (24, 48))
    put("BIG_TITLE", (106, 64))
    put("GRID", (522, 64))
    for k, digit in enumerate("0137"):
        put("NUM" + digit, (526 + 28 * k, 69))
    put("CAP_MIN", (592, 0))
    put("CAP_CLOSE_UP", (625, 0))
    put("SWITCH_ON", (535, 122))
    put("SWITCH_OFF_OVER", (535, 165))
    put("SHARE_WEIBO", (454, 239))
    put("SHARE_QZONE_OVER", (454, 288))
    put("BTN_BLUE", (459, 345))
    put("ICON_UPDATE", (459 + 10, 345 + (34 - 16) // 2 + 1))
    bold = font(FONT_BOLD, 13)
    draw_text(bg, (44, 10), "Kestrevo", bold, (255, 255, 255))
    draw_text(bg, (143, 12), "3.01", cj, (170, 226, 214))
    draw_text(bg, (461, 72), "已拦截:", cj, (220, 240, 236))
    for y, t in ((128, "开机运行"), (168, "自动拦截"), (214, "支持与反馈")):
        draw_text(bg, (461, y), t, cj, TEXT_DARK)
    tw = cj.getlength("更新数据库")
    draw_text(bg, (459 + max((172 - tw) / 2, 32), 345 + 17), "更新数据库", cj, (255, 255, 255), anchor="lm")
    draw_text(bg, (476, 384), "保持随时更新的好习惯哦!", cj, (150, 160, 162))
    for x, t in ((16, "软件更新"), (87, "官方网站"), (553, "技术支持")):
        draw_text(bg, (x, 414), t, cj, TEAL_DARK)
    bg.save(path_)


# ---------------------------------------------------------------- main

def main():
    ap = argparse.ArgumentParser()
    here = os.path.dirname(os.path.abspath(__file__))
    ap.add_argument("--out", default=os.path.normpath(os.path.join(here, "..", "..", "src", "resources")))
    ap.add_argument("--preview", default=None, help="folder for the contact sheet and the mock-up")
    args = ap.parse_args()
    out = args.out
    os.makedirs(out, exist_ok=True)

    pics = {}       # resource name -> picture
    files = {}      # resource name -> file name

    def save_png(name, im, fname):
        im = im.convert("RGBA")
        p = os.path.join(out, fname)
        im.save(p, "PNG", optimize=True)
        w, h, depth, ctype = png_header(p)
        assert (depth, ctype) == (8, 6), (fname, depth, ctype)
        assert Image.open(p).mode == "RGBA"
        pics[name] = im
        files[name] = fname

    for dgt in range(10):
        width = 17 if dgt in (2, 7) else 18
        save_png("NUM%d" % dgt, make_digit(str(dgt), width), "num%d.png" % dgt)
        assert pics["NUM%d" % dgt].size == (width, 20)

    for on in (True, False):
        for state, suffix in (("normal", ""), ("over", "_OVER"), ("down", "_DOWN")):
            base = "SWITCH_ON" if on else "SWITCH_OFF"
            save_png(base + suffix, make_switch(on, state), (base + suffix).lower() + ".png")

    for kind in ("weibo", "qzone"):
        for state, suffix in (("normal", ""), ("over", "_OVER"), ("down", "_DOWN")):
            name = "SHARE_" + kind.upper() + suffix
            save_png(name, make_share(kind, state), name.lower() + ".png")

    for state, suffix in (("normal", ""), ("over", "_OVER"), ("down", "_DOWN"), ("disabled", "_DISABLED")):
        save_png("BTN_BLUE" + suffix, make_blue_button(state), ("btn_blue" + suffix).lower() + ".png")
    save_png("ICON_UPDATE", make_update_icon(), "icon_update.png")

    for kind in ("close", "min"):
        for state, suffix in (("normal", ""), ("up", "_UP"), ("down", "_DOWN")):
            name = "CAP_" + kind.upper() + suffix
            save_png(name, make_cap(kind, state), name.lower() + ".png")

    save_png("MAIN_BG", make_background(), "main_bg.png")
    save_png("LOGO", draw_mark(32), "logo.png")
    save_png("BIG_TITLE", make_big_title(), "big_title.png")
    save_png("MAIN_ICON", make_main_icon(), "main_icon.png")
    save_png("GRID", make_grid(), "grid.png")
    save_png("QR_PLACEHOLDER", make_qr_placeholder(), "qr_placeholder.png")

    icon_sizes = [draw_mark_small(16), draw_mark(32), draw_mark(48), draw_mark(256)]
    write_ico(os.path.join(out, "kestrevo.ico"), icon_sizes)
    cur_prev = write_cur(os.path.join(out, "CurFocus.cur"))
    focus_prev = write_bmp4(os.path.join(out, "ImgDrag_Focus.bmp"), drag_pixels(True))
    empty_prev = write_bmp4(os.path.join(out, "ImgDrag_Empty.bmp"), drag_pixels(False))
    write_wave(os.path.join(out, "MusSelectTarget.wav"))

    # the resource script for everything drawn here
    lines = [
        "// Pictures, icon, cursor and sound of the program; written by tools/art/make_art.py.",
        "",
        "1 ICON \"kestrevo.ico\"",
        "MAINICON ICON \"kestrevo.ico\"",
        "CurFocus CURSOR \"CurFocus.cur\"",
        "ImgDrag_Focus BITMAP \"ImgDrag_Focus.bmp\"",
        "ImgDrag_Empty BITMAP \"ImgDrag_Empty.bmp\"",
        "MusSelectTarget WAVE \"MusSelectTarget.wav\"",
        "",
    ]
    width = max(len(n) for n in files)
    for name, fname in files.items():
        lines.append("%s PNG \"%s\"" % (name.ljust(width), fname))
    with open(os.path.join(out, "Art.rc"), "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")

    if args.preview:
        os.makedirs(args.preview, exist_ok=True)
        dark = {"NUM", "CAP_", "LOGO", "BIG_T", "MAIN_I", "GRID", "ICON_U"}
        items = []
        for name, im in pics.items():
            bgk = "dark" if any(name.startswith(p) for p in dark) else "check"
            items.append((name, im, bgk))
        for im in icon_sizes:
            items.append(("kestrevo.ico %d" % im.size[0], im, "check"))
        items.append(("CurFocus.cur", cur_prev.resize((64, 64), Image.NEAREST), "check"))
        items.append(("ImgDrag_Focus.bmp", focus_prev.resize((64, 64), Image.NEAREST), "check"))
        items.append(("ImgDrag_Empty.bmp", empty_prev.resize((64, 64), Image.NEAREST), "check"))
        contact_sheet(items, os.path.join(args.preview, "sheet.png"))
        mockup(pics, os.path.join(args.preview, "mockup.png"))
        big = new(512, 256, (255, 255, 255, 255))
        big.alpha_composite(draw_mark(256), (0, 0))
        big.alpha_composite(draw_mark(48).resize((192, 192), Image.NEAREST), (272, 0))
        big.alpha_composite(draw_mark_small(16).resize((64, 64), Image.NEAREST), (272, 192))
        big.alpha_composite(draw_mark(32).resize((64, 64), Image.NEAREST), (352, 192))
        big.save(os.path.join(args.preview, "mark.png"))
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""A captured frame of the launcher: pixel colours and the text tesseract reads in it."""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "..", "tools"))
from bmp_to_png import read_bmp  # noqa: E402


def rgb(r, g, b):
    """A colour given as the launcher's floats, as the 8-bit value the renderer writes."""
    return tuple(round(c * 255) for c in (r, g, b))


BACKGROUND = rgb(0.075, 0.085, 0.10)
TEXT = rgb(0.93, 0.94, 0.95)
MUTED = rgb(0.60, 0.64, 0.69)
SUCCESS = rgb(0.29, 0.78, 0.47)
WARNING = rgb(0.95, 0.70, 0.32)
ACTION = rgb(0.16, 0.58, 0.33)
CHILD_BACKGROUND = rgb(0.105, 0.12, 0.14)


def disabled(colour):
    """A disabled widget is drawn at the style's default disabled alpha (0.6) over the background."""
    return tuple(round(0.6 * a + 0.4 * b) for a, b in zip(colour, BACKGROUND))


ACTION_DISABLED = disabled(ACTION)
FRAME_BACKGROUND = rgb(0.15, 0.17, 0.20)
BUTTON = rgb(0.17, 0.19, 0.23)
BUTTON_HOVERED = rgb(0.22, 0.25, 0.29)
ACTION_HOVERED = rgb(0.20, 0.66, 0.39)
DARK_SURFACES = [BACKGROUND, CHILD_BACKGROUND, FRAME_BACKGROUND, BUTTON, BUTTON_HOVERED,
                 disabled(BUTTON)]
ACTION_SURFACES = [ACTION, ACTION_HOVERED, ACTION_DISABLED]


def _distance(a, b):
    return max(abs(a[i] - b[i]) for i in range(3))


class Box:
    def __init__(self, left, top, right, bottom):
        self.left, self.top, self.right, self.bottom = left, top, right, bottom

    @property
    def width(self):
        return self.right - self.left

    @property
    def height(self):
        return self.bottom - self.top

    @property
    def centre(self):
        return ((self.left + self.right) // 2, (self.top + self.bottom) // 2)

    def __repr__(self):
        return f"Box({self.left}, {self.top}, {self.right}, {self.bottom})"


class Line:
    """One line of text as tesseract found it, in the picture's own pixels."""

    def __init__(self, words):
        self.words = words  # (text, box) left to right
        self.text = " ".join(w[0] for w in words)
        self.box = _union([w[1] for w in words])

    def part(self, phrase):
        """The line cut down to the fewest words that spell the phrase, or None."""
        wanted = squash(phrase)
        best = None
        for first in range(len(self.words)):
            spelled = ""
            for last in range(first, len(self.words)):
                spelled += squash(self.words[last][0])
                if wanted in spelled:
                    if best is None or last - first < best[1] - best[0]:
                        best = (first, last)
                    break
        return None if best is None else Line(self.words[best[0]:best[1] + 1])

    def __repr__(self):
        return f"Line({self.text!r}, {self.box})"


class Picture:
    def __init__(self, width, height, rows):
        self.width, self.height, self.rows = width, height, rows
        self._lines = {}

    @classmethod
    def from_bmp(cls, path):
        return cls(*read_bmp(path))

    def pixel(self, x, y):
        row = self.rows[y]
        return (row[3 * x], row[3 * x + 1], row[3 * x + 2])

    def whole(self):
        return Box(0, 0, self.width, self.height)

    def pixels_near(self, colour, box=None, tolerance=3):
        box = box or self.whole()
        found = []
        for y in range(max(box.top, 0), min(box.bottom, self.height)):
            row = self.rows[y]
            for x in range(max(box.left, 0), min(box.right, self.width)):
                if all(abs(row[3 * x + i] - colour[i]) <= tolerance for i in range(3)):
                    found.append((x, y))
        return found

    def count_near(self, colour, box=None, tolerance=3):
        return len(self.pixels_near(colour, box, tolerance))

    def bounds_of(self, colour, box=None, tolerance=3):
        """The smallest box around every pixel of that colour, or None."""
        points = self.pixels_near(colour, box, tolerance)
        if not points:
            return None
        xs = [p[0] for p in points]
        ys = [p[1] for p in points]
        return Box(min(xs), min(ys), max(xs) + 1, max(ys) + 1)

    # Text ---------------------------------------------------------------------------------------

    SCALE = 2

    def exact_bounds(self, colour):
        """bounds_of for one exact colour, fast enough to run over the whole frame."""
        pattern = bytes(colour)
        left = top = right = bottom = None
        for y, row in enumerate(self.rows):
            first = row.find(pattern)
            while first != -1 and first % 3:
                first = row.find(pattern, first + 1)
            if first == -1:
                continue
            last = row.rfind(pattern)
            while last % 3:
                last = row.rfind(pattern, 0, last + 2)
            top = y if top is None else top
            bottom = y + 1
            left = first // 3 if left is None else min(left, first // 3)
            right = last // 3 + 1 if right is None else max(right, last // 3 + 1)
        return None if top is None else Box(left, top, right, bottom)

    def _ocr_input(self, box=None, surfaces=None):
        """Dark ink on white, twice the size: what tesseract reads best. A pixel's ink is how far it
        is from the surfaces around it, so white text on the green button reads as well as green
        text on the dark background."""
        box = box or self.whole()
        buttons = [] if surfaces else [b for b in (self.exact_bounds(c) for c in ACTION_SURFACES) if b]
        s = self.SCALE
        lines = [b"P5 %d %d 255\n" % (box.width * s, box.height * s)]
        plain, on_button = {}, {}
        for y in range(box.top, box.bottom):
            row = self.rows[y]
            spans = [(b.left, b.right) for b in buttons if b.top <= y < b.bottom]
            out = bytearray(box.width * s)
            for x in range(box.left, box.right):
                inside = any(left <= x < right for left, right in spans)
                cache, around = (on_button, ACTION_SURFACES) if inside else (plain, surfaces or DARK_SURFACES)
                key = row[3 * x:3 * x + 3]
                ink = cache.get(key)
                if ink is None:
                    ink = cache[key] = 255 - min(255, min(_distance(key, c) for c in around))
                at = s * (x - box.left)
                out[at:at + s] = bytes((ink,)) * s
            lines.extend([bytes(out)] * s)
        return b"".join(lines)

    def _tesseract(self, image, layout, languages="eng"):
        with tempfile.TemporaryDirectory() as folder:
            source = os.path.join(folder, "frame.pgm")
            with open(source, "wb") as f:
                f.write(image)
            # One thread: tesseract's OpenMP workers spin while they wait, and with several test
            # programs reading at once on a few cores one read took minutes instead of a second.
            env = dict(os.environ, OMP_THREAD_LIMIT="1")
            return subprocess.run(["tesseract", source, "stdout", "-l", languages, "--psm", layout, "tsv"],
                                  check=True, capture_output=True, text=True, env=env).stdout

    def read_text(self, box, surfaces):
        """One line of text inside the box, drawn over the given surfaces (a slider with its grab)."""
        words = group_words(self._tesseract(self._ocr_input(box, surfaces), "7"), self.SCALE)
        return " ".join(line.text for line in words)

    def lines(self, languages="eng"):
        """Tesseract's lines; `languages` as tesseract names them ("eng+jpn")."""
        if languages not in self._lines:
            self._lines[languages] = group_words(self._tesseract(self._ocr_input(), "3", languages), self.SCALE)
        return self._lines[languages]

    def text(self, languages="eng"):
        return "\n".join(line.text for line in self.lines(languages))

    def find_line(self, phrase, languages="eng"):
        """The words spelling the phrase (blanks ignored): a line that is just the phrase first,
        else the first line holding it, cut down to those words. None when nothing matches."""
        wanted = squash(phrase)
        for line in self.lines(languages):
            if squash(line.text) == wanted:
                return line
        for line in self.lines(languages):
            if wanted in squash(line.text):
                return line.part(phrase) or line
        return None

    def find_line_in_order(self, phrase, languages="eng"):
        """The first line holding the phrase's letters in their order, with other letters allowed
        between them: OCR of a script such as Japanese at this size adds strokes it thinks it sees,
        but glyphs that are not drawn at all (empty boxes) still spell nothing."""
        wanted = squash(phrase)
        for line in self.lines(languages):
            letters = iter(squash(line.text))
            if all(c in letters for c in wanted):
                return line
        return None


def squash(text):
    """Blanks, full stops and commas are what OCR gets wrong most at this size; leave them out, and
    read a capital O as the zero it usually is here, and letter case."""
    text = text.replace("\u2019", "'").replace("\u2018", "'").replace("O", "0").lower()
    return "".join(c for c in text if not c.isspace() and c not in ".,")


def _union(boxes):
    return Box(min(b.left for b in boxes), min(b.top for b in boxes),
               max(b.right for b in boxes), max(b.bottom for b in boxes))


def group_words(tsv, scale):
    """Tesseract's words put together into its own lines, left to right."""
    lines = {}
    for row in tsv.splitlines()[1:]:
        cells = row.split("\t")
        if len(cells) < 12 or cells[0] != "5" or not cells[11].strip():
            continue
        left, top, width, height = (int(v) // scale for v in cells[6:10])
        key = tuple(int(v) for v in cells[1:5])  # page, block, paragraph, line
        lines.setdefault(key, []).append((cells[11], Box(left, top, left + width, top + height)))
    result = [Line(sorted(words, key=lambda w: w[1].left)) for words in lines.values()]
    result.sort(key=lambda l: (l.box.top, l.box.left))
    return result

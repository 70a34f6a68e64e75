#!/usr/bin/env python3
"""Reads picture files with readers nobody on this project wrote: ImageMagick (identify and
convert), Pillow and, for JPEG files, djpeg. Each reader must open the file, see the expected
format and size, and decode the expected pixels.

One argument per file: "PATH|WIDTH|HEIGHT|FORMAT|EXPECTED|TOLERANCE". FORMAT is BMP or JPEG.
EXPECTED is a binary PPM of the pixels a reader must see, or "-" to compare sizes only.
TOLERANCE 0 asks for the very pixels; otherwise it is the largest mean difference of one
channel allowed (JPEG is lossy).

Exit status: 0 when every reader agrees; 1 when one does not (a line for each on stdout);
77 when a reader is not installed (the message names its package).
"""

import shutil
import subprocess
import sys

READERS = {
    "identify": "imagemagick",
    "convert": "imagemagick",
    "djpeg": "libjpeg-turbo-progs",
}


def parse_ppm(data):
    """Width, height and RGB bytes of a binary PPM (P6, maxval 255)."""
    fields = []
    pos = 0
    while len(fields) < 4:
        while pos < len(data) and data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            while pos < len(data) and data[pos:pos + 1] != b"\n":
                pos += 1
            continue
        start = pos
        while pos < len(data) and not data[pos:pos + 1].isspace():
            pos += 1
        if start == pos:
            raise ValueError("the PPM header is cut short")
        fields.append(data[start:pos])
    if fields[0] != b"P6" or fields[3] != b"255":
        raise ValueError("not an 8-bit binary PPM: %r" % fields)
    width, height = int(fields[1]), int(fields[2])
    pixels = data[pos + 1:pos + 1 + width * height * 3]
    if len(pixels) != width * height * 3:
        raise ValueError("the PPM data is cut short")
    return width, height, pixels


def run(args):
    done = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    if done.returncode != 0:
        raise RuntimeError("%s failed: %s" % (args[0], done.stderr.decode(errors="replace").strip()))
    return done.stdout


def differs(pixels, expected, tolerance):
    """None when the pixels match, else what is wrong."""
    if expected is None:
        return None
    if len(pixels) != len(expected):
        return "%d bytes of pixels, expected %d" % (len(pixels), len(expected))
    if tolerance == 0:
        if pixels != expected:
            first = next(i for i in range(len(pixels)) if pixels[i] != expected[i])
            return "pixels differ, first at pixel %d" % (first // 3)
        return None
    mean = sum(abs(a - b) for a, b in zip(pixels, expected)) / len(pixels)
    if mean > tolerance:
        return "mean channel difference %.2f, allowed %s" % (mean, tolerance)
    return None


def check(path, width, height, fmt, expected, tolerance):
    from PIL import Image  # checked before

    problems = []

    def report(reader, size, pixels):
        if size != (width, height):
            problems.append("%s: %s reads %dx%d, expected %dx%d"
                            % (path, reader, size[0], size[1], width, height))
            return
        wrong = None if pixels is None else differs(pixels, expected, tolerance)
        if wrong:
            problems.append("%s: %s: %s" % (path, reader, wrong))

    def attempt(reader, action):
        try:
            action()
        except Exception as error:  # every failure of a reader is a finding
            problems.append("%s: %s: %s" % (path, reader, error))

    def identify():
        out = run(["identify", "-format", "%m %w %h\n", path]).decode().split("\n")[0].split()
        if not out[0].startswith(fmt):
            problems.append("%s: identify sees %s, expected %s" % (path, out[0], fmt))
        report("identify", (int(out[1]), int(out[2])), None)

    def convert():
        w, h, pixels = parse_ppm(run(["convert", path + "[0]", "-depth", "8", "ppm:-"]))
        report("convert", (w, h), pixels)

    def pillow():
        with Image.open(path) as image:
            if image.format != fmt:
                problems.append("%s: Pillow sees %s, expected %s" % (path, image.format, fmt))
            image.load()
            report("Pillow", image.size, image.convert("RGB").tobytes())

    def djpeg():
        w, h, pixels = parse_ppm(run(["djpeg", "-ppm", path]))
        report("djpeg", (w, h), pixels)

    attempt("identify", identify)
    attempt("convert", convert)
    attempt("Pillow", pillow)
    if fmt == "JPEG":
        attempt("djpeg", djpeg)
    return problems


def main(argv):
    missing = sorted({"%s (package %s)" % (tool, package)
                      for tool, package in READERS.items() if shutil.which(tool) is None})
    try:
        import PIL.Image  # noqa: F401
    except ImportError:
        missing.append("Pillow (package python3-pil)")
    if missing:
        print("skipped: the other readers are not all installed; missing: " + ", ".join(missing))
        return 77

    problems = []
    checked = []
    for arg in argv[1:]:
        path, width, height, fmt, expected_path, tolerance = arg.split("|")
        expected = None
        if expected_path != "-":
            with open(expected_path, "rb") as f:
                ew, eh, expected = parse_ppm(f.read())
            if (ew, eh) != (int(width), int(height)):
                problems.append("%s: the expected pixels are %dx%d" % (path, ew, eh))
                continue
        problems += check(path, int(width), int(height), fmt, expected, float(tolerance))
        checked.append(path)
    for line in problems:
        print(line)
    if not problems:
        print("read by identify, convert, Pillow (and djpeg for JPEG): " + ", ".join(checked))
    return 1 if problems or not checked else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

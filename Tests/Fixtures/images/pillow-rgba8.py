# Writes an image file's pixels as Pillow decodes them, turned upright by its orientation tag,
# as RGBA8 to standard output: "width height\n", then the bytes. Grey deeper than 8 bits is
# scaled from its top value (the second argument, else 65535); floats are clamped to [0, 1];
# L*a*b* goes to sRGB through littlecms, computed for each pixel (its precalculated 8-bit table is
# several levels off in dark channels).
import sys
from PIL import Image, ImageOps, ImageCms

image = Image.open(sys.argv[1])
image.load()
# Pillow turns TIFF files by their orientation tag as it loads them; other files by EXIF.
if image.format != "TIFF":
    image = ImageOps.exif_transpose(image)
if image.mode == "LAB":
    transform = ImageCms.buildTransform(ImageCms.createProfile("LAB"), ImageCms.createProfile("sRGB"), "LAB", "RGB",
                                       flags=ImageCms.FLAGS["NOTPRECALC"])
    image = ImageCms.applyTransform(image, transform).convert("RGBA")
    data = image.tobytes()
elif image.mode.startswith("I") or image.mode == "F":
    top = float(sys.argv[2]) if len(sys.argv) > 2 else (1.0 if image.mode == "F" else 65535.0)
    grey = [max(0, min(255, round(v / top * 255.0))) for v in image.getdata()]
    data = bytes(b for g in grey for b in (g, g, g, 255))
else:
    data = image.convert("RGBA").tobytes()
sys.stdout.buffer.write(f"{image.width} {image.height}\n".encode() + data)

"""A small reader for X11 PCF bitmap fonts (the format Debian's xfonts-base ships)."""
import gzip
import struct

PCF_METRICS = 1 << 2
PCF_BITMAPS = 1 << 3
PCF_BDF_ENCODINGS = 1 << 5
PCF_BYTE_MSB = 1 << 2
PCF_BIT_MSB = 1 << 3
PCF_COMPRESSED_METRICS = 0x100


class PcfFont:
    """Glyphs by code point, as sets of (column, row) ink pixels, row 0 the top
    of the font's cell (ascent rows above the baseline, descent rows below)."""

    def __init__(self, path):
        opener = gzip.open if path.endswith('.gz') else open
        with opener(path, 'rb') as f:
            self.data = f.read()
        if self.data[:4] != b'\x01fcp':
            raise ValueError(f'{path}: not a PCF font')
        (count,) = struct.unpack_from('<i', self.data, 4)
        self.tables = {}
        for i in range(count):
            kind, fmt, size, offset = struct.unpack_from('<iiii', self.data, 8 + 16 * i)
            self.tables[kind] = (fmt, offset)
        self.metrics = self._read_metrics()
        self.bitmaps = self._read_bitmaps()
        self.encoding = self._read_encodings()
        self.ascent = max(m[3] for m in self.metrics)
        self.descent = max(m[4] for m in self.metrics)

    def _table(self, kind):
        fmt, offset = self.tables[kind]
        (fmt2,) = struct.unpack_from('<i', self.data, offset)
        endian = '>' if fmt2 & PCF_BYTE_MSB else '<'
        return fmt2, offset + 4, endian

    def _read_metrics(self):
        fmt, pos, e = self._table(PCF_METRICS)
        out = []
        if fmt & PCF_COMPRESSED_METRICS:
            (n,) = struct.unpack_from(e + 'h', self.data, pos)
            pos += 2
            for i in range(n):
                vals = [b - 0x80 for b in self.data[pos + 5 * i:pos + 5 * i + 5]]
                out.append(tuple(vals))  # left, right, width, ascent, descent
        else:
            (n,) = struct.unpack_from(e + 'i', self.data, pos)
            pos += 4
            for i in range(n):
                vals = struct.unpack_from(e + 'hhhhhH', self.data, pos + 12 * i)
                out.append(tuple(vals[:5]))
        return out

    def _read_bitmaps(self):
        fmt, pos, e = self._table(PCF_BITMAPS)
        (n,) = struct.unpack_from(e + 'i', self.data, pos)
        pos += 4
        offsets = struct.unpack_from(e + str(n) + 'i', self.data, pos)
        pos += 4 * n
        sizes = struct.unpack_from(e + '4i', self.data, pos)
        pos += 16
        pad = 1 << (fmt & 3)
        msb_bit = bool(fmt & PCF_BIT_MSB)
        if (fmt >> 4) & 3 and not (fmt & PCF_BYTE_MSB):
            raise ValueError('PCF scan units wider than a byte in LSB byte order are not handled')
        glyphs = []
        for i in range(n):
            left, right, _, ascent, descent = self.metrics[i]
            width = right - left
            stride = ((width + 7) // 8 + pad - 1) // pad * pad
            ink = set()
            for row in range(ascent + descent):
                base = pos + offsets[i] + row * stride
                for col in range(width):
                    byte = self.data[base + col // 8]
                    bit = (byte >> (7 - col % 8)) & 1 if msb_bit else (byte >> (col % 8)) & 1
                    if bit:
                        ink.add((left + col, row - ascent))  # row relative to the baseline
            glyphs.append(ink)
        return glyphs

    def _read_encodings(self):
        fmt, pos, e = self._table(PCF_BDF_ENCODINGS)
        min2, max2, min1, max1, _default = struct.unpack_from(e + '5h', self.data, pos)
        pos += 10
        span = max2 - min2 + 1
        total = span * (max1 - min1 + 1)
        indices = struct.unpack_from(e + str(total) + 'H', self.data, pos)
        enc = {}
        for k, index in enumerate(indices):
            if index != 0xFFFF:
                enc[((k // span) + min1) << 8 | ((k % span) + min2)] = index
        return enc

    def glyph(self, codepoint):
        """Ink pixels as (column, row) with row 0 the top of the cell; None if absent."""
        index = self.encoding.get(codepoint)
        if index is None:
            return None
        return {(x, y + self.ascent) for x, y in self.bitmaps[index]}

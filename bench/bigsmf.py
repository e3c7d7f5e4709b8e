#!/usr/bin/env python3
"""bigsmf.py OUT SIZE FILE...: one format-1 Standard MIDI File of at least SIZE bytes, made of
the track chunks of the given files repeated in order, for whole-process timings on a large
input. The division is 192; the header counts every chunk."""
import struct
import sys


def main():
    out, size, names = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
    chunks = []
    for n in names:
        d = open(n, 'rb').read()
        p = d.find(b'MThd')
        if p < 0:
            continue
        p += 8 + struct.unpack('>I', d[p + 4:p + 8])[0]
        while p + 8 <= len(d) and d[p:p + 4] == b'MTrk':
            l = struct.unpack('>I', d[p + 4:p + 8])[0]
            chunks.append(d[p:p + 8 + l])
            p += 8 + l
    if not chunks:
        sys.exit('bigsmf.py: no track chunks')
    body, total = [], 0
    while total < size:
        for c in chunks:
            body.append(c)
            total += len(c)
    if len(body) > 0xFFFF:
        sys.exit('bigsmf.py: more than 65535 tracks')
    with open(out, 'wb') as f:
        f.write(b'MThd' + struct.pack('>IHHH', 6, 1, len(body), 192))
        f.writelines(body)


main()

#!/usr/bin/env python3
"""archive_layout.py ARCHIVE...: where the bytes of an LZH or ZIP archive go.

Prints one line per archive: members, total bytes, the bytes of compressed
data, the bytes of everything else (member headers, end marks, the ZIP
central directory) and the mean header bytes per member. With --types, the
bytes taken by each kind of LZH level-2 extension header as well.
"""
import struct
import sys
import zipfile


def lzh_layout(data, types):
    members = header = packed = 0
    at = 0
    while at < len(data) and data[at] != 0:
        level = data[at + 20]
        size_packed = struct.unpack_from("<I", data, at + 7)[0]
        if level == 2:
            length = struct.unpack_from("<H", data, at)[0]
            ext = at + 24
            while ext + 2 <= at + length:
                size = struct.unpack_from("<H", data, ext)[0]
                if size == 0:
                    break
                kind = data[ext + 2]
                types[kind] = types.get(kind, 0) + size
                ext += size
            types["base header"] = types.get("base header", 0) + 24
            types["end mark+pad"] = types.get("end mark+pad", 0) + length - (ext - at)
        elif level in (0, 1):
            length = data[at] + 2
            if level == 1:
                # Extension headers sit inside the packed size.
                ext = at + length - 2
                extensions = 0
                while True:
                    size = struct.unpack_from("<H", data, ext)[0]
                    if size == 0:
                        break
                    kind = data[ext + 2]
                    types[kind] = types.get(kind, 0) + size
                    extensions += size
                    ext += size
                length += extensions
                size_packed -= extensions
        else:
            raise SystemExit(f"header level {level} not handled")
        members += 1
        header += length
        packed += size_packed
        at += length + size_packed
    return members, packed, len(data) - packed


def zip_layout(path):
    with zipfile.ZipFile(path) as archive:
        infos = archive.infolist()
    packed = sum(info.compress_size for info in infos)
    return len(infos), packed


def main():
    args = sys.argv[1:]
    show_types = "--types" in args
    args = [a for a in args if a != "--types"]
    print(f"{'archive':<28} {'members':>8} {'total':>12} {'data':>12} {'other':>10} {'other/member':>13}")
    for path in args:
        with open(path, "rb") as f:
            data = f.read()
        types = {}
        if data[:2] == b"PK":
            members, packed = zip_layout(path)
        else:
            members, packed, _ = lzh_layout(data, types)
        other = len(data) - packed
        name = path.rsplit("/", 1)[-1]
        print(f"{name:<28} {members:>8} {len(data):>12} {packed:>12} {other:>10} {other / max(members, 1):>13.1f}")
        if show_types and types:
            for kind, size in sorted(types.items(), key=lambda kv: str(kv[0])):
                label = f"0x{kind:02x}" if isinstance(kind, int) else kind
                print(f"    {label:<14} {size:>10} bytes, {size / members:6.1f} per member")


if __name__ == "__main__":
    main()

"""The resources of a Windows executable, read from the file on Linux: the resource tree of its PE
image, and the three kinds the launcher carries (icon groups, version information, manifest).

    resources(data)          {(type, name, language): bytes}
    icon_group(data)         [(width, height, bit count, icon id)] of a group icon resource
    version_info(data)       (fixed numbers, {string name: value}) of a version resource
"""
import struct

RT_ICON = 3
RT_GROUP_ICON = 14
RT_VERSION = 16
RT_MANIFEST = 24
RESOURCE_DIRECTORY_INDEX = 2


class NotAnImage(Exception):
    pass


def _sections(data):
    """(virtual address, virtual size, file offset, file size) of each section, and the resource
    directory's address and size from the optional header."""
    if data[:2] != b"MZ":
        raise NotAnImage("no MZ header")
    pe, = struct.unpack_from("<I", data, 0x3C)
    if data[pe:pe + 4] != b"PE\0\0":
        raise NotAnImage("no PE signature")
    section_count, = struct.unpack_from("<H", data, pe + 6)
    optional_size, = struct.unpack_from("<H", data, pe + 20)
    optional = pe + 24
    magic, = struct.unpack_from("<H", data, optional)
    directories = optional + {0x10B: 96, 0x20B: 112}.get(magic, -1)
    if directories < optional:
        raise NotAnImage(f"unknown optional header {magic:#x}")
    address, size = struct.unpack_from("<II", data, directories + 8 * RESOURCE_DIRECTORY_INDEX)
    table = optional + optional_size
    sections = [struct.unpack_from("<IIII", data, table + 40 * i + 8) for i in range(section_count)]
    return [(va, vsize, raw, rawsize) for vsize, va, rawsize, raw in sections], address, size


def resources(data):
    """Every resource of the image, keyed by type, name and language (numbers, or text for names
    given as strings); empty when the image has no resource directory."""
    sections, root, size = _sections(data)
    if root == 0 or size == 0:
        return {}

    def at(rva):
        for va, vsize, raw, rawsize in sections:
            if va <= rva < va + max(vsize, rawsize):
                return raw + rva - va
        raise NotAnImage(f"address {rva:#x} is in no section")

    base = at(root)

    def name_of(value):
        if not value & 0x80000000:
            return value
        offset = base + (value & 0x7FFFFFFF)
        length, = struct.unpack_from("<H", data, offset)
        return data[offset + 2:offset + 2 + 2 * length].decode("utf-16-le")

    def level(offset, path, found):
        named, numbered = struct.unpack_from("<HH", data, base + offset + 12)
        for i in range(named + numbered):
            name, target = struct.unpack_from("<II", data, base + offset + 16 + 8 * i)
            key = path + (name_of(name),)
            if target & 0x80000000:
                level(target & 0x7FFFFFFF, key, found)
            else:
                rva, length = struct.unpack_from("<II", data, base + target)
                found[key] = data[at(rva):at(rva) + length]
        return found

    return level(0, (), {})


def icon_group(data):
    """The entries of a GRPICONDIR: width and height (256 where the byte says 0), bits per pixel
    and the RT_ICON id that holds the picture."""
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    if reserved != 0 or kind != 1:
        raise NotAnImage("not an icon group")
    entries = []
    for i in range(count):
        width, height, _colours, _reserved, _planes, bits, _size, icon_id = struct.unpack_from(
            "<BBBBHHIH", data, 6 + 14 * i)
        entries.append((width or 256, height or 256, bits, icon_id))
    return entries


def _block(data, offset):
    """One node of a version resource: (key, value bytes, children, end offset)."""
    length, value_length, kind = struct.unpack_from("<HHH", data, offset)
    end = offset + length
    key_end = offset + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[offset + 6:key_end].decode("utf-16-le")
    value_at = (key_end + 2 + 3) & ~3
    value_size = value_length * 2 if kind == 1 else value_length
    value = data[value_at:value_at + value_size]
    children = []
    child = (value_at + value_size + 3) & ~3
    while child < end:
        node = _block(data, child)
        children.append(node[:3])
        child = (node[3] + 3) & ~3
    return key, value, children, end


def version_info(data):
    """The fixed file information's four numbers (file version, product version, each as a tuple
    of four parts) and every string of the string tables, by name."""
    key, value, children, _ = _block(data, 0)
    if key != "VS_VERSION_INFO" or len(value) < 52:
        raise NotAnImage("not a version resource")
    signature, _struct_version, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", value, 0)
    if signature != 0xFEEF04BD:
        raise NotAnImage("no fixed file information")

    def parts(ms, ls):
        return (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)

    strings = {}
    for name, _, tables in children:
        if name != "StringFileInfo":
            continue
        for _language, _, entries in tables:
            for entry, text, _ in entries:
                strings[entry] = text.decode("utf-16-le").rstrip("\0")
    return {"file": parts(file_ms, file_ls), "product": parts(product_ms, product_ls)}, strings

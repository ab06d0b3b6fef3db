"""Lays a folder into a zip archive that depends on nothing but the files.

    sorted_zip.py ARCHIVE TOP FOLDER TIME

Every file below TOP/FOLDER goes in as FOLDER/..., in sorted order, dated
TIME (seconds since 1970, UTC), with its Unix mode and no owner: the same
files give the same bytes on every machine, whoever packs them.  Folders
are implied by the paths, as unpacking makes them.
"""
import os
import sys
import time
import zipfile


def main(archive, top, folder, seconds):
    stamp = time.gmtime(int(seconds))[:6]
    paths = []
    for root, _, files in os.walk(os.path.join(top, folder)):
        paths += [os.path.relpath(os.path.join(root, f), top) for f in files]
    partial = archive + ".partial"
    with zipfile.ZipFile(partial, "w") as out:
        for path in sorted(paths):
            entry = zipfile.ZipInfo(path.replace(os.sep, "/"), stamp)
            entry.create_system = 3  # Unix: the mode below is read
            entry.external_attr = (os.stat(os.path.join(top, path)).st_mode & 0o177777) << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            with open(os.path.join(top, path), "rb") as f:
                out.writestr(entry, f.read(), compresslevel=9)
    os.replace(partial, archive)


if __name__ == "__main__":
    main(*sys.argv[1:])

#!/usr/bin/env python3
"""Writes the remote icons: a rounded badge with a backend's initials.

    scripts/remote-icons.py     (re)writes resources/images/remote_icons/*.svg
"""
import colorsys
import hashlib
import pathlib

BACKENDS = {
    "alias": "Al", "azureblob": "AB", "azurefiles": "AF", "b2": "B2", "box": "Bx", "cache": "Ca",
    "chunker": "Ch", "combine": "Cb", "compress": "Cz", "crypt": "Cr", "drive": "GD", "dropbox": "Db",
    "filefabric": "FF", "fichier": "1F", "filescom": "Fc", "ftp": "FTP", "gofile": "Go",
    "google cloud storage": "GS", "google photos": "GP", "hasher": "Ha", "hdfs": "HD", "hidrive": "HiD",
    "http": "HT", "imagekit": "IK", "internetarchive": "IA", "jottacloud": "Jo", "koofr": "Ko",
    "linkbox": "LB", "local": "", "mailru": "Ma", "mega": "Me", "memory": "RAM", "netstorage": "NS",
    "onedrive": "OD", "opendrive": "oD", "oracleobjectstorage": "OS", "pcloud": "pC", "pikpak": "PP",
    "pixeldrain": "Px", "premiumizeme": "Pr", "protondrive": "Pd", "putio": "Pt", "qingstor": "QS",
    "quatrix": "Qx", "s3": "S3", "seafile": "Sf", "sftp": "SSH", "sharefile": "ShF", "sia": "Si",
    "smb": "SMB", "storj": "St", "sugarsync": "SS", "swift": "Sw", "ulozto": "Ul", "union": "Un",
    "uptobox": "Ub", "webdav": "DAV", "yandex": "Ya", "zoho": "Zo",
}
PROVIDERS = {
    "AWS": "AWS", "Alibaba": "Ali", "ArvanCloud": "Ar", "Ceph": "Ce", "ChinaMobile": "CM", "Cloudflare": "CF",
    "DigitalOcean": "DO", "Dreamhost": "DH", "GCS": "GCS", "HuaweiOBS": "OBS", "IBMCOS": "IBM",
    "IDrive": "iD", "IONOS": "IO", "Leviia": "Le", "Liara": "Li", "Linode": "Ln", "LyveCloud": "Ly",
    "Magalu": "Mg", "Minio": "Mi", "Netease": "Ne", "Petabox": "Pb", "Qiniu": "Qn", "RackCorp": "RC",
    "Rclone": "rc", "Scaleway": "Sc", "SeaweedFS": "Sw", "StackPath": "SP", "Synology": "Sy",
    "TencentCOS": "TC", "Wasabi": "Wa",
}


def colour(key):
    hue = int(hashlib.sha1(key.encode()).hexdigest()[:4], 16) / 0xFFFF
    r, g, b = colorsys.hls_to_rgb(hue, 0.42, 0.55)
    return "#%02x%02x%02x" % (int(r * 255), int(g * 255), int(b * 255))


def badge(key, label):
    if not label:  # the local disk: a drive outline
        return ('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64">'
                '<rect x="4" y="4" width="56" height="56" rx="12" fill="#5f6b7a"/>'
                '<rect x="14" y="22" width="36" height="20" rx="4" fill="none" stroke="#fff" stroke-width="4"/>'
                '<circle cx="42" cy="32" r="3" fill="#fff"/></svg>\n')
    size = {1: 34, 2: 28, 3: 21}.get(len(label), 18)
    return ('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64">'
            f'<rect x="4" y="4" width="56" height="56" rx="12" fill="{colour(key)}"/>'
            f'<text x="32" y="{32 + size * 0.36:.1f}" text-anchor="middle" font-family="DejaVu Sans, sans-serif" '
            f'font-weight="bold" font-size="{size}" fill="#ffffff">{label}</text></svg>\n')


def main():
    root = pathlib.Path(__file__).resolve().parent.parent
    out = root / "resources/images/remote_icons"
    out.mkdir(parents=True, exist_ok=True)
    names = []
    for key, label in BACKENDS.items():
        name = key.replace(" ", "_")
        (out / f"{name}.svg").write_text(badge(key, label))
        names.append(name)
    for key, label in PROVIDERS.items():
        name = "provider_" + key.lower()
        (out / f"{name}.svg").write_text(badge(key, label))
        names.append(name)
    print(f"{len(names)} icons in {out}")


if __name__ == "__main__":
    main()

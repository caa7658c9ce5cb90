"""Build backend of the veldor package (the hooks of PEP 517 and PEP 660).

It needs nothing but Python's standard library, so that pip builds and installs the package
without downloading a build system: the wheel is a zip file of the modules under src/ with the
metadata that pyproject.toml gives. Nothing is written into the source tree.
"""
import base64
import hashlib
import io
import os
import tarfile
import time
import tomllib
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SOURCES = ROOT / "src"
WHEEL_TAG = "py3-none-any"
# Zip and tar entries get one fixed time, so the same sources give the same archives.
ARCHIVE_TIME = int(os.environ.get("SOURCE_DATE_EPOCH", "315532800"))


def _project():
    with open(ROOT / "pyproject.toml", "rb") as f:
        return tomllib.load(f)["project"]


def _dist_name(project):
    return "%s-%s" % (project["name"].replace("-", "_"), project["version"])


def _metadata(project):
    lines = [
        "Metadata-Version: 2.1",
        "Name: %s" % project["name"],
        "Version: %s" % project["version"],
        "Summary: %s" % project["description"],
        "Requires-Python: %s" % project["requires-python"],
    ]
    lines += ["Classifier: %s" % c for c in project.get("classifiers", [])]
    readme = project.get("readme")
    body = ""
    if readme:
        lines.append("Description-Content-Type: text/markdown")
        body = (ROOT / readme).read_text(encoding="utf-8")
    return "\n".join(lines) + "\n\n" + body


def _wheel_file():
    return "Wheel-Version: 1.0\nGenerator: veldor_backend\nRoot-Is-Purelib: true\nTag: %s\n" % WHEEL_TAG


def _package_files():
    """(path in the wheel, bytes) of every module and data file of the package."""
    files = []
    for path in sorted(SOURCES.rglob("*")):
        if path.is_file() and "__pycache__" not in path.parts and path.suffix != ".pyc":
            files.append((path.relative_to(SOURCES).as_posix(), path.read_bytes()))
    return files


def _write_wheel(wheel_directory, entries):
    project = _project()
    dist_info = _dist_name(project) + ".dist-info"
    entries = list(entries) + [
        (dist_info + "/METADATA", _metadata(project).encode()),
        (dist_info + "/WHEEL", _wheel_file().encode()),
    ]
    record = []
    for name, data in entries:
        digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
        record.append("%s,sha256=%s,%d" % (name, digest, len(data)))
    record.append(dist_info + "/RECORD,,")
    entries.append((dist_info + "/RECORD", ("\n".join(record) + "\n").encode()))

    wheel_name = "%s-%s.whl" % (_dist_name(project), WHEEL_TAG)
    stamp = _zip_time()
    with zipfile.ZipFile(Path(wheel_directory) / wheel_name, "w", zipfile.ZIP_DEFLATED) as wheel:
        for name, data in entries:
            info = zipfile.ZipInfo(name, stamp)
            info.external_attr = 0o644 << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            wheel.writestr(info, data)
    return wheel_name


def _zip_time():
    # Zip times cannot lie before 1980.
    return time.gmtime(max(ARCHIVE_TIME, 315532800))[:6]


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def get_requires_for_build_editable(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    project = _project()
    dist_info = Path(metadata_directory) / (_dist_name(project) + ".dist-info")
    dist_info.mkdir(parents=True, exist_ok=True)
    (dist_info / "METADATA").write_text(_metadata(project), encoding="utf-8")
    (dist_info / "WHEEL").write_text(_wheel_file(), encoding="utf-8")
    return dist_info.name


prepare_metadata_for_build_editable = prepare_metadata_for_build_wheel


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    return _write_wheel(wheel_directory, _package_files())


def build_editable(wheel_directory, config_settings=None, metadata_directory=None):
    # An editable install puts the source folder on the path instead of copying the modules.
    return _write_wheel(wheel_directory, [("veldor_editable.pth", (str(SOURCES) + "\n").encode())])


def build_sdist(sdist_directory, config_settings=None):
    project = _project()
    base = _dist_name(project)
    name = base + ".tar.gz"
    members = [ROOT / "pyproject.toml"]
    if project.get("readme"):
        members.append(ROOT / project["readme"])
    for folder in ("build_backend", "src", "tests"):
        members += [p for p in sorted((ROOT / folder).rglob("*"))
                    if p.is_file() and "__pycache__" not in p.parts and p.suffix != ".pyc"]
    with tarfile.open(Path(sdist_directory) / name, "w:gz", format=tarfile.PAX_FORMAT) as sdist:
        for path in members:
            data = path.read_bytes()
            info = tarfile.TarInfo("%s/%s" % (base, path.relative_to(ROOT).as_posix()))
            info.size = len(data)
            info.mtime = ARCHIVE_TIME
            info.mode = 0o644
            sdist.addfile(info, io.BytesIO(data))
        info = tarfile.TarInfo(base + "/PKG-INFO")
        data = _metadata(project).encode()
        info.size = len(data)
        info.mtime = ARCHIVE_TIME
        info.mode = 0o644
        sdist.addfile(info, io.BytesIO(data))
    return name

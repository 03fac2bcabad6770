#!/usr/bin/env bash
# Builds a signed Linux update bundle and its release manifests from a build tree, ready to put on
# the release server under /brevant/releases/.
#
#   tools/make_update_bundle.sh --version 1.0.128 --secret-key release.key \
#       --url-base https://updates.brevant.app/brevant/releases [--build-dir build] \
#       [--from-folder DIR] [--notes TEXT] [--out DIR] [--comment-version V]
#
# The bundle is a .tar.gz of the install folder: brevant-desktop and Brevant at its top, taken
# from <build-dir>/bin (or everything in --from-folder). It is signed with minisign; the trusted
# comment names the version, which the host checks against the manifest. Output in --out
# (default: <build-dir>/update-bundle): the bundle, its .minisig, latest.json and
# latest-<target>-<arch>.json. --comment-version signs another version than the manifest names
# (only for trying out how the host refuses it).
set -euo pipefail

build_dir=build
from_folder=""
version=""
secret_key=""
url_base=""
notes=""
out=""
comment_version=""
target=linux
arch=$(uname -m)

while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build_dir=$2; shift 2 ;;
    --from-folder) from_folder=$2; shift 2 ;;
    --version) version=$2; shift 2 ;;
    --secret-key) secret_key=$2; shift 2 ;;
    --url-base) url_base=${2%/}; shift 2 ;;
    --notes) notes=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --comment-version) comment_version=$2; shift 2 ;;
    *) echo "Unknown option: $1" >&2; exit 2 ;;
  esac
done
if [ -z "$version" ] || [ -z "$secret_key" ] || [ -z "$url_base" ]; then
  echo "Needs --version, --secret-key and --url-base (see the top of this script)" >&2
  exit 2
fi
out=${out:-$build_dir/update-bundle}
comment_version=${comment_version:-$version}

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
if [ -n "$from_folder" ]; then
  cp -a "$from_folder"/. "$stage"/
else
  for program in brevant-desktop Brevant; do
    if [ ! -x "$build_dir/bin/$program" ]; then
      echo "$build_dir/bin/$program is missing: build first" >&2
      exit 1
    fi
    cp -a "$build_dir/bin/$program" "$stage/"
  done
fi
for program in brevant-desktop Brevant; do
  if [ ! -x "$stage/$program" ]; then
    echo "The bundle needs an executable $program at its top" >&2
    exit 1
  fi
done

mkdir -p "$out"
bundle_name="brevant-desktop-$version-$target-$arch.tar.gz"
bundle="$out/$bundle_name"
tar -C "$stage" --owner=0 --group=0 --numeric-owner --sort=name -czf "$bundle" .
rm -f "$bundle.minisig"
minisign -S -s "$secret_key" -m "$bundle" -x "$bundle.minisig" \
  -t "version:$comment_version file:$bundle_name" >/dev/null
signature=$(base64 -w0 "$bundle.minisig")

manifest=$(VERSION="$version" NOTES="$notes" URL="$url_base/$bundle_name" SIGNATURE="$signature" \
  KEY="$target-$arch" python3 -c '
import datetime, json, os
entry = {"url": os.environ["URL"], "signature": os.environ["SIGNATURE"]}
print(json.dumps({
    "version": os.environ["VERSION"],
    "notes": os.environ["NOTES"] or None,
    "pub_date": datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="milliseconds"),
    "platforms": {os.environ["KEY"] + "-tarball": entry, os.environ["KEY"]: entry},
}, indent=2))')
printf '%s\n' "$manifest" > "$out/latest.json"
printf '%s\n' "$manifest" > "$out/latest-$target-$arch.json"
echo "$bundle"

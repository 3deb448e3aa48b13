# Sourced by the release command, and by CI's stages through .ci/lib.sh:
# what making a release needs, from the project's root or anywhere else.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

section() { printf '\n=== %s ===\n' "$1"; }
fail() { printf 'FAILED: %s\n' "$*" >&2; exit 1; }

# Installs the Debian packages whose command, or file for an absolute path
# pattern, is missing.
need() { # command-or-path package [command-or-path package ...]
    local missing=()
    while (($#)); do
        if [[ $1 == /* ]]; then
            compgen -G "$1" >/dev/null || missing+=("$2")
        else
            command -v "$1" >/dev/null || missing+=("$2")
        fi
        shift 2
    done
    if ((${#missing[@]})); then
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
    fi
}
need cmake cmake g++ g++ git git

# Every date in the packages comes from the last commit, so they can be
# rebuilt byte for byte.
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH

version=$(sed -n 's/^project(eintauchtiefe VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

# The eleven downloads of a release, one file name a line.
release_downloads() {
    printf '%s\n' eintauchtiefe_"$version"_{amd64,arm64,armhf}.deb \
        eintauchtiefe-"$version"-linux-{amd64,arm64,armhf}.tar.gz eintauchtiefe-"$version"-windows-{x64,x86}.zip \
        eintauchtiefe-"$version"-windows-{x64,x86}.msi eintauchtiefe-"$version".tar.gz
}

# What SHA256SUMS covers, and so its signature: the eleven downloads, the
# SBOM beside each of the ten programs' downloads, and the build record.
release_files() {
    release_downloads
    release_downloads | grep -v "^eintauchtiefe-$version.tar.gz$" | sed 's/$/.cdx.json/'
    echo "eintauchtiefe-$version.buildinfo"
}

# The source tarball, to standard output: the tracked files of the last
# commit, as `git archive` gives them with their times from that commit,
# and gzip without a name or a time of its own.
write_source_tarball() {
    git archive --format=tar --prefix="eintauchtiefe-$version/" HEAD | gzip -9n
}

# Removed when the script ends, however it ends.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

#!/usr/bin/env bash
# Makes the Windows installer of one Windows zip, from the very files in it
# (the program signed, where the zip's is), with wixl from Debian's
# msitools, and signs it with Authenticode where a certificate is given.
# wixl writes a random package code and the time of the build: the package
# code is set anew from the version and the processor (msibuild), and wixl
# runs at SOURCE_DATE_EPOCH (faketime), with the files dated then too, so
# that the same commit always gives the same bytes.
# Usage: windows_installer.sh ZIP x64|x86 VERSION OUTPUT.msi
set -euo pipefail
zip=$(realpath "$1") arch=$2 version=$3 output=$(realpath -m "$4")
here=$(cd "$(dirname "$0")" && pwd)
: "${SOURCE_DATE_EPOCH:?SOURCE_DATE_EPOCH must give the time of the last commit}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(".")' "$zip"
python3 "$here/icon.py" eintauchtiefe.ico
# Name-based GUIDs: the same names always give the same GUID.
guid() { python3 -c 'import sys, uuid; print(str(uuid.uuid5(uuid.NAMESPACE_URL, sys.argv[1])).upper())' "$1"; }
wixl_arch=$([[ $arch == x86 ]] && echo x86 || echo x64)
sed -e "s/@version@/$version/g" -e "s/@arch@/$arch/g" \
    -e "s/@product_code@/$(guid "eintauchtiefe:product:$version:$arch")/" \
    -e "s/@upgrade_code@/$(guid "eintauchtiefe:upgrade")/" \
    -e "s/@program_component@/$(guid "eintauchtiefe:component:program:$arch")/" \
    -e "s/@shortcut_component@/$(guid "eintauchtiefe:component:shortcut:$arch")/" \
    "$here/eintauchtiefe.wxs.in" >eintauchtiefe.wxs
touch -d "@$SOURCE_DATE_EPOCH" ./*
# faketime reads its time in the local time zone, and the MSI's dates are
# written in it: UTC for every builder.
export TZ=UTC
at_the_commit=$(date -u -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S')
faketime -f "@$at_the_commit" wixl -a "$wixl_arch" -o unsigned.msi eintauchtiefe.wxs 2>wixl.log ||
    { cat wixl.log >&2; exit 1; }
# The other processor's installer of the same version shares the upgrade
# code and must be replaced too: wixl knows no AllowSameVersionUpgrades, so
# the row that finds what this one replaces takes its highest version as
# well (msidbUpgradeAttributesVersionMaxInclusive, beside MigrateFeatures).
# The attributes are part of the row's key, so the table goes in anew.
msiinfo export unsigned.msi Upgrade |
    awk -F'\t' -v OFS='\t' '$7 ~ /^WIX_UPGRADE_DETECTED\r?$/ && $5 == 1 { $5 = 513; replaced = 1 } 1
        END { exit !replaced }' >Upgrade.idt || { echo "wixl wrote no upgrade row to widen" >&2; exit 1; }
faketime -f "@$at_the_commit" msibuild unsigned.msi -i Upgrade.idt
template=$([[ $arch == x86 ]] && echo "Intel;1031" || echo "x64;1031")
faketime -f "@$at_the_commit" msibuild unsigned.msi -s "Eintauchtiefe" "The eintauchtiefe developers" "$template" \
    "{$(guid "eintauchtiefe:package:$version:$arch:$SOURCE_DATE_EPOCH")}" 2>/dev/null
if [[ -n ${EINTAUCHTIEFE_AUTHENTICODE_CERT:-} ]]; then
    signing_time=$(bash "$here/authenticode_time.sh" "$EINTAUCHTIEFE_AUTHENTICODE_CERT")
    timestamp=()
    [[ -z ${EINTAUCHTIEFE_AUTHENTICODE_TIMESTAMP:-} ]] || timestamp=(-ts "$EINTAUCHTIEFE_AUTHENTICODE_TIMESTAMP")
    osslsigncode sign -certs "$EINTAUCHTIEFE_AUTHENTICODE_CERT" -key "$EINTAUCHTIEFE_AUTHENTICODE_KEY" -h sha256 \
        -n "eintauchtiefe" -time "$signing_time" "${timestamp[@]}" -in unsigned.msi -out signed.msi >sign.log 2>&1 ||
        { cat sign.log >&2; exit 1; }
    mv signed.msi "$output"
else
    mv unsigned.msi "$output"
fi
chmod 644 "$output"
(cd "$(dirname "$output")" && sha256sum "$(basename "$output")" >"$(basename "$output").sha256")

#!/usr/bin/env bash
# A code-signing certificate's line in release-certificates.txt: its SHA-256
# fingerprint, its SHA-1 fingerprint (the "thumbprint" that Windows shows)
# and its subject's common name, each as openssl writes it.
# Usage: certificate_line.sh CERTIFICATE.pem
set -euo pipefail
fingerprint() { openssl x509 -noout -fingerprint "-$1" -in "$2" | sed 's/^[^=]*=//'; }
common_name=$(openssl x509 -noout -subject -nameopt utf8,sep_multiline,space_eq -in "$1" | sed -n 's/^ *CN = //p')
[[ -n $common_name ]] || { echo "the certificate $1 names no common name" >&2; exit 1; }
echo "$(fingerprint sha256 "$1") $(fingerprint sha1 "$1") $common_name"

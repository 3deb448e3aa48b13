#!/usr/bin/env bash
# The time at which the Windows programs are signed with Authenticode: the
# last commit's (SOURCE_DATE_EPOCH), so that the same commit signs to the
# same bytes, or the certificate's start where that is later, since a
# signature made before its certificate was valid is no valid signature.
# Fails, saying why, for a certificate whose validity ends before then.
# Usage: authenticode_time.sh CERTIFICATE.pem   (prints Unix seconds)
set -euo pipefail
certificate=$1
commit_time=${SOURCE_DATE_EPOCH:?SOURCE_DATE_EPOCH must give the time of the last commit}
dates=$(openssl x509 -noout -startdate -enddate -in "$certificate") ||
    { echo "cannot read the certificate $certificate" >&2; exit 1; }
start=$(echo "$dates" | sed -n 's/^notBefore=//p')
end=$(echo "$dates" | sed -n 's/^notAfter=//p')
not_before=$(date -u -d "$start" +%s)
not_after=$(date -u -d "$end" +%s)
signing_time=$((commit_time > not_before ? commit_time : not_before))
if ((not_after < signing_time)); then
    echo "the certificate $certificate is valid only until $(date -u -d "@$not_after"), before the signing time" \
        "$(date -u -d "@$signing_time")" >&2
    exit 1
fi
echo "$signing_time"

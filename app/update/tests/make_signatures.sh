#!/usr/bin/env bash
# Makes the test signers under the test root and signs one file with each.
#   make_signatures.sh ROOT_KEY ROOT_PEM CMS_ADD_CRL OUT_DIR FILE PUBLISHER [SECOND_FILE]
# Writes OUT_DIR/<case>.p7s for: good (publisher, code signing, CRL), other (another
# publisher), noeku (publisher without code signing), revoked (publisher, revoked in the CRL),
# nocrl (publisher, no CRL carried); good-old and revoked-old (carrying the old CRL from
# before the revocation), good-expired, good-foreign (carrying those CRLs); and second.p7s,
# the good signer over SECOND_FILE.
# Writes OUT_DIR/<crl>.crl (DER) for: fresh (now, lists the revoked signer), recent (six days
# old, lists it), old (ten days old, still unexpired, from before the revocation), expired
# (next update passed), foreign (fresh, from another key under the root's name).
set -euo pipefail
root_key=$1 root_pem=$2 add_crl=$3 out=$4 file=$5 publisher=$6
mkdir -p "$out/ca"
ca=$out/ca
: >"$ca/index.txt"
echo 1000 >"$ca/crlnumber"
cat >"$ca/ca.cnf" <<CNF
[ ca ]
default_ca = test
[ test ]
database = $ca/index.txt
crlnumber = $ca/crlnumber
default_md = sha256
default_crl_days = 30
certificate = $root_pem
private_key = $root_key
[ codesign ]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = codeSigning
[ email ]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = emailProtection
CNF

signer() { # name subject extensions serial
    openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$ca/$1.key" \
        -subj "$2" -out "$ca/$1.csr" 2>/dev/null
    openssl x509 -req -in "$ca/$1.csr" -CA "$root_pem" -CAkey "$root_key" -set_serial "$4" -days 30 \
        -extfile "$ca/ca.cnf" -extensions "$3" -out "$ca/$1.pem" 2>/dev/null
    openssl cms -sign -binary -in "$file" -signer "$ca/$1.pem" -inkey "$ca/$1.key" -outform DER \
        -out "$ca/$1.bare.p7s"
}
signer good "/O=$publisher/CN=$publisher Installer" codesign 4097
signer other "/O=Someone Else/CN=Someone Else" codesign 4098
signer noeku "/O=$publisher/CN=$publisher Mail" email 4099
signer revoked "/O=$publisher/CN=$publisher Old" codesign 4100
stamp() { date -u -d "$1" +%Y%m%d%H%M%SZ; }
gencrl() { # name [openssl ca options]
    local name=$1
    shift
    openssl ca -config "$ca/ca.cnf" -gencrl "$@" -out "$ca/crl-$name.pem" 2>/dev/null
    openssl crl -in "$ca/crl-$name.pem" -outform DER -out "$out/$name.crl"
}
# Before the revocation.
gencrl old -crl_lastupdate "$(stamp '-10 days')" -crl_nextupdate "$(stamp '+20 days')"
gencrl expired -crl_lastupdate "$(stamp '-40 days')" -crl_nextupdate "$(stamp '-1 day')"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$ca/foreign.key" \
    -out "$ca/foreign.pem" -days 30 -subj "$(openssl x509 -in "$root_pem" -noout -subject -nameopt compat | sed 's/^subject=//')" \
    2>/dev/null
gencrl foreign -cert "$ca/foreign.pem" -keyfile "$ca/foreign.key"
openssl ca -config "$ca/ca.cnf" -revoke "$ca/revoked.pem" 2>/dev/null
gencrl fresh
gencrl recent -crl_lastupdate "$(stamp '-6 days')" -crl_nextupdate "$(stamp '+24 days')"
cp "$ca/crl-fresh.pem" "$ca/crl.pem"
for name in good other noeku revoked; do
    "$add_crl" "$ca/$name.bare.p7s" "$ca/crl.pem" "$out/$name.p7s"
done
for name in good revoked; do
    "$add_crl" "$ca/$name.bare.p7s" "$ca/crl-old.pem" "$out/$name-old.p7s"
done
"$add_crl" "$ca/good.bare.p7s" "$ca/crl-expired.pem" "$out/good-expired.p7s"
"$add_crl" "$ca/good.bare.p7s" "$ca/crl-foreign.pem" "$out/good-foreign.p7s"
cp "$ca/good.bare.p7s" "$out/nocrl.p7s"
if [ -n "${7:-}" ]; then
    openssl cms -sign -binary -in "$7" -signer "$ca/good.pem" -inkey "$ca/good.key" -outform DER -out "$ca/second.bare.p7s"
    "$add_crl" "$ca/second.bare.p7s" "$ca/crl.pem" "$out/second.p7s"
fi

#!/usr/bin/env bash
# Makes a throwaway certificate authority and a server certificate for 127.0.0.1 and
# localhost in DIR (created when missing), for the local test TV service and its tests:
#   DIR/ca.pem        the authority's certificate (give it to clients: curl --cacert)
#   DIR/server.pem    the server's certificate, signed by the authority
#   DIR/server.key    the server's key (mode 0600)
#   DIR/expired.pem   a certificate like server.pem (same key) that the authority signed
#                     for one day in 2020: expired, for clients' refusal tests
#   DIR/notyet.pem    the same, valid only from 2099 on: not valid yet
#   DIR/otherhost.pem the same key, signed by the authority for another host only
#                     (other.velmora.test): the name does not match 127.0.0.1 or localhost
#   DIR/selfsigned.pem the same key, signed by itself for 127.0.0.1 and localhost: no
#                     authority vouches for it
# The authority's key is removed once it has signed, so nothing else can be signed with it.
# Valid for two days. The keys are P-256 (made at once, where an RSA key took a second or
# more of the many test runs that make an authority).
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 DIR" >&2; exit 2; }
dir=$1
umask 077
mkdir -p "$dir"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -sha256 -keyout "$work/ca.key" -out "$dir/ca.pem" \
  -subj "/CN=Velmora test authority" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -sha256 -keyout "$dir/server.key" -out "$work/server.csr" \
  -subj "/CN=127.0.0.1" 2>/dev/null
cat > "$work/ext" <<EXT
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=serverAuth
subjectAltName=IP:127.0.0.1,DNS:localhost
EXT
openssl x509 -req -in "$work/server.csr" -CA "$dir/ca.pem" -CAkey "$work/ca.key" -CAcreateserial \
  -CAserial "$work/ca.srl" -days 2 -sha256 -extfile "$work/ext" -out "$dir/server.pem" 2>/dev/null
# The expired one: "openssl ca" is the tool that takes explicit dates.
touch "$work/index.txt"
echo 1000 > "$work/serial"
cat > "$work/ca.cnf" <<CNF
[ca]
default_ca = test
[test]
database = $work/index.txt
new_certs_dir = $work
serial = $work/serial
default_md = sha256
policy = any
unique_subject = no
[any]
commonName = supplied
CNF
openssl ca -batch -notext -config "$work/ca.cnf" -cert "$dir/ca.pem" -keyfile "$work/ca.key" \
  -in "$work/server.csr" -startdate 20200101000000Z -enddate 20200102000000Z -extfile "$work/ext" \
  -out "$dir/expired.pem" 2>/dev/null
openssl ca -batch -notext -config "$work/ca.cnf" -cert "$dir/ca.pem" -keyfile "$work/ca.key" \
  -in "$work/server.csr" -startdate 20990101000000Z -enddate 20990102000000Z -extfile "$work/ext" \
  -out "$dir/notyet.pem" 2>/dev/null
sed 's/^subjectAltName=.*/subjectAltName=DNS:other.velmora.test/' "$work/ext" > "$work/other-ext"
openssl x509 -req -in "$work/server.csr" -CA "$dir/ca.pem" -CAkey "$work/ca.key" -CAserial "$work/ca.srl" \
  -days 2 -sha256 -extfile "$work/other-ext" -out "$dir/otherhost.pem" 2>/dev/null
openssl x509 -req -in "$work/server.csr" -signkey "$dir/server.key" -days 2 -sha256 -extfile "$work/ext" \
  -out "$dir/selfsigned.pem" 2>/dev/null
chmod 600 "$dir/server.key"
chmod 644 "$dir/ca.pem" "$dir/server.pem" "$dir/expired.pem" "$dir/notyet.pem" "$dir/otherhost.pem" \
  "$dir/selfsigned.pem"

#!/bin/sh
# Makes the certificates of the loopback patch server's tests in OUTDIR:
#   ca.pem            the test CA (the test build's only anchor)
#   good.pem/.key     leaf for localhost and 127.0.0.1
#   wronghost.pem/.key leaf for another host name
#   expired.pem/.key  leaf for localhost and 127.0.0.1 whose validity ended in 2021
#   other.pem/.key    leaf for localhost and 127.0.0.1 from another CA
set -eu
out=$1
mkdir -p "$out"
cd "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkca() {  # name subject
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.pem" -days 3650 \
    -subj "/CN=$2" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
}

# leaf name ca san startdate enddate
leaf() {
  openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$work/$1.csr" -subj "/CN=$1" 2>/dev/null
  mkdir -p "$work/db-$1"
  : >"$work/db-$1/index.txt"
  cat >"$work/$1.cnf" <<CNF
[ca]
default_ca = test
[test]
dir = $work/db-$1
database = \$dir/index.txt
new_certs_dir = \$dir
serial = \$dir/serial
default_md = sha256
policy = anything
unique_subject = no
copy_extensions = none
[anything]
commonName = supplied
[ext]
basicConstraints = CA:FALSE
subjectAltName = $3
extendedKeyUsage = serverAuth
CNF
  openssl rand -hex 8 >"$work/db-$1/serial"
  openssl ca -batch -notext -config "$work/$1.cnf" -extensions ext -cert "$2.pem" -keyfile "$2.key" \
    -in "$work/$1.csr" -out "$1.pem" -startdate "$4" -enddate "$5" 2>/dev/null
}

mkca ca "Tavrin Test CA"
mkca otherca "Tavrin Other CA"
good_san="DNS:localhost,IP:127.0.0.1"
leaf good ca "$good_san" 20200101000000Z 20491231000000Z
leaf wronghost ca "DNS:wrong.tavrin.test" 20200101000000Z 20491231000000Z
leaf expired ca "$good_san" 20200101000000Z 20210101000000Z
leaf other otherca "$good_san" 20200101000000Z 20491231000000Z

#!/bin/bash
# ftp_bench.sh: upload speed of our winInet layer against curl, side by side
# in one run, to loopback servers:
#   FTP   pyftpdlib            ours vs curl -T                  (active mode)
#   FTPS  vsftpd, TLS required ours ftps:// vs curl --ssl-reqd -T (active mode)
#   SFTP  sshd                 ours sftp:// vs curl -T sftp://
#   bench/ftp_bench.sh [BUILD_DIR] [RUNS]
# Cases: 100 files of 100 KB over one connection, and one file of 200 MB.
# Prints the median wall time of each and the ratio ours / curl (target <= 1.2).
# FTPS and SFTP need root (a throw-away user, vsftpd, sshd); without it only
# FTP is measured.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
runs=${2:-5}
driver=$build/bin/ftp_put
[ -x "$driver" ] || { echo "build first: $driver missing" >&2; exit 1; }

work=$(mktemp -d /tmp/kavrel-ftp-bench-XXXXXX)
chmod 755 "$work"
pids=()
bench_user=
cleanup() {
  # Each server in its own process group: the group ends with it.
  for pid in "${pids[@]}"; do kill -KILL -- "-$pid" 2>/dev/null || kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ -n "$bench_user" ] && userdel "$bench_user" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/small" "$work/large" "$work/root"
for i in $(seq -w 1 100); do head -c 102400 /dev/urandom > "$work/small/f$i.bin"; done
head -c $((200 * 1024 * 1024)) /dev/urandom > "$work/large/big.bin"

password=$(head -c 12 /dev/urandom | base64 | tr -d '/+=')
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
wait_port() { for _ in $(seq 100); do listening "$1" && return 0; sleep 0.05; done; return 1; }

# FTP: pyftpdlib, run by Debian's own interpreter.
user=bench
setsid /usr/bin/python3 "$here/../net/tests/ftp_server.py" --root "$work/root" --user "$user" \
  --password "$password" > "$work/port" 2> "$work/server.log" &
pids+=($!)
for _ in $(seq 100); do grep -q '^PORT' "$work/port" 2>/dev/null && break; sleep 0.05; done
ftp_port=$(awk '/^PORT/ {print $2}' "$work/port")
[ -n "$ftp_port" ] || { echo "server did not start" >&2; cat "$work/server.log" >&2; exit 1; }

secure=no
if [ "$(id -u)" -eq 0 ] && [ -x /usr/sbin/vsftpd ] && [ -x /usr/sbin/sshd ]; then
  secure=yes
  bench_user=kvb$$
  home=$work/home
  mkdir -p "$home"
  useradd -M -d "$home" -s /bin/sh -K MAIL_DIR=/nonexistent "$bench_user"
  echo "$bench_user:$password" | chpasswd
  chown "$bench_user:" "$home"
  mkdir -p "$work/empty"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=kavrel bench" \
    -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
  cert_fp=$(openssl x509 -noout -fingerprint -sha256 -in "$work/cert.pem" | cut -d= -f2)
  ftps_port=$(free_port)
  cat > "$work/vsftpd.conf" <<CONF
listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port=$ftps_port
background=NO
anonymous_enable=NO
local_enable=YES
write_enable=YES
pam_service_name=vsftpd
secure_chroot_dir=$work/empty
connect_from_port_20=NO
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
ssl_enable=YES
rsa_cert_file=$work/cert.pem
rsa_private_key_file=$work/key.pem
ssl_ciphers=HIGH
force_local_logins_ssl=YES
force_local_data_ssl=YES
CONF
  setsid /usr/sbin/vsftpd "$work/vsftpd.conf" > "$work/vsftpd.out" 2>&1 &
  pids+=($!)
  wait_port "$ftps_port" || { echo "vsftpd did not start" >&2; cat "$work/vsftpd.out" >&2; exit 1; }

  mkdir -p /run/sshd
  ssh-keygen -q -t ed25519 -N '' -f "$work/host_ed25519"
  key_fp=$(ssh-keygen -l -E sha256 -f "$work/host_ed25519.pub" | awk '{print $2}')
  sftp_port=$(free_port)
  cat > "$work/sshd_config" <<CONF
ListenAddress 127.0.0.1:$sftp_port
HostKey $work/host_ed25519
PidFile none
UsePAM no
PasswordAuthentication yes
KbdInteractiveAuthentication no
PubkeyAuthentication no
PermitRootLogin no
AllowUsers $bench_user
StrictModes no
AuthorizedKeysFile none
Subsystem sftp internal-sftp
CONF
  setsid /usr/sbin/sshd -D -e -f "$work/sshd_config" > "$work/sshd.out" 2>&1 &
  pids+=($!)
  wait_port "$sftp_port" || { echo "sshd did not start" >&2; cat "$work/sshd.out" >&2; exit 1; }
else
  echo "FTPS and SFTP need root, vsftpd and sshd: measuring FTP only" >&2
fi

# curl reads the account from a netrc file, ours from stdin: no password in
# any process argument.
netrc=$work/netrc
{
  printf 'machine 127.0.0.1 login %s password %s\n' "$user" "$password"
} > "$netrc"
chmod 600 "$netrc"
secure_netrc=$work/netrc.secure
printf 'machine 127.0.0.1 login %s password %s\n' "${bench_user:-none}" "$password" > "$secure_netrc"
chmod 600 "$secure_netrc"

now() { date +%s.%N; }
list_of() { (cd "$1" && ls | paste -sd, -); }

ours() {  # protocol folder
  local files=("$2"/*)
  case $1 in
    ftp) printf '%s\n' "$password" | "$driver" "127.0.0.1:$ftp_port" "$user" "" "${files[@]}" ;;
    ftps) printf '%s\n' "$password" | "$driver" --trust "$cert_fp" "ftps://127.0.0.1:$ftps_port" "$bench_user" "" "${files[@]}" ;;
    sftp) printf '%s\n' "$password" | "$driver" --trust "$key_fp" "sftp://127.0.0.1:$sftp_port" "$bench_user" "" "${files[@]}" ;;
  esac
}
peer() {  # protocol folder
  local list
  list=$(list_of "$2")
  case $1 in
    ftp) (cd "$2" && curl -sS --netrc-file "$netrc" -P - --ftp-method nocwd -T "{$list}" "ftp://127.0.0.1:$ftp_port/") ;;
    # The peer is spared the certificate check (-k); ours pins the fingerprint.
    ftps) (cd "$2" && curl -sS -k --ssl-reqd --netrc-file "$secure_netrc" -P - --ftp-method nocwd -T "{$list}" \
             "ftp://127.0.0.1:$ftps_port/") ;;
    sftp) (cd "$2" && curl -sS --hostpubsha256 "${key_fp#SHA256:}" --netrc-file "$secure_netrc" -T "{$list}" \
             "sftp://127.0.0.1:$sftp_port/~/") ;;
  esac
}
stored_in() { [ "$1" = ftp ] && echo "$work/root" || echo "$work/home"; }
verify() {  # protocol folder
  local into
  into=$(stored_in "$1")
  for f in "$2"/*; do cmp -s "$f" "$into/$(basename "$f")" || { echo "mismatch: $1 $f" >&2; exit 1; }; done
  rm -f "$into"/*.bin
}
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

protocols=(ftp)
[ "$secure" = yes ] && protocols+=(ftps sftp)
for protocol in "${protocols[@]}"; do
  for case in small large; do
    : > "$work/ours.times"
    : > "$work/peer.times"
    for _ in $(seq "$runs"); do
      t0=$(now); ours "$protocol" "$work/$case"; t1=$(now); verify "$protocol" "$work/$case"
      echo "$t1 - $t0" | bc >> "$work/ours.times"
      t0=$(now); peer "$protocol" "$work/$case"; t1=$(now); verify "$protocol" "$work/$case"
      echo "$t1 - $t0" | bc >> "$work/peer.times"
    done
    o=$(median < "$work/ours.times")
    p=$(median < "$work/peer.times")
    label=$([ "$case" = small ] && echo "100 x 100 KB" || echo "1 x 200 MB")
    printf '%-5s %-14s ours %8.3f s   curl %8.3f s   ratio %.2f   (median of %d)\n' \
      "$protocol" "$label" "$o" "$p" "$(echo "$o / $p" | bc -l)" "$runs"
  done
done

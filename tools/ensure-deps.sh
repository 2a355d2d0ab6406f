#!/usr/bin/env bash
# Installs the Debian packages a make target needs, once: as root it runs
# apt-get update and apt-get install -y for the missing ones; otherwise it
# prints the one sudo line to run and fails. --no-install-recommends first
# (or --no-recommends): without the packages' recommendations (Wine's and
# Chromium's would bring some 80 more each).
#   ensure-deps.sh [--no-install-recommends] PACKAGE...
set -euo pipefail
options=()
if [[ ${1:-} == --no-install-recommends || ${1:-} == --no-recommends ]]; then
  options+=(--no-install-recommends)
  shift
fi
# A package installed for several architectures has one status for each:
# only the native architecture's counts (or "all", for the packages that have
# none).
native=$(dpkg --print-architecture)
installed() {
  dpkg-query -W -f='${Status}|${Architecture}\n' "$1" 2>/dev/null |
    grep -qx -e "install ok installed|$native" -e "install ok installed|all"
}
missing=()
for package in "$@"; do
  installed "$package" || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0
if [[ $(id -u) -ne 0 ]]; then
  echo "xmloop needs these Debian packages; please run:" >&2
  echo "  sudo apt-get install ${options[*]:+${options[*]} }${missing[*]}" >&2
  exit 1
fi
echo "Installing Debian packages: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${options[@]}" "${missing[@]}"

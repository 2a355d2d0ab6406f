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
missing=()
for package in "$@"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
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

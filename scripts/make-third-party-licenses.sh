#!/usr/bin/env bash
# Writes THIRD_PARTY_LICENSES.txt: the licence texts of the libraries a program links, taken from the
# Debian packages' copyright files. Usage: make-third-party-licenses.sh PROGRAM OUTPUT [PACKAGE...]
# The packages named after OUTPUT are added to those found by ldd (code compiled into the program,
# such as JUCE, or libraries it opens at run time).
set -euo pipefail

program=$1
output=$2
shift 2

packages=()
for package in "$@"; do
    dpkg-query -W "$package" >/dev/null 2>&1 && packages+=("$package")
done
while read -r library; do
    [ -n "$library" ] || continue
    resolved=$(readlink -f "$library")
    owner=$(dpkg-query -S "$resolved" 2>/dev/null || dpkg-query -S "$library" 2>/dev/null || true)
    [ -n "$owner" ] && packages+=("${owner%%:*}")
done < <(ldd "$program" | awk '/=>/ && $3 ~ /^\// { print $3 }')

mapfile -t packages < <(printf '%s\n' "${packages[@]}" | sed 's/:.*//' | sort -u)

temporary=$(mktemp "$output.XXXXXX")
trap 'rm -f "$temporary"' EXIT
{
    echo "TOLVAN - THIRD-PARTY LICENSES & NOTICES"
    echo "======================================="
    echo
    echo "Tolvan links the libraries below. Each section holds the copyright and licence"
    echo "file of the Debian package that provides the library, as installed on the build machine."
    echo
    echo "TRADEMARK NOTICES"
    echo "-----------------"
    echo "VST is a trademark of Steinberg Media Technologies GmbH, registered in Europe and other countries."
    echo "ASIO is a trademark and software of Steinberg Media Technologies GmbH."
    echo
    echo "PACKAGES"
    echo "--------"
    for package in "${packages[@]}"; do
        version=$(dpkg-query -W -f='${Version}' "$package" 2>/dev/null || echo unknown)
        echo "- $package $version"
    done
    for package in "${packages[@]}"; do
        copyright=/usr/share/doc/$package/copyright
        echo
        echo "################################################################################"
        echo "# $package"
        echo "################################################################################"
        if [ -f "$copyright" ]; then
            cat "$copyright"
        else
            echo "(no copyright file installed for this package)"
        fi
    done
} > "$temporary"
sync "$temporary" 2>/dev/null || true
chmod 644 "$temporary"
mv "$temporary" "$output"
trap - EXIT
